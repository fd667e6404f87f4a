#include "VelmoraTrovik/designkit/VLNotebookScroller.h"

#include "VelmoraTrovik/designkit/VLAppKitTheme.h"

#include <QPainter>
#include <QStyleOptionSlider>

namespace velmora {

VLNotebookScroller::VLNotebookScroller(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

VLNotebookScroller::~VLNotebookScroller() = default;

qreal VLNotebookScroller::knobOpacity() const
{
    return VLAppKitTheme::accessibility(this).increaseContrast ? 1.0 : kKnobOpacity;
}

void VLNotebookScroller::paintEvent(QPaintEvent*)
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    // The knob alone: no groove, no arrows.
    option.subControls = QStyle::SC_ScrollBarSlider;
    const qreal opacity = knobOpacity();
    QPainter painter(this);
    if (opacity >= 1.0) {
        style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, this);
        return;
    }
    // Drawn into a layer first so overlapping parts of the knob do not
    // darken each other.
    const qreal ratio = devicePixelRatioF();
    QPixmap layer(size() * ratio);
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    {
        QPainter layerPainter(&layer);
        style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &layerPainter, this);
    }
    painter.setOpacity(opacity);
    painter.drawPixmap(0, 0, layer);
}

} // namespace velmora
