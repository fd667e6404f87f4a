#pragma once

#include <QDateTime>

#include <chrono>
#include <functional>

class QObject;

namespace velmora {

// Time reaches logic only through this interface so that tests can move it by
// hand. Intervals, deadlines and throttles use the monotonic side; dates that
// are stored or shown use the wall side.
class Clock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Duration = std::chrono::nanoseconds;
    using CallId = quint64;

    virtual ~Clock() = default;

    virtual TimePoint monotonicNow() const = 0;
    // Wall-clock time in UTC.
    virtual QDateTime wallNow() const = 0;

    // Runs `fn` once, on `context`'s thread, after `delay` has passed on this
    // clock. Nothing runs if the call is cancelled or `context` is destroyed
    // first. Safe to call from any thread.
    virtual CallId callAfter(Duration delay, QObject* context, std::function<void()> fn) = 0;
    // Safe from any thread; cancelling a call that already ran does nothing.
    virtual void cancel(CallId id) = 0;

    // The process's real clock.
    static Clock& system();

    double monotonicSeconds() const
    {
        return std::chrono::duration<double>(monotonicNow().time_since_epoch()).count();
    }
};

} // namespace velmora
