/*
 * Implements the real clock on steady_clock, UTC system time and Qt single-shot timers. Each
 * booked call shares an atomic flag between its timer closure and m_pending. cancel() sets that
 * flag rather than stopping the timer, and whichever of the two comes first drops the map entry.
 */
#include "VelmoraBase/core/Clock.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace velmora {
namespace {

class SystemClock final : public Clock {
public:
    TimePoint monotonicNow() const override { return std::chrono::steady_clock::now(); }

    QDateTime wallNow() const override { return QDateTime::currentDateTimeUtc(); }

    CallId callAfter(Duration delay, QObject* context, std::function<void()> fn) override
    {
        // Ids start at 1, which leaves 0 free for callers to mean no booked call.
        const CallId id = m_nextId.fetch_add(1) + 1;
        auto cancelled = std::make_shared<std::atomic_bool>(false);
        {
            // Registered before the timer is posted: on another thread it could fire before this
            // function returns.
            std::lock_guard lock(m_mutex);
            m_pending.emplace(id, cancelled);
        }
        // Round up: a call must never run before its delay has passed.
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(std::max(delay, Duration::zero()));
        QPointer<QObject> guard(context);
        auto run = [this, id, cancelled, guard, fn = std::move(fn)] {
            // Erasing under the lock settles the race with cancel(): an earlier cancel has already
            // set the flag read next, a later one finds no entry.
            forget(id);
            if (!cancelled->load() && guard)
                fn();
        };
        // The timer must live on the context's thread.
        QMetaObject::invokeMethod(
            context,
            [ms, context, run = std::move(run)]() mutable {
                QTimer::singleShot(ms, Qt::PreciseTimer, context, std::move(run));
            },
            Qt::AutoConnection);
        return id;
    }

    void cancel(CallId id) override
    {
        std::lock_guard lock(m_mutex);
        if (auto it = m_pending.find(id); it != m_pending.end()) {
            it->second->store(true);
            m_pending.erase(it);
        }
    }

private:
    void forget(CallId id)
    {
        std::lock_guard lock(m_mutex);
        m_pending.erase(id);
    }

    std::atomic<CallId> m_nextId{0};
    std::mutex m_mutex;
    std::unordered_map<CallId, std::shared_ptr<std::atomic_bool>> m_pending;
};

} // namespace

Clock& Clock::system()
{
    static SystemClock clock;
    return clock;
}

} // namespace velmora
