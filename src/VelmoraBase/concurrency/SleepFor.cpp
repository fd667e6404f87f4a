#include "VelmoraBase/concurrency/SleepFor.h"

namespace velmora {

struct SleepAwaiter::Wake {
    std::shared_ptr<detail::ResumeSlot> slot;
    // Written by the cancel callback that won the slot, read after resumption.
    bool cancelled = false;
};

SleepAwaiter::SleepAwaiter(Clock& clock, Clock::Duration duration, CancellationToken token)
    : m_clock(clock), m_duration(duration), m_token(std::move(token))
{
}

SleepAwaiter::SleepAwaiter(SleepAwaiter&&) noexcept = default;

SleepAwaiter::~SleepAwaiter()
{
    // Only when the frame dies while asleep; after resumption both are spent.
    m_registration.reset();
    if (m_wake)
        m_clock.cancel(m_timer);
}

bool SleepAwaiter::await_ready() const noexcept
{
    return m_token.isCancelled();
}

void SleepAwaiter::await_suspend(std::coroutine_handle<> handle)
{
    m_wake = std::make_shared<Wake>();
    m_wake->slot = m_suspend.arm(handle);
    m_timer = m_clock.callAfter(m_duration, m_suspend.context(), [wake = m_wake] { wake->slot->wake(); });
    // Registered after the timer so that a cancel racing with this call still
    // finds something to wake; runs at once if the token is already cancelled.
    // The cancel withdraws the timer itself, while the one cancelling still
    // holds the clock: an owner may cancel the sleep and take its clock with
    // it before the coroutine resumes.
    m_registration = m_token.onCancel([wake = m_wake, clock = &m_clock, timer = m_timer] {
        if (wake->slot->claim()) {
            wake->cancelled = true;
            clock->cancel(timer);
            wake->slot->post();
        }
    });
}

Result<void> SleepAwaiter::await_resume()
{
    bool cancelled = true;
    if (m_wake) {
        // Waits for a cancel callback still running on another thread. The
        // timer is spent either way: it woke the coroutine, or the cancel
        // withdrew it.
        m_registration.reset();
        cancelled = m_wake->cancelled;
        m_wake.reset();
    }
    if (cancelled)
        return std::unexpected(Error::cancelled());
    return {};
}

} // namespace velmora
