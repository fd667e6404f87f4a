/*
 * Paints a rounded card with a shadow and outline, asking the callback for the context at every
 * paint, so a new appearance needs only a repaint.
 */
#include "VelmoraTrovik/museum/page/MuseumPanelSurface.h"

#include <QPainter>
#include <QPainterPath>

namespace velmora {

MuseumPanelSurface::MuseumPanelSurface(std::function<MuseumViewContext()> context, QWidget* parent)
    : QWidget(parent)
    , m_context(std::move(context))
{
}

void MuseumPanelSurface::paintEvent(QPaintEvent*)
{
    const MuseumViewContext context = m_context();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The larger bottom inset leaves room for the shadow: at height 100 the card ends at 97 and
    // its shadow at 99.
    const QRectF card = QRectF(rect()).adjusted(1, 1, -1, -3);
    QPainterPath shape;
    shape.addRoundedRect(card, 18, 18);
    painter.fillPath(shape.translated(0, 2), QColor(0, 0, 0, 10));
    painter.fillPath(shape, context.dark() ? QColor(0x1C, 0x1D, 0x21) : QColor(Qt::white));
    painter.setPen(QPen(MuseumViewKit::primary(context, context.increasedContrast ? 0.3 : 0.07), 0.75));
    painter.drawPath(shape);
}

} // namespace velmora
