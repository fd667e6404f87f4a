#pragma once

#include <functional>

namespace velmora::test {

// Generous on purpose: a passing wait ends as soon as its condition holds, so
// the limit only decides how long a broken test takes to fail, and a loaded
// two-core machine must never reach it.
inline constexpr int kWaitTimeoutMs = 20000;

// Runs this thread's event loop until the condition holds or the time is up;
// returns whether it held. Wakes for every event and at least every few
// milliseconds, so conditions set by other threads are seen promptly too.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = kWaitTimeoutMs);

// Runs this thread's event loop for about `milliseconds`, for the checks that
// follow it that something did NOT happen within that span; never for waiting
// on something that should happen (that is waitUntil's).
void expectNothingWithin(int milliseconds);
// The former name, until the live runs that still call it have moved on.
inline void runEventsFor(int milliseconds)
{
    expectNothingWithin(milliseconds);
}

} // namespace velmora::test
