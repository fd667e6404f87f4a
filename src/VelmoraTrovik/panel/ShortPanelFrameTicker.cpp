/*
 * Gives the frame clock a step that asks the view for a repaint, through a QPointer so a step
 * after the view's destruction does nothing.
 */
#include "VelmoraTrovik/panel/ShortPanelFrameTicker.h"

#include <QWidget>

namespace velmora {

ShortPanelFrameTicker::ShortPanelFrameTicker(
    QWidget* view, Clock& clock, VLSystemAppearance& systemAppearance, Clock::Duration interval)
    : QObject(view), m_frames(view, clock, systemAppearance, interval, [view = QPointer<QWidget>(view)] {
        if (view)
            view->update();
    })
{
}

ShortPanelFrameTicker::~ShortPanelFrameTicker() = default;

} // namespace velmora
