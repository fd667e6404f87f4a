#include "VelmoraTrovik/app/IntentSheetView.h"

#include "VelmoraBase/core/LocalizedLiteral.h"
#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLFont.h"
#include "VelmoraTrovik/settings/SettingsL10n.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora {

namespace {

// Desktop icon-theme names that stand in for the badge symbols.
QString themeIconName(const QString& symbolName)
{
    if (symbolName == QLatin1String("mic.slash.fill"))
        return QStringLiteral("microphone-sensitivity-muted-symbolic");
    if (symbolName == QLatin1String("waveform"))
        return QStringLiteral("audio-input-microphone-symbolic");
    if (symbolName == QLatin1String("globe"))
        return QStringLiteral("preferences-desktop-locale-symbolic");
    if (symbolName == QLatin1String("waveform.slash"))
        return QStringLiteral("microphone-disabled-symbolic");
    return QStringLiteral("dialog-information-symbolic");
}

class Badge final : public QWidget {
public:
    Badge(const QString& symbolName, QWidget* parent)
        : QWidget(parent), m_icon(QIcon::fromTheme(themeIconName(symbolName)))
    {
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
        if (!m_icon.isNull())
            m_icon.paint(&p, QRect(13, 13, 18, 18));
    }

private:
    QIcon m_icon;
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
    const VLAppearance appearance = VLAppKitTheme::effectiveAppearance(this);
    const AppLanguage language = SettingsL10n::currentAppLanguage();

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 18, 20, 18);
    stack->setSpacing(14);

    auto* badge = new Badge(prompt.symbolName, this);
    stack->addSpacing(4);
    stack->addWidget(badge, 0, Qt::AlignHCenter);

    m_title = new QLabel(prompt.title, this);
    m_title->setFont(VLFont::system(15.5, VLFontWeight::semibold));
    m_title->setAlignment(Qt::AlignHCenter);
    m_title->setTextFormat(Qt::PlainText);
    QPalette titlePalette = m_title->palette();
    titlePalette.setColor(QPalette::WindowText, VLColor::vlTextPrimary().resolve(appearance));
    m_title->setPalette(titlePalette);
    stack->addWidget(m_title);

    m_body = new QLabel(prompt.body, this);
    m_body->setFont(VLFont::system(12.5, VLFontWeight::regular));
    m_body->setAlignment(Qt::AlignHCenter);
    m_body->setWordWrap(true);
    m_body->setTextFormat(Qt::PlainText);
    m_body->setContentsMargins(4, 0, 4, 0);
    // At most three lines.
    m_body->setMaximumHeight(QFontMetrics(m_body->font()).lineSpacing() * 3);
    QPalette bodyPalette = m_body->palette();
    bodyPalette.setColor(QPalette::WindowText, VLColor::vlTextSecondary().resolve(appearance));
    m_body->setPalette(bodyPalette);
    stack->addWidget(m_body);

    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->setContentsMargins(0, 2, 0, 0);
    m_cancel = new QPushButton(localizedLiteral(language, "取消", "取消", "Cancel"), this);
    m_cancel->setFont(VLFont::system(13, VLFontWeight::medium));
    m_cancel->setFixedHeight(32);
    m_cancel->setStyleSheet(buttonStyle(
        VLColor::vlTextPrimary().resolve(appearance, 0.06), VLColor::vlTextPrimary().resolve(appearance)));
    m_primary = new QPushButton(prompt.primaryTitle, this);
    m_primary->setFont(VLFont::system(13, VLFontWeight::semibold));
    m_primary->setFixedHeight(32);
    m_primary->setDefault(true);
    m_primary->setStyleSheet(
        buttonStyle(VLColor::vlPrimary().resolve(appearance), VLColor::vlTextOnAccent().resolve(appearance)));
    row->addWidget(m_cancel, 1);
    row->addWidget(m_primary, 1);
    stack->addLayout(row);

    connect(m_cancel, &QPushButton::clicked, this, [onCancel] {
        if (onCancel)
            onCancel();
    });
    connect(m_primary, &QPushButton::clicked, this, [onPrimary] {
        if (onPrimary)
            onPrimary();
    });
}

void IntentSheetView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    p.fillPath(path, VLAppKitTheme::hudTint().resolve(VLAppKitTheme::effectiveAppearance(this)));
}

} // namespace velmora
