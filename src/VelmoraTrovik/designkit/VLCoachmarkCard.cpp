/*
 * Builds a fixed-size tour card from child labels and buttons and paints the page, arrow, shadow
 * and glow behind them. One set of static geometry functions serves the child layout, the painting
 * and the window shape, so text, drawing and mask stay aligned. Label and button colours live in
 * style sheets, which applyColors rewrites when the card is built, shown or restyled, while the
 * painted parts resolve their colours at each paint. Clicks go straight to the two callbacks; the
 * card does not close itself.
 */
#include "VelmoraTrovik/designkit/VLCoachmarkCard.h"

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

// Side of the arrow's square. Turned by 45° it reaches at most about 8.5 from its centre, which
// fits in the 14 left around the middle frame.
constexpr qreal kArrow = 12;
constexpr qreal kPadding = 22;

// Writes a colour for a style sheet with alpha from 0 to 255 like the other channels: opaque
// 0xF7F8FA becomes "rgba(247, 248, 250, 255)".
QString rgba(const QColor& c)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

} // namespace

VLCoachmarkCard::VLCoachmarkCard(Content content, AppLanguage language, std::function<void()> onSkip,
    std::function<void()> onNext, QWidget* parent)
    : QWidget(parent), m_content(std::move(content)), m_onSkip(std::move(onSkip)), m_onNext(std::move(onNext))
{
    setFixedSize(kSize);
    setAttribute(Qt::WA_TranslucentBackground, true);
    // Texts are read from m_content from here on, because the parameter has been moved from.
    setAccessibleName(m_content.title);

    m_title = new QLabel(m_content.title, this);
    // Keeps text that looks like markup from being rendered as rich text.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(VLFont::system(15, VLFontWeight::semibold, language));
    m_message = new QLabel(m_content.message, this);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setFont(VLFont::system(13, VLFontWeight::regular, language));
    m_message->setWordWrap(true);
    m_message->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);

    m_skip = new QPushButton(m_content.skipTitle, this);
    m_skip->setFont(VLFont::system(13, VLFontWeight::regular, language));
    m_skip->setFlat(true);
    m_skip->setMinimumHeight(34);
    m_skip->setCursor(Qt::PointingHandCursor);
    m_next = new QPushButton(m_content.nextTitle, this);
    m_next->setFont(VLFont::system(13, VLFontWeight::semibold, language));
    m_next->setFixedHeight(34);
    m_next->setCursor(Qt::PointingHandCursor);
    // The card lives in a window that never takes the focus.
    m_skip->setFocusPolicy(Qt::NoFocus);
    m_next->setFocusPolicy(Qt::NoFocus);
    connect(m_skip, &QPushButton::clicked, this, [this] {
        // Either callback may be empty, and calling an empty std::function throws.
        if (m_onSkip)
            m_onSkip();
    });
    connect(m_next, &QPushButton::clicked, this, [this] {
        if (m_onNext)
            m_onNext();
    });

    auto* body = new QWidget(this);
    // The body covers just the card, so the layout keeps its padding from the card's sides
    // wherever the arrow is.
    body->setGeometry(cardRect(m_content.arrowEdge).toRect());
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(int(kPadding), int(kPadding), int(kPadding), int(kPadding));
    column->setSpacing(12);
    // This stretch and the one at the end share the spare height, which centres the texts and
    // buttons vertically.
    column->addStretch(1);
    column->addWidget(m_title);
    column->addWidget(m_message);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(m_skip);
    row->addSpacing(12);
    row->addStretch(1);
    row->addWidget(m_next);
    column->addLayout(row);
    column->addStretch(1);
    applyColors();
}

VLCoachmarkCard::~VLCoachmarkCard() = default;

// The frame starts at (14, 14) and the centred card at (20, 20); the switch then moves the card
// along one axis. For a bottom arrow its bottom goes to 14 + 196 = 210, so the card spans x 20 to
// 360 and y 26 to 210.
QRectF VLCoachmarkCard::cardRect(ArrowEdge edge)
{
    // The card lies in the middle frame against the arrow's side.
    const QRectF frame((kSize.width() - kFrameSize.width()) / 2.0, (kSize.height() - kFrameSize.height()) / 2.0,
        kFrameSize.width(), kFrameSize.height());
    const qreal dx = (frame.width() - kCardSize.width()) / 2.0;
    const qreal dy = (frame.height() - kCardSize.height()) / 2.0;
    QRectF card(frame.left() + dx, frame.top() + dy, kCardSize.width(), kCardSize.height());
    switch (edge) {
    case ArrowEdge::top:
        card.moveTop(frame.top());
        break;
    case ArrowEdge::bottom:
        card.moveBottom(frame.bottom());
        break;
    case ArrowEdge::leading:
        card.moveLeft(frame.left());
        break;
    case ArrowEdge::trailing:
        card.moveRight(frame.right());
        break;
    }
    return card;
}

QPointF VLCoachmarkCard::arrowCentre(ArrowEdge edge, qreal arrowOffset)
{
    // The arrow's square sits against the frame's side, moved half its size
    // outwards: its centre lies on the card's edge.
    const QRectF card = cardRect(edge);
    // A positive offset moves the arrow right on the top and bottom sides and down on the other
    // two. It is not clamped: a bottom arrow sits at (190, 210) with offset 0 and at (230, 210)
    // with offset 40. Leading means left whatever the layout direction.
    switch (edge) {
    case ArrowEdge::top:
        return { card.center().x() + arrowOffset, card.top() };
    case ArrowEdge::bottom:
        return { card.center().x() + arrowOffset, card.bottom() };
    case ArrowEdge::leading:
        return { card.left(), card.center().y() + arrowOffset };
    case ArrowEdge::trailing:
        return { card.right(), card.center().y() + arrowOffset };
    }
    return card.center();
}

