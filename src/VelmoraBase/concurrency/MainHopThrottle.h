#pragma once

#include "VelmoraBase/core/Clock.h"

#include <mutex>

namespace velmora {

// Lets a value from a high-rate audio callback hop to the main thread at most
// once per `minInterval` (50 ms). A dropped value is simply gone: the next
// callback after the interval carries a newer one.
class MainHopThrottle final {
public:
    static constexpr Clock::Duration kDefaultMinInterval = std::chrono::milliseconds(50);

    explicit MainHopThrottle(const Clock& clock,
                             Clock::Duration minInterval = kDefaultMinInterval)
        : m_clock(clock), m_minInterval(minInterval)
    {
    }

    MainHopThrottle(const MainHopThrottle&) = delete;
    MainHopThrottle& operator=(const MainHopThrottle&) = delete;

    // May this value pass now? When it answers true it has already recorded
    // the current time as the last hop. Allocates nothing; the lock covers one
    // comparison and one store.
    bool shouldPass()
    {
        const Clock::TimePoint now = m_clock.monotonicNow();
        std::lock_guard lock(m_lock);
        if (m_hasHopped && now - m_lastHop < m_minInterval)
            return false;
        m_lastHop = now;
        m_hasHopped = true;
        return true;
    }

    Clock::Duration minInterval() const { return m_minInterval; }

private:
    const Clock& m_clock;
    // Integer nanoseconds, so that exactly 50 ms apart passes.
    const Clock::Duration m_minInterval;
    std::mutex m_lock;
    Clock::TimePoint m_lastHop{};
    // The first value always passes, whatever the clock's origin.
    bool m_hasHopped = false;
};

} // namespace velmora
