#pragma once

#include "VelmoraBase/concurrency/ResumeSlot.h"

#include <QElapsedTimer>

#include <chrono>
#include <coroutine>

namespace velmora {

// co_await WorkSlice::turn() — see below.
class EventLoopTurn {
public:
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle);
    void await_resume() const noexcept { }

private:
    detail::SuspendPoint m_suspend;
};

// For a coroutine whose next piece of work is often ready at once (bytes a
// fast sender already delivered): it works in slices and hands its thread's
// event loop a turn once a slice has taken `length` of processor time on the
// wall clock, so painting, input and timers on that thread never wait longer.
//
//     WorkSlice slice;
//     for (...) {
//         work();
//         if (slice.spent()) {
//             auto turn = slice.turn();
//             co_await std::move(turn);
//         }
//     }
class WorkSlice {
public:
    static constexpr std::chrono::milliseconds kLength { 16 };

    explicit WorkSlice(std::chrono::milliseconds length = kLength) : m_length(length) { m_started.start(); }

    // Whether this slice has taken its length.
    bool spent() const { return m_started.elapsed() >= m_length.count(); }
    // Resumes from the thread's event loop after what is queued there and
    // the timers that are due, and starts a new slice.
    [[nodiscard]] EventLoopTurn turn()
    {
        m_started.restart();
        return EventLoopTurn {};
    }

private:
    std::chrono::milliseconds m_length;
    QElapsedTimer m_started;
};

} // namespace velmora
