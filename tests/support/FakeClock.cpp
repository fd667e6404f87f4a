/*
 * Keeps a monotonic and a wall time and a queue of calls sorted by due time, all under one mutex.
 * advance() takes the earliest due call, sets both times to its moment and runs it with the mutex
 * released, until none is left before the target. Setting the wall time alone makes no call due.
 */
#include "support/FakeClock.h"

#include <QMetaObject>
#include <QThread>

#include <memory>
#include <vector>

namespace velmora::test {

FakeClock::FakeClock(QDateTime wallStart) : m_wall(std::move(wallStart)) {}

FakeClock& FakeClock::keptUntilExit()
{
    // Held here rather than leaked, so the leak check at exit stays quiet.
    static std::vector<std::unique_ptr<FakeClock>> kept;
    return *kept.emplace_back(std::make_unique<FakeClock>());
}

Clock::TimePoint FakeClock::monotonicNow() const
{
    std::lock_guard lock(m_mutex);
    return m_now;
}

QDateTime FakeClock::wallNow() const
{
    std::lock_guard lock(m_mutex);
    return m_wall;
}

Clock::CallId FakeClock::callAfter(Duration delay, QObject* context, std::function<void()> fn)
{
    std::lock_guard lock(m_mutex);
    const CallId id = ++m_nextId;
    // A negative delay counts as zero; even then the call waits for the next advance().
    const TimePoint due = m_now + std::max(delay, Duration::zero());
    m_pending.emplace(std::pair{due, id}, Pending{due, context, std::move(fn)});
    return id;
}

void FakeClock::cancel(CallId id)
{
    std::lock_guard lock(m_mutex);
    // The map is sorted by due time first, so an id has to be searched for. One that has already
    // run is not found, and nothing happens.
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
        if (it->first.second == id) {
            m_pending.erase(it);
            return;
        }
    }
}

void FakeClock::advance(Duration by)
{
    TimePoint target;
    {
        std::lock_guard lock(m_mutex);
        // Fixed before any call runs, so calls scheduled meanwhile count too: in an advance by 10
        // s, a call at 4 s that schedules another 5 s later sees it run at 9 s.
        target = m_now + by;
    }
    for (;;) {
        Pending call;
        {
            std::lock_guard lock(m_mutex);
            auto it = m_pending.begin();
            if (it == m_pending.end() || it->first.first > target)
                break;
            call = std::move(it->second);
            m_pending.erase(it);
            const auto step = call.due - m_now;
            m_now = call.due;
            m_wall = m_wall.addMSecs(std::chrono::duration_cast<std::chrono::milliseconds>(step).count());
        }
        // The context is gone, so the call is dropped.
        if (!call.context)
            continue;
        // A blocking queued call to the own thread would deadlock. For another thread, advance()
        // waits until the call has finished there, which needs that thread's event loop running.
        if (call.context->thread() == QThread::currentThread())
            call.fn();
        else
            QMetaObject::invokeMethod(call.context, std::move(call.fn), Qt::BlockingQueuedConnection);
    }
    std::lock_guard lock(m_mutex);
    const auto step = target - m_now;
    m_now = target;
    m_wall = m_wall.addMSecs(std::chrono::duration_cast<std::chrono::milliseconds>(step).count());
}

void FakeClock::setWallNow(const QDateTime& wall)
{
    std::lock_guard lock(m_mutex);
    m_wall = wall;
}

size_t FakeClock::pendingCalls() const
{
    std::lock_guard lock(m_mutex);
    return m_pending.size();
}

} // namespace velmora::test
