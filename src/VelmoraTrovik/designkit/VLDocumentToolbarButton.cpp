/*
 * Draws a flat button whose capsule background and ink depend on its selected, pressed, hovered
 * and enabled states. The state setters and the enter and leave handlers only store a flag and ask
 * for a repaint; the paint handler turns the flags into opacities through the style struct. Size
 * hint and painting measure icon and text by the same rules, and hit testing uses the same capsule
 * that is painted.
 */
#include "VelmoraTrovik/designkit/VLDocumentToolbarButton.h"

#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLDocumentGlass.h"

#include <QEnterEvent>
#include <QPainter>

namespace velmora {

qreal VLDocumentToolbarButtonStyle::fillOpacity(bool selected, bool pressed, bool hovered)
{
    if (selected)
        return 0.10;
    // Tested before hover because a pressed button is normally under the pointer as well, and the
    // weaker hover fill would win otherwise.
    if (pressed)
        return 0.10;
    if (hovered)
        return 0.06;
    return 0.0;
}

VLDocumentToolbarButton::VLDocumentToolbarButton(QWidget* parent) : QAbstractButton(parent)
{
    setAttribute(Qt::WA_Hover);
    // Clicking the button leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

VLDocumentToolbarButton::~VLDocumentToolbarButton() = default;

void VLDocumentToolbarButton::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

// A 16 wide icon with a 40 wide text gives 16 + 4 + 40 + 2 * 6 = 72. The gap of 4 applies only
// when both are present. paintEvent repeats this sum, so gap and padding have to change in both
// places.
QSize VLDocumentToolbarButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    int width = 0;
    int height = 0;
    if (!icon().isNull()) {
        width += iconSize().width();
        height = iconSize().height();
    }
    if (!text().isEmpty()) {
        width += (width > 0 ? 4 : 0) + metrics.horizontalAdvance(text());
        height = std::max(height, metrics.height());
    }
    width += 2 * VLDocumentToolbarButtonStyle::kHorizontalPadding;
    return { width, std::max(height, VLDocumentToolbarButtonStyle::kMinimumHeight) };
}

QSize VLDocumentToolbarButton::minimumSizeHint() const
{
    return sizeHint();
}

bool VLDocumentToolbarButton::hitButton(const QPoint& pos) const
{
    // The corners outside the rounded ends belong to the widget's rectangle but do not count as a
    // hit.
    return VLDocumentGlass::path(VLDocumentGlass::Shape::capsule, QRectF(rect())).contains(QPointF(pos));
}

void VLDocumentToolbarButton::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    m_hovered = true;
    update();
}

void VLDocumentToolbarButton::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    m_hovered = false;
    update();
}

void VLDocumentToolbarButton::paintEvent(QPaintEvent*)
{
    const VLAppearance appearance = VLAppKitTheme::effectiveAppearance(this);
    const VLColor& primary = VLSystemInk::label();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // This multiplies with the alphas used below: a disabled, selected button has a fill of 0.10 *
    // 0.4 = 0.04.
    painter.setOpacity(VLDocumentToolbarButtonStyle::buttonOpacity(isEnabled()));

    const qreal fill = VLDocumentToolbarButtonStyle::fillOpacity(m_selected, isDown(), m_hovered);
    if (fill > 0)
        painter.fillPath(VLDocumentGlass::path(VLDocumentGlass::Shape::capsule, QRectF(rect())),
            primary.resolve(appearance, fill));

    const QColor ink
        = primary.resolve(appearance, VLDocumentToolbarButtonStyle::foregroundOpacity(m_selected));
    const QRect content = rect().adjusted(VLDocumentToolbarButtonStyle::kHorizontalPadding, 0,
        -VLDocumentToolbarButtonStyle::kHorizontalPadding, 0);
    int x = content.left();
    int contentWidth = 0;
    if (!icon().isNull())
        contentWidth += iconSize().width();
    if (!text().isEmpty())
        contentWidth += (contentWidth > 0 ? 4 : 0) + fontMetrics().horizontalAdvance(text());
    // Centres icon and text as one block: 60 of content in 80 of room starts 10 further right.
    // Content wider than the room starts at the left padding instead of moving out over it.
    x += std::max(0, (content.width() - contentWidth) / 2);
    if (!icon().isNull()) {
        // Icons are drawn as masks in the label's ink.
        const QSize size = iconSize();
        QPixmap mask = icon().pixmap(size, devicePixelRatioF());
        QPainter tint(&mask);
        // SourceIn keeps the shape given by the icon's alpha and replaces its colours with the
        // ink, whose own alpha is multiplied in.
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(mask.rect(), ink);
        // The painter has to release the pixmap before the pixmap is drawn.
        tint.end();
        // QRect::center() rounds down for even heights, which the 1 makes up for: in a height of
        // 30 the centre is 14, so a 16 high icon starts at 14 - 8 + 1 = 7 and leaves 7 below.
        painter.drawPixmap(QRect(QPoint(x, content.center().y() - size.height() / 2 + 1), size), mask);
        x += size.width() + 4;
    }
    if (!text().isEmpty()) {
        painter.setPen(ink);
        // QRect::right() is the last column inside the rectangle, hence the 1 to get the remaining
        // width.
        painter.drawText(QRect(x, content.top(), content.right() - x + 1, content.height()),
            Qt::AlignLeft | Qt::AlignVCenter, text());
    }
}

} // namespace velmora
