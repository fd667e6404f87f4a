#pragma once

#include "VelmoraBase/concurrency/CancellationToken.h"
#include "VelmoraBase/concurrency/ResumeSlot.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/core/Error.h"

namespace velmora {

// co_await sleepFor(...) — see below.
class SleepAwaiter {
public:
    SleepAwaiter(Clock& clock, Clock::Duration duration, CancellationToken token);
    SleepAwaiter(SleepAwaiter&&) noexcept;
    ~SleepAwaiter();

    bool await_ready() const noexcept;
    void await_suspend(std::coroutine_handle<> handle);
    Result<void> await_resume();

private:
    struct Wake;

    Clock& m_clock;
    Clock::Duration m_duration;
    CancellationToken m_token;
    detail::SuspendPoint m_suspend;
    std::shared_ptr<Wake> m_wake;
    CancellationRegistration m_registration;
    Clock::CallId m_timer = 0;
};

// Suspends for `duration` on `clock`, or less: a cancel of `token` wakes the
// coroutine at once (on its own thread's next event-loop turn), and a token
// already cancelled does not suspend at all. Gives Error::cancelled() when the
// sleep was cut short, and a value when the full duration passed. The clock
// must outlive the sleep, or the cancel that cuts it short: a cancelled sleep
// no longer touches its clock.
[[nodiscard]] inline SleepAwaiter sleepFor(
    Clock& clock, Clock::Duration duration, CancellationToken token = {})
{
    return SleepAwaiter(clock, duration, std::move(token));
}

} // namespace velmora
