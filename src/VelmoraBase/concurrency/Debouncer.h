#pragma once

#include "VelmoraBase/core/Clock.h"

#include <QObject>

#include <functional>

namespace velmora {

// Runs an action once a burst of triggers has gone quiet: each trigger()
// restarts the wait, and the action runs `delay` after the last trigger of
// the burst, on the monotonic clock. Confined to the thread that made it
// (asserted in debug builds); the action runs on that thread from its event
// loop, never inside trigger(). Nothing runs after the debouncer is destroyed.
class Debouncer {
public:
    Debouncer(Clock& clock, Clock::Duration delay, std::function<void()> action);
    ~Debouncer();

    Debouncer(const Debouncer&) = delete;
    Debouncer& operator=(const Debouncer&) = delete;

    void trigger();
    // Drops a pending run.
    void cancel();
    bool isPending() const { return m_pending != 0; }
    Clock::Duration delay() const { return m_delay; }

private:
    Clock& m_clock;
    const Clock::Duration m_delay;
    std::function<void()> m_action;
    QObject m_context;
    Clock::CallId m_pending = 0;
};

} // namespace velmora
