/*
 * Drives the debouncer and the throttler through scripted triggers and cancels on a fake clock, so
 * run times can be compared exactly and no test sleeps. A script's two time lists are merged into
 * one timeline, the clock is stepped from event to event, and the limiter's action records how far
 * the clock has moved since the start. The remaining tests build a limiter by hand, for
 * destruction while a run is pending and for a trigger made from inside the action.
 */
#include "VelmoraBase/concurrency/Debouncer.h"
#include "VelmoraBase/concurrency/Throttler.h"
#include "support/FakeClock.h"

#include <gtest/gtest.h>

#include <vector>

using namespace velmora;
using velmora::test::FakeClock;
using namespace std::chrono_literals;
using Ms = std::chrono::milliseconds;

namespace {

// Plays triggers and cancels at the given times (milliseconds from the start),
// then lets the clock run on. Actions run from inside advance().
template <class Limiter>
void play(
    FakeClock& clock, Limiter& limiter, const std::vector<long>& triggers, const std::vector<long>& cancels)
{
    std::vector<std::pair<long, bool>> events;
    for (long t : triggers)
        events.push_back({ t, true });
    for (long t : cancels)
        events.push_back({ t, false });
    // Stability settles ties: triggers were pushed first, so a trigger and a cancel at the same
    // time play in that order.
    std::stable_sort(
        events.begin(), events.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    long now = 0;
    for (const auto& [at, isTrigger] : events) {
        // Advancing before the event lets a run due at that very moment happen first. In the
        // steady throttler script the run booked for 300 fires here, and the trigger at 300 then
        // counts towards the run at 400.
        clock.advance(Ms(at - now));
        now = at;
        if (isTrigger)
            limiter.trigger();
        else
            limiter.cancel();
    }
    clock.advance(10s);
}

// Times are milliseconds from the start. The runs must match exactly, so an empty expectedRuns
// means the action must not run at all.
struct Script {
    const char* name;
    std::vector<long> triggers;
    std::vector<long> cancels;
    std::vector<long> expectedRuns;
};

template <class Limiter> void runScripts(const std::vector<Script>& scripts, Clock::Duration window)
{
    for (const Script& s : scripts) {
        FakeClock clock;
        const auto start = clock.monotonicNow();
        std::vector<long> runs;
        // Declared after the clock and the list its action refers to, so it is destroyed before
        // them.
        Limiter limiter(clock, window,
            [&] { runs.push_back(std::chrono::duration_cast<Ms>(clock.monotonicNow() - start).count()); });
        play(clock, limiter, s.triggers, s.cancels);
        EXPECT_EQ(runs, s.expectedRuns) << s.name;
        // Checked while the limiter is still alive, so a timer left booked is not hidden by its
        // destructor.
        EXPECT_EQ(clock.pendingCalls(), 0u) << s.name;
    }
}

} // namespace

// The last trigger of a burst sets the time: triggers at 0, 30, 60 and 90 give one run at 90 + 100
// = 190.
TEST(Debouncer, FiresOnceDelayAfterTheLastTriggerOfEachBurst)
{
    runScripts<Debouncer>(
        {
            { "single trigger", { 0 }, {}, { 100 } },
            { "burst restarts the wait each time", { 0, 30, 60, 90 }, {}, { 190 } },
            { "trigger just inside the delay still extends", { 0, 99 }, {}, { 199 } },
            { "two bursts apart fire twice", { 0, 50, 300, 310 }, {}, { 150, 410 } },
            { "cancel drops the pending run", { 0, 40 }, { 60 }, {} },
            { "trigger after a cancel starts afresh", { 0, 70 }, { 50 }, { 170 } },
        },
        100ms);
}

TEST(Debouncer, DestroyedDebouncerNeverFires)
{
    FakeClock clock;
    int runs = 0;
    {
        Debouncer debouncer(clock, 100ms, [&] { ++runs; });
        debouncer.trigger();
        EXPECT_TRUE(debouncer.isPending());
    }
    // Goes well past the 100 ms delay, so a call that outlived the debouncer would show up in
    // runs.
    clock.advance(1s);
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(clock.pendingCalls(), 0u);
}

// A trailing run opens an interval of its own: after runs at 0 and 100, triggers at 120, 150 and
// 180 share the run at 200.
TEST(Throttler, RunsAtOnceThenOnceMorePerIntervalWithTheLastTriggerKept)
{
    runScripts<Throttler>(
        {
            { "single trigger runs at once only", { 0 }, {}, { 0 } },
            { "burst inside one interval gives leading and one trailing run", { 0, 10, 20, 50 }, {},
                { 0, 100 } },
            { "steady triggers run once per interval",
                { 0, 30, 60, 90, 120, 150, 180, 210, 240, 270, 300, 330 }, {}, { 0, 100, 200, 300, 400 } },
            { "quiet interval returns to idle", { 0, 150 }, {}, { 0, 150 } },
            { "trigger exactly at the interval's end runs at once", { 0, 100 }, {}, { 0, 100 } },
            { "cancel drops the trailing run", { 0, 50 }, { 70 }, { 0 } },
        },
        100ms);
}

TEST(Throttler, TriggerFromInsideTheActionBooksATrailingRun)
{
    FakeClock clock;
    int runs = 0;
    // The action needs the throttler that is still being constructed, so it goes through this
    // pointer, which must be set before the first trigger.
    Throttler* self = nullptr;
    Throttler throttler(clock, 100ms, [&] {
        if (++runs == 1)
            self->trigger();
    });
    self = &throttler;
    throttler.trigger();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(throttler.hasTrailingRun());
    clock.advance(100ms);
    EXPECT_EQ(runs, 2);
}
