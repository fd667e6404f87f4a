#pragma once

#include "VelmoraBase/core/Clock.h"

#include <QPointer>
#include <QTimeZone>

#include <map>
#include <mutex>

namespace velmora::test {

// A clock that only moves when the test says so. Calls scheduled with
// callAfter() run from advance(), in due order, on the context's thread.
class FakeClock final : public Clock {
public:
    explicit FakeClock(QDateTime wallStart = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC));

    // A fresh clock that lives until the process ends, for work that may end
    // after the test that started it (a drive's monitors).
    static FakeClock& keptUntilExit();

    TimePoint monotonicNow() const override;
    QDateTime wallNow() const override;
    CallId callAfter(Duration delay, QObject* context, std::function<void()> fn) override;
    void cancel(CallId id) override;

    // Moves both clocks forward and runs every call that falls due, each at
    // its own due time.
    void advance(Duration by);
    void setWallNow(const QDateTime& wall);
    size_t pendingCalls() const;

private:
    struct Pending {
        TimePoint due;
        QPointer<QObject> context;
        std::function<void()> fn;
    };

    mutable std::mutex m_mutex;
    TimePoint m_now{std::chrono::hours(1)};
    QDateTime m_wall;
    CallId m_nextId = 0;
    // Ordered by (due, id) so equal due times run in scheduling order.
    std::map<std::pair<TimePoint, CallId>, Pending> m_pending;
};

} // namespace velmora::test
