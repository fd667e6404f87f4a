#include "VelmoraTrovik/app/ShortDictationOnboardingCard.h"

#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLFont.h"
#include "VelmoraTrovik/designkit/VLWindowSurface.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadialGradient>
#include <QRegion>
#include <QTransform>
#include <QVBoxLayout>

#include <cmath>

namespace velmora {

namespace {

constexpr QSizeF kCardSize { 340, 184 };
constexpr qreal kTail = 12;
constexpr qreal kTailOverlap = 6;
constexpr qreal kPadding = 22;

QString rgba(const QColor& c)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

} // namespace

ShortDictationOnboardingCard::ShortDictationOnboardingCard(const QString& title, const QString& message,
    const QString& skipTitle, const QString& nextTitle, AppLanguage language, std::function<void()> onSkip,
    std::function<void()> onNext, QWidget* parent)
    : QWidget(parent), m_onSkip(std::move(onSkip)), m_onNext(std::move(onNext))
{
    setFixedSize(kSize);
    setAttribute(Qt::WA_TranslucentBackground, true);
    setAccessibleName(title);

    m_title = new QLabel(title, this);
    m_title->setFont(VLFont::system(15, VLFontWeight::semibold, language));
    m_message = new QLabel(message, this);
    m_message->setFont(VLFont::system(13, VLFontWeight::regular, language));
    m_message->setWordWrap(true);
    m_message->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);

    m_skip = new QPushButton(skipTitle, this);
    m_skip->setFont(VLFont::system(13, VLFontWeight::regular, language));
    m_skip->setFlat(true);
    m_skip->setMinimumHeight(34);
    m_skip->setCursor(Qt::PointingHandCursor);
    m_next = new QPushButton(nextTitle, this);
    m_next->setFont(VLFont::system(13, VLFontWeight::semibold, language));
    m_next->setFixedHeight(34);
    m_next->setCursor(Qt::PointingHandCursor);
    // The card lives in a panel that never takes the focus.
    m_skip->setFocusPolicy(Qt::NoFocus);
    m_next->setFocusPolicy(Qt::NoFocus);
    connect(m_skip, &QPushButton::clicked, this, [this] {
        if (m_onSkip)
            m_onSkip();
    });
    connect(m_next, &QPushButton::clicked, this, [this] {
        if (m_onNext)
            m_onNext();
    });

    auto* content = new QWidget(this);
    const QRectF card = cardRect();
    content->setGeometry(card.toRect());
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(int(kPadding), int(kPadding), int(kPadding), int(kPadding));
    column->setSpacing(12);
    column->addWidget(m_title);
    column->addWidget(m_message);
    column->addStretch(1);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(m_skip);
    row->addSpacing(12);
    row->addStretch(1);
    row->addWidget(m_next);
    column->addLayout(row);
    applyColors();
}

ShortDictationOnboardingCard::~ShortDictationOnboardingCard() = default;

QRectF ShortDictationOnboardingCard::cardRect()
{
    // The card and its tail form one column, centred; the tail overlaps the
    // card by 6 points.
    const qreal columnHeight = kCardSize.height() + kTail - kTailOverlap;
    const qreal top = (kSize.height() - columnHeight) / 2;
    return QRectF((kSize.width() - kCardSize.width()) / 2, top, kCardSize.width(), kCardSize.height());
}

QPainterPath ShortDictationOnboardingCard::tailPath()
{
    // A 12 × 12 rounded square turned 45°, under the card's bottom.
    const QRectF card = cardRect();
    QPainterPath square;
    square.addRoundedRect(QRectF(-kTail / 2, -kTail / 2, kTail, kTail), 2, 2);
    QTransform transform;
    transform.translate(card.center().x(), card.bottom() - kTailOverlap + kTail / 2);
    transform.rotate(45);
    return transform.map(square);
}

QRegion ShortDictationOnboardingCard::opaqueShape()
{
    QPainterPath shape;
    shape.addRoundedRect(cardRect(), 12, 12);
    shape = shape.united(tailPath());
    return QRegion(shape.toFillPolygon().toPolygon());
}

void ShortDictationOnboardingCard::applyColors()
{
    const VLAppearance appearance = VLAppKitTheme::effectiveAppearance(this);
    m_title->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                               .arg(rgba(VLColor::vlTextPrimary().resolve(appearance))));
    m_message->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                                 .arg(rgba(VLColor::vlTextSecondary().resolve(appearance))));
    m_skip->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: transparent; border: none; padding: 0 3px; }")
            .arg(rgba(VLColor::vlTextSecondary().resolve(appearance))));
    m_next->setStyleSheet(QStringLiteral(
        "QPushButton { color: %1; background: %2; border: none; border-radius: 7px; padding: 0 16px; }")
                              .arg(rgba(VLColor::vlTextOnAccent().resolve(appearance)),
                                  rgba(VLColor::vlPrimary().resolve(appearance))));
}

void ShortDictationOnboardingCard::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        applyColors();
}

void ShortDictationOnboardingCard::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    applyColors();
}

void ShortDictationOnboardingCard::paintEvent(QPaintEvent*)
{
    const VLAppearance appearance = VLAppKitTheme::effectiveAppearance(this);
    const bool dark = VLAppKitTheme::isDark(appearance);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);

    const QRectF card = cardRect();
    const QColor page = VLColor::vlNotebookPageRaised().resolve(appearance);
    const QColor edge = VLColor::vlNotebookEdge().resolve(appearance, 0.92);

    // Without a compositor only the card and its tail are shown: glow and
    // shadow would be black.
    const bool translucent = VLWindowSurface::isTranslucent(this);
    if (!translucent)
        painter.fillRect(rect(), page);

    // Glow behind everything, moved 5 down.
    if (translucent) {
        const QRectF glowRect = QRectF(rect()).translated(0, 5);
        QRadialGradient glow(glowRect.center(), 180, glowRect.center());
        glow.setColorAt(0, QColor(0, 0, 0, int(std::lround(255 * (dark ? 0.24 : 0.10)))));
        glow.setColorAt(0.68, QColor(0, 0, 0, int(std::lround(255 * (dark ? 0.10 : 0.035)))));
        glow.setColorAt(1, QColor(0, 0, 0, 0));
        QPainterPath glowPath;
        glowPath.addRoundedRect(glowRect, 24, 24);
        painter.fillPath(glowPath, glow);
    }

    // Soft shadow of the card: radius 18, 9 down.
    const qreal shadowOpacity = dark ? 0.30 : 0.16;
    for (int i = 6; translucent && i >= 1; --i) {
        const qreal spread = 3.0 * i;
        QPainterPath shadow;
        shadow.addRoundedRect(
            card.translated(0, 9).adjusted(-spread / 2, -spread / 2, spread / 2, spread / 2), 12 + spread / 2,
            12 + spread / 2);
        painter.fillPath(shadow, QColor(0, 0, 0, int(std::lround(255 * shadowOpacity / 6))));
    }

    // Tail, under the card's bottom.
    {
        const QPainterPath tail = tailPath();
        painter.fillPath(tail, page);
        painter.setPen(QPen(edge, 0.5));
        painter.drawPath(tail);
    }

    QPainterPath cardPath;
    cardPath.addRoundedRect(card, 12, 12);
    painter.fillPath(cardPath, page);
    painter.setPen(QPen(edge, 0.5));
    painter.drawPath(cardPath);
}

} // namespace velmora
