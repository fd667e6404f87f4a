#pragma once

#include "VelmoraBase/core/Clock.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class QWidget;

namespace velmora {

class VLSystemAppearance;

// Calls one view's frame step at the frame interval of its screen, on the
// injected clock, while the view is visible, the clock is active and the
// desktop (`systemAppearance`, which must outlive the clock) does not ask for
// reduced motion. A view that animates only now and then switches it on for
// the animation and off when it ends, so an idle view wakes nothing.
// Main thread only; held by value by the view or its helper, so it takes no
// parent.
class VLFrameClock final : public QObject {
    Q_OBJECT

public:
    // The interval used when the screen states no usable refresh rate.
    static constexpr Clock::Duration kFallbackInterval = std::chrono::nanoseconds(1'000'000'000 / 120);

    // Follows the refresh rate of the screen the view is on.
    VLFrameClock(QWidget* view, Clock& clock, VLSystemAppearance& systemAppearance,
        std::function<void()> onFrame, bool active = true);
    // Ticks at a fixed interval whatever the screen.
    VLFrameClock(QWidget* view, Clock& clock, VLSystemAppearance& systemAppearance, Clock::Duration interval,
        std::function<void()> onFrame, bool active = true);
    ~VLFrameClock() override;

    // One frame at `refreshRate` frames a second; the fallback for a rate
    // that is not finite or below one frame a second.
    static Clock::Duration intervalForRefreshRate(double refreshRate);
    // The interval the next frame is scheduled with.
    Clock::Duration interval() const;

    bool isRunning() const { return m_pending.has_value(); }
    void setActive(bool active);
    bool isActive() const { return m_active; }
    // Starts or stops ticking after the view's visibility or a preference
    // changed; called by the clock itself on the view's show and hide.
    void reevaluate();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void schedule();
    void stop();
    void followScreen();

    QPointer<QWidget> m_view;
    Clock& m_clock;
    VLSystemAppearance& m_systemAppearance;
    std::optional<Clock::Duration> m_fixedInterval;
    std::function<void()> m_onFrame;
    std::optional<Clock::CallId> m_pending;
    bool m_active = true;
    bool m_followingWindow = false;
};

} // namespace velmora
