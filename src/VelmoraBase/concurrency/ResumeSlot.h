#pragma once

#include <QObject>

#include <atomic>
#include <coroutine>
#include <memory>

namespace velmora::detail {

// The wake-up side of one suspended coroutine, shared with whoever may wake
// it (a timer, a cancel callback, a producer on another thread). Exactly one
// waker wins; the coroutine then resumes from the event loop of the thread it
// suspended on, never inside the call that woke it, so wakers can hold their
// own locks and the coroutine never runs on a foreign thread.
class ResumeSlot {
public:
    // Any thread. True for exactly one caller, which must then call post().
    bool claim() noexcept { return !m_claimed.exchange(true, std::memory_order_acq_rel); }
    // After a successful claim() only.
    void post() const;
    // claim() and post() in one step; false if someone else already won.
    bool wake()
    {
        if (!claim())
            return false;
        post();
        return true;
    }
    // After a successful claim() only, on the awaiting thread: resumes once
    // the thread's event loop has also run the timers that are due. The glib
    // event loop runs its timers at a lower priority right after it ran
    // them, until posted events ran once; a resumption posted straight away
    // then runs ahead of them every other turn, and a coroutine that keeps
    // handing its thread a turn holds the timers back for two of its slices.
    // Posted twice instead, the first call takes that turn, and the timers
    // run behind the second, the resumption, every time.
    void postBehindTimers() const;

private:
    friend class SuspendPoint;

    std::atomic<bool> m_claimed { false };
    std::coroutine_handle<> m_handle;
    QObject* m_context = nullptr;
};

// Lives inside an awaiter, in the coroutine frame. Owns a small QObject on the
// awaiting thread that carries the resumption (and can carry timers), and
// deletes it on that thread once the coroutine has moved on.
class SuspendPoint {
public:
    SuspendPoint() = default;
    SuspendPoint(SuspendPoint&&) noexcept = default;
    SuspendPoint& operator=(SuspendPoint&&) noexcept = default;
    ~SuspendPoint();

    // On the awaiting thread, inside await_suspend.
    std::shared_ptr<ResumeSlot> arm(std::coroutine_handle<> handle);
    // Lives on the awaiting thread while the coroutine is suspended.
    QObject* context() const { return m_context.get(); }

private:
    std::unique_ptr<QObject> m_context;
    std::shared_ptr<ResumeSlot> m_slot;
};

} // namespace velmora::detail
