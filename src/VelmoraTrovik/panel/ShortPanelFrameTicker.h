#pragma once

#include "VelmoraBase/core/Clock.h"

#include <QObject>
#include <QPointer>

#include <optional>

class QWidget;

namespace velmora {

class VLSystemAppearance;

// Repaints one animated view at a fixed frame interval on the injected clock
// while the view is visible and the desktop (`systemAppearance`, which must
// outlive the ticker) does not ask for reduced motion.
// The view computes each frame from the clock's time alone, so the ticker
// only says when to paint. Main thread only; owned by the view.
class ShortPanelFrameTicker final : public QObject {
    Q_OBJECT

public:
    ShortPanelFrameTicker(
        QWidget* view, Clock& clock, VLSystemAppearance& systemAppearance, Clock::Duration interval);
    ~ShortPanelFrameTicker() override;

    bool isRunning() const { return m_pending.has_value(); }
    // A view whose animation is only sometimes shown switches ticking off
    // while it is not (on by default).
    void setActive(bool active);
    bool isActive() const { return m_active; }
    // Starts or stops ticking after the view's visibility or a preference
    // changed; called by the ticker itself on the view's show and hide.
    void reevaluate();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void schedule();
    void stop();

    QPointer<QWidget> m_view;
    Clock& m_clock;
    VLSystemAppearance& m_systemAppearance;
    Clock::Duration m_interval;
    std::optional<Clock::CallId> m_pending;
    bool m_active = true;
};

// Seconds on the monotonic side of `clock`, the time every panel animation is
// a function of; views in different places therefore move in step.
inline double shortPanelAnimationTime(const Clock& clock) { return clock.monotonicSeconds(); }

} // namespace velmora
