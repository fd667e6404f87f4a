#pragma once

#include "VelmoraBase/core/Clock.h"

#include <QObject>

#include <functional>

namespace velmora {

// Runs an action at most once per `interval` on the monotonic clock, leading
// and trailing:
//   - a trigger() while idle runs the action at once, inside the call, and
//     opens an interval;
//   - triggers during an interval are folded into one trailing run at the
//     interval's end, which opens a new interval;
//   - an interval that ends with no trigger inside it returns to idle.
// So the first trigger of a burst acts at once, the last one is never lost,
// and runs are at least `interval` apart. Confined to the thread that made it
// (asserted in debug builds); trailing runs come from that thread's event
// loop. Nothing runs after the throttler is destroyed.
class Throttler {
public:
    Throttler(Clock& clock, Clock::Duration interval, std::function<void()> action);
    ~Throttler();

    Throttler(const Throttler&) = delete;
    Throttler& operator=(const Throttler&) = delete;

    void trigger();
    // Drops a booked trailing run and returns to idle.
    void cancel();
    bool hasTrailingRun() const { return m_trailing; }
    Clock::Duration interval() const { return m_interval; }

private:
    void runAndOpenInterval();
    void intervalEnded();

    Clock& m_clock;
    const Clock::Duration m_interval;
    std::function<void()> m_action;
    QObject m_context;
    Clock::CallId m_intervalEnd = 0;
    bool m_trailing = false;
};

} // namespace velmora
