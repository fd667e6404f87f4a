#include "VelmoraTrovik/app/IntentSheetView.h"

#include "VelmoraTrovik/app/AppTexts.h"
#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLFont.h"
#include "VelmoraTrovik/designkit/VLSymbols.h"
#include "VelmoraTrovik/designkit/VLWindowSurface.h"
#include "VelmoraTrovik/designkit/VelmoraThemedRoot.h"
#include "VelmoraTrovik/settings/SettingsL10n.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

// The symbol on a soft disc in the accent colour. The kit draws it, so it
// shows whatever icon theme the desktop has (or none); a symbol the kit does
// not know shows the warning sign.
class Badge final : public QWidget {
public:
    Badge(const QString& symbolName, QWidget* parent)
        : QWidget(parent)
        , m_symbol(VLSymbols::contains(symbolName) ? symbolName
                                                   : QStringLiteral("exclamationmark.triangle.fill"))
    {
        setObjectName(QStringLiteral("intentSheet.badge"));
        setFixedSize(44, 44);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const VLAppearance appearance = VLAppKitTheme::effectiveAppearance(this);
        p.setPen(Qt::NoPen);
        p.setBrush(VLColor::vlPrimary().resolve(appearance, 0.1));
        p.drawEllipse(rect());
        p.drawPixmap(12, 12,
            VLSymbols::pixmap(m_symbol, VLColor::vlPrimary().resolve(appearance), 20, devicePixelRatioF()));
    }

private:
    QString m_symbol;
};

// A centred label that also breaks words too long for a line (paths, model
// names), so its height for a width is always the height of its whole text.
class WrappingLabel final : public QLabel {
public:
    WrappingLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
    {
        setWordWrap(true);
        setTextFormat(Qt::PlainText);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        const QMargins margins = contentsMargins();
        return textHeight(width - margins.left() - margins.right()) + margins.top() + margins.bottom();
    }
    QSize sizeHint() const override
    {
        return QSize(IntentSheetView::kWidth - 40, heightForWidth(IntentSheetView::kWidth - 40));
    }
    QSize minimumSizeHint() const override { return QSize(0, heightForWidth(IntentSheetView::kWidth - 40)); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        const QRect area = contentsRect();
        QTextLayout layout(text(), font());
        layOut(layout, area.width());
        for (int i = 0; i < layout.lineCount(); ++i) {
            QTextLine line = layout.lineAt(i);
            line.setPosition(QPointF((area.width() - line.naturalTextWidth()) / 2, line.position().y()));
        }
        layout.draw(&painter, area.topLeft());
    }

private:
    void layOut(QTextLayout& layout, int width) const
    {
        QTextOption option(Qt::AlignLeft);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        const qreal leading = QFontMetricsF(font()).leading();
        qreal y = 0;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(std::max(width, 1));
            line.setPosition(QPointF(0, y));
            y += line.height() + leading;
        }
        layout.endLayout();
    }
    int textHeight(int width) const
    {
        QTextLayout layout(text(), font());
        layOut(layout, width);
        return int(std::ceil(layout.boundingRect().height()));
    }
};

QString buttonStyle(const QColor& background, const QColor& text)
{
    return QStringLiteral(
        "QPushButton { background-color: %1; color: %2; border: none; border-radius: 9px; }")
        .arg(background.name(QColor::HexArgb), text.name(QColor::HexArgb));
}

} // namespace

IntentSheetView::IntentSheetView(const IntentPrompt& prompt, std::function<void()> onPrimary,
    std::function<void()> onCancel, QWidget* parent)
    : QWidget(parent), m_prompt(prompt)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedWidth(kWidth);
    // A sheet of its own is outside every themed root: it takes the user's
    // appearance choice itself.
    if (!parent)
        VelmoraThemedRoot::applyStoredPreference(this);
    const AppLanguage language = SettingsL10n::currentAppLanguage();

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 18, 20, 18);
    stack->setSpacing(14);

    auto* badge = new Badge(prompt.symbolName, this);
    stack->addSpacing(4);
    stack->addWidget(badge, 0, Qt::AlignHCenter);

    m_title = new WrappingLabel(prompt.title, this);
    m_title->setFont(VLFont::system(15.5, VLFontWeight::semibold, language));
    // One line where it fits; a longer title wraps rather than being cut.
    stack->addWidget(m_title);

    m_body = new WrappingLabel(prompt.body, this);
    m_body->setFont(VLFont::system(12.5, VLFontWeight::regular, language));
    m_body->setContentsMargins(4, 0, 4, 0);
    // The body grows to its whole text: the sheet is sized from it, so no
    // line is ever cut off.
    stack->addWidget(m_body);

    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->setContentsMargins(0, 2, 0, 0);
    m_cancel = new QPushButton(AppTexts::cancel(language), this);
    m_cancel->setFont(VLFont::system(13, VLFontWeight::medium, language));
    m_cancel->setFixedHeight(32);
    m_primary = new QPushButton(prompt.primaryTitle, this);
    m_primary->setFont(VLFont::system(13, VLFontWeight::semibold, language));
    m_primary->setFixedHeight(32);
    m_primary->setDefault(true);
    // Both share the row evenly, unless one label needs more of it.
    row->addWidget(m_cancel, 1);
    row->addWidget(m_primary, 1);
    stack->addLayout(row);
    applyColors();

    connect(m_cancel, &QPushButton::clicked, this, [onCancel] {
        if (onCancel)
            onCancel();
    });
    connect(m_primary, &QPushButton::clicked, this, [onPrimary] {
        if (onPrimary)
            onPrimary();
    });
}

QColor IntentSheetView::plateColor() const
{
    // Qt cannot blur what lies behind a window, so the heads-up material is
    // a dense plate that keeps the text readable over any desktop; opaque
    // where nothing composites the window over the desktop.
    const bool dark = VLAppKitTheme::isDark(this);
    QColor plate = dark ? QColor(28, 29, 32) : QColor(244, 245, 247);
    const bool opaque
        = !VLWindowSurface::isTranslucent(this) || VLAppKitTheme::accessibility(this).reduceTransparency;
    plate.setAlphaF(opaque ? 1.0 : (dark ? 0.9 : 0.92));
    return plate;
}

void IntentSheetView::applyColors()
{
    const VLAppearance appearance = VLAppKitTheme::effectiveAppearance(this);
    QPalette titlePalette = m_title->palette();
    titlePalette.setColor(QPalette::WindowText, VLColor::vlTextPrimary().resolve(appearance));
    m_title->setPalette(titlePalette);
    QPalette bodyPalette = m_body->palette();
    bodyPalette.setColor(QPalette::WindowText, VLColor::vlTextSecondary().resolve(appearance));
    m_body->setPalette(bodyPalette);
    m_cancel->setStyleSheet(buttonStyle(
        VLColor::vlTextPrimary().resolve(appearance, 0.06), VLColor::vlTextPrimary().resolve(appearance)));
    m_primary->setStyleSheet(
        buttonStyle(VLColor::vlPrimary().resolve(appearance), VLColor::vlTextOnAccent().resolve(appearance)));
}

void IntentSheetView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The window's appearance changed (the desktop's, followed).
    if (event->type() == QEvent::PaletteChange && m_primary)
        applyColors();
}

void IntentSheetView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    const VLAppearance appearance = VLAppKitTheme::effectiveAppearance(this);
    if (!VLWindowSurface::isTranslucent(this))
        p.fillRect(rect(), plateColor());
    p.fillPath(path, plateColor());
    p.fillPath(path, VLAppKitTheme::hudTint().resolve(appearance));
}

} // namespace velmora
