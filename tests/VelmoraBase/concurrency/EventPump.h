#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <chrono>
#include <functional>

namespace velmora::test {

// Runs this thread's event loop until `done` holds. The real-time limit is
// only a safety net so that a broken wake-up fails the test instead of
// hanging it; passing tests end as soon as their events have run.
inline bool pumpUntil(
    const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5))
{
    QElapsedTimer elapsed;
    elapsed.start();
    // Wakes the wait below now and then, so the limit is noticed.
    QTimer tick;
    tick.start(2);
    while (!done()) {
        if (elapsed.elapsed() > limit.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Runs every event already posted to this thread, without waiting for more.
inline void pumpPosted()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace velmora::test
