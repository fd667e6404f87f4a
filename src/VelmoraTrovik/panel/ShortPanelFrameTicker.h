#pragma once

#include "VelmoraBase/core/Clock.h"
#include "VelmoraTrovik/designkit/VLFrameClock.h"

#include <QObject>

class QWidget;

namespace velmora {

class VLSystemAppearance;

// Repaints one animated view at a fixed frame interval on the injected clock
// while the view is visible and the desktop (`systemAppearance`, which must
// outlive the ticker) does not ask for reduced motion.
// The view computes each frame from the clock's time alone, so the ticker
// only says when to paint: a frame clock at a fixed interval whose frame
// step is a repaint. Main thread only; owned by the view.
class ShortPanelFrameTicker final : public QObject {
    Q_OBJECT

public:
    ShortPanelFrameTicker(
        QWidget* view, Clock& clock, VLSystemAppearance& systemAppearance, Clock::Duration interval);
    ~ShortPanelFrameTicker() override;

    bool isRunning() const { return m_frames.isRunning(); }
    // A view whose animation is only sometimes shown switches ticking off
    // while it is not (on by default).
    void setActive(bool active) { m_frames.setActive(active); }
    bool isActive() const { return m_frames.isActive(); }
    // Starts or stops ticking after the view's visibility or a preference
    // changed; called by the ticker itself on the view's show and hide.
    void reevaluate() { m_frames.reevaluate(); }

private:
    VLFrameClock m_frames;
};

// Seconds on the monotonic side of `clock`, the time every panel animation is
// a function of; views in different places therefore move in step.
inline double shortPanelAnimationTime(const Clock& clock)
{
    return clock.monotonicSeconds();
}

} // namespace velmora
