#pragma once

#include <QElapsedTimer>
#include <QObject>

#include <functional>
#include <optional>

namespace velmora::test {

// Generous on purpose: a passing wait ends as soon as its condition holds, so
// the limit only decides how long a broken test takes to fail, and a loaded
// two-core machine must never reach it.
inline constexpr int kWaitTimeoutMs = 20000;

// Runs this thread's event loop until the condition holds or the time is up;
// returns whether it held. Wakes for every event and at least every few
// milliseconds, so conditions set by other threads are seen promptly too.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = kWaitTimeoutMs);

// Runs this thread's event loop until two samples taken `intervalMs` apart
// agree, for what is meant to have stopped changing (a picture drawn, a
// layout settled); returns that sample, or nothing if it still changes at
// the time limit.
template <class T>
std::optional<T> waitUntilSteady(
    const std::function<T()>& sample, int intervalMs = 50, int timeoutMs = kWaitTimeoutMs)
{
    T last = sample();
    QElapsedTimer since;
    since.start();
    std::optional<T> steady;
    waitUntil(
        [&] {
            if (since.elapsed() < intervalMs)
                return false;
            T now = sample();
            if (now == last) {
                steady = std::move(now);
                return true;
            }
            last = std::move(now);
            since.restart();
            return false;
        },
        timeoutMs);
    return steady;
}

// Delivers what this thread's objects have been posted (queued calls, timers
// already due, deferred deletions) and what that delivery posts in turn,
// until a round delivers nothing, for work that stays on this thread. A test
// fails if the thread never falls quiet within `mostRounds` rounds (a timer
// that re-arms itself at once, say); returns whether it did.
bool drainEvents(int mostRounds = 1000);

// Runs this thread's event loop for about `milliseconds`, for the checks that
// follow it that something did NOT happen within that span; never for waiting
// on something that should happen (that is waitUntil's).
void expectNothingWithin(int milliseconds);

// Runs this thread's event loop until no animation under `root` runs, for a
// picture of a sheet whose motions (a hover easing, a fade, a slide) have come
// to rest; one that loops for ever is left out, since it never ends. Returns
// whether they did.
bool waitForAnimationsToEnd(const QObject* root, int timeoutMs = kWaitTimeoutMs);

} // namespace velmora::test
