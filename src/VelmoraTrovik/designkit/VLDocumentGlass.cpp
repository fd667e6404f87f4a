/*
 * Turns the appearance and the accessibility settings into a small set of drawing values, then
 * paints a circle or capsule from them. The surface widget does both steps afresh in its paint
 * handler and keeps no rendering between paints, so a changed theme or setting takes effect with
 * the next repaint. Fill, shadow and outline take their geometry from one path function, which
 * keeps them aligned. The group widget is separate from this and only arranges controls in a row.
 */
#include "VelmoraTrovik/designkit/VLDocumentGlass.h"

#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLColor.h"

#include <QHBoxLayout>
#include <QPainter>

namespace velmora {

VLDocumentGlass::Rendering VLDocumentGlass::rendering(
    VLAppearance appearance, VLAccessibilitySettings accessibility, bool)
{
    const VLColor& primary = VLSystemInk::label();
    Rendering r;
    if (accessibility.reduceTransparency) {
        r.opaque = true;
        r.fill = VLAppKitTheme::palette(appearance).color(QPalette::Base);
        r.stroke = primary.resolve(appearance, accessibility.increaseContrast ? 0.35 : 0.12);
        r.shadow = false;
        return r;
    }
    // The stand-in for a thin blur material.
    r.opaque = false;
    r.fill = VLAppKitTheme::isDark(appearance) ? VLAdaptiveColor::rgb(0x2A2B30, 0.92)
                                               : VLAdaptiveColor::rgb(0xF7F8FA, 0.92);
    r.stroke = primary.resolve(appearance, accessibility.increaseContrast ? 0.35 : 0.09);
    r.shadow = true;
    return r;
}

QPainterPath VLDocumentGlass::path(Shape shape, const QRectF& rect)
{
    QPainterPath path;
    if (shape == Shape::circle) {
        // The circle takes the shorter side as its diameter and sits in the middle: a 40 by 30
        // rectangle gives a circle 30 across with 5 free on the left and right.
        const qreal side = std::min(rect.width(), rect.height());
        path.addEllipse(QRectF(rect.center() - QPointF(side / 2, side / 2), QSizeF(side, side)));
    } else {
        // Half the shorter side turns the short ends into semicircles; a square rectangle
        // therefore gives a circle.
        const qreal radius = std::min(rect.width(), rect.height()) / 2;
        path.addRoundedRect(rect, radius, radius);
    }
    return path;
}

void VLDocumentGlass::paint(QPainter& painter, const QRectF& rect, Shape shape, const Rendering& rendering)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath body = path(shape, rect);
    if (rendering.shadow) {
        // A soft shadow built from a few widening rings of the moved shape.
        constexpr int steps = 4;
        // The rings grow by 3, 2.25, 1.5 and 0.75, and each has an alpha of int(255 * 0.04 / 4) =
        // 2. They overlap, so the shade is strongest next to the body and thins outwards.
        for (int i = steps; i >= 1; --i) {
            const qreal grow = kShadowRadius * i / steps / 2;
            QPainterPath ring
                = path(shape, rect.adjusted(-grow, -grow, grow, grow).translated(kShadowOffset));
            // The body is cut out because its fill may be translucent, and a shadow beneath it
            // would darken the glass.
            painter.fillPath(ring.subtracted(body), QColor(0, 0, 0, int(255 * kShadowOpacity / steps)));
        }
    }
    painter.fillPath(body, rendering.fill);
    // A hairline centred on the shape's edge.
    painter.strokePath(body, QPen(rendering.stroke, rendering.strokeWidth));
    painter.restore();
}

VLDocumentGlassSurface::VLDocumentGlassSurface(
    VLDocumentGlass::Shape shape, bool interactive, QWidget* parent)
    : QWidget(parent), m_shape(shape), m_interactive(interactive)
{
}

VLDocumentGlassSurface::~VLDocumentGlassSurface() = default;

void VLDocumentGlassSurface::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const auto rendering = VLDocumentGlass::rendering(
        VLAppKitTheme::effectiveAppearance(this), VLAppKitTheme::accessibility(this), m_interactive);
    // Half the hairline inside, so the outline is not clipped.
    VLDocumentGlass::paint(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_shape, rendering);
}

VLDocumentGlassGroup::VLDocumentGlassGroup(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
}

VLDocumentGlassGroup::~VLDocumentGlassGroup() = default;

void VLDocumentGlassGroup::addWidget(QWidget* widget)
{
    // The cast is unchecked and relies on the QHBoxLayout installed by the constructor.
    static_cast<QHBoxLayout*>(layout())->addWidget(widget);
}

} // namespace velmora