QPainterPath VLCoachmarkCard::arrowPath(ArrowEdge edge, qreal arrowOffset)
{
    // A 12 × 12 rounded square turned 45°.
    QPainterPath square;
    // Centred on the origin, so that the rotation turns the square about its own middle.
    square.addRoundedRect(QRectF(-kArrow / 2, -kArrow / 2, kArrow, kArrow), 2, 2);
    QTransform transform;
    const QPointF centre = arrowCentre(edge, arrowOffset);
    // Written before the rotation but applied to the points after it; swapping the two calls would
    // swing the arrow around the widget's corner.
    transform.translate(centre.x(), centre.y());
    transform.rotate(45);
    return transform.map(square);
}

QRegion VLCoachmarkCard::opaqueShape(ArrowEdge edge, qreal arrowOffset)
{
    QPainterPath shape;
    shape.addRoundedRect(cardRect(edge), 12, 12);
    // The two shapes overlap, and QRegion fills polygons by the odd-even rule, so without merging
    // them the overlap would become a hole.
    shape = shape.united(arrowPath(edge, arrowOffset));
    return QRegion(shape.toFillPolygon().toPolygon());
}

// The style sheets hold resolved colours and do not adapt by themselves, so this has to run again
// after a change of appearance.
void VLCoachmarkCard::applyColors()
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

void VLCoachmarkCard::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        applyColors();
}

// An appearance set through setViewAppearance leaves the palette alone and causes no
// PaletteChange, so the colours are resolved again on showing.
void VLCoachmarkCard::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    applyColors();
}

void VLCoachmarkCard::paintEvent(QPaintEvent*)
{
    const VLAppearance appearance = VLAppKitTheme::effectiveAppearance(this);
    const bool dark = VLAppKitTheme::isDark(appearance);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);

    const QRectF card = cardRect(m_content.arrowEdge);
    const QColor page = VLColor::vlNotebookPageRaised().resolve(appearance);
    const QColor edge = VLColor::vlNotebookEdge().resolve(appearance, 0.92);

    // Without a compositor only the card and its arrow are shown: glow and
    // shadow would be black.
    const bool translucent = VLWindowSurface::isTranslucent(this);
    // Covers the whole widget with the page colour, so no pixel is left undefined outside the
    // card.
    if (!translucent)
        painter.fillRect(rect(), page);

    if (translucent) {
        // The glow behind everything, moved 5 down: a radial fade from 30
        // to 180 points out.
        // The fade is squeezed to the window's height so that it is clear
        // at every edge, as a blurred backdrop would be.
        const QRectF glowRect = QRectF(rect()).translated(0, 5);
        // At a height of 224 this is (112 - 4) / 180 = 0.6, so the fade ends 108 above and below
        // its centre instead of 180.
        const qreal squeeze = (glowRect.height() / 2 - 4) / 180.0;
        painter.save();
        painter.translate(glowRect.center());
        painter.scale(1, squeeze);
        // Stop 0 lies at radius 30 and stop 1 at 180, which puts the 0.68 stop at 30 + 0.68 × 150
        // = 132.
        QRadialGradient glow(QPointF(0, 0), 180, QPointF(0, 0), 30);
        glow.setColorAt(0, QColor(0, 0, 0, int(std::lround(255 * (dark ? 0.24 : 0.10)))));
        glow.setColorAt(0.68, QColor(0, 0, 0, int(std::lround(255 * (dark ? 0.10 : 0.035)))));
        glow.setColorAt(1, QColor(0, 0, 0, 0));
        // Given in the squeezed coordinates: 360 high here is 216 on screen, while the width is
        // unchanged.
        painter.fillRect(QRectF(-glowRect.width() / 2, -180, glowRect.width(), 360), glow);
        // Drops the squeeze and the shifted origin, which would otherwise distort the shadow,
        // arrow and card.
        painter.restore();

        // The card's shadow: black at 12 %, radius 16, 8 down, in soft rings.
        constexpr int kRings = 8;
        // Rings reach from 8 down to 1 beyond the shadow's rectangle on each side. They overlap,
        // so the darkness builds up towards the middle: each has alpha 4 of 255, and all eight
        // together come close to 12 %.
        for (int i = kRings; i >= 1; --i) {
            const qreal spread = 16.0 * i / kRings;
            QPainterPath shadow;
            shadow.addRoundedRect(card.translated(0, 8).adjusted(-spread / 2, -spread / 2, spread / 2, spread / 2),
                12 + spread / 2, 12 + spread / 2);
            painter.fillPath(shadow, QColor(0, 0, 0, int(std::lround(255 * 0.12 / kRings))));
        }
    }

    // The arrow first: the card covers its inner half.
    {
        // Uses the same path as opaqueShape, so the drawn arrow matches the window's mask.
        const QPainterPath arrow = arrowPath(m_content.arrowEdge, m_content.arrowOffset);
        painter.fillPath(arrow, page);
        painter.setPen(QPen(edge, 0.5));
        painter.drawPath(arrow);
    }

    QPainterPath cardPath;
    cardPath.addRoundedRect(card, 12, 12);
    painter.fillPath(cardPath, page);
    painter.setPen(QPen(edge, 0.5));
    painter.drawPath(cardPath);
}

} // namespace velmora
