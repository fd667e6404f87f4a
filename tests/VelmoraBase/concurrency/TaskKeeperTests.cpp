/*
 * Checks that TaskKeeper looks after the coroutines it starts: it keeps their closures alive,
 * counts the running ones, hands them a cancellation token and reports when none is left. Most
 * tests hold work open with a OneShot or a sleep on a fake clock, then let it go and pump events
 * until the handle or the count shows the end.
 */
#include "EventPump.h"
#include "VelmoraBase/concurrency/SleepFor.h"
#include "VelmoraBase/concurrency/TaskKeeper.h"
#include "support/FakeClock.h"

#include <gtest/gtest.h>

#include <memory>

using namespace velmora;
using velmora::test::FakeClock;
using velmora::test::pumpPosted;
using velmora::test::waitUntil;
using namespace std::chrono_literals;

TEST(TaskKeeper, KeepsALambdaCoroutinesCapturesUntilItEnds)
{
    TaskKeeper keeper;
    OneShot<int> input;
    auto payload = std::make_shared<QString>(QStringLiteral("kept"));
    // Watches the payload without owning it, so expired tells when the last closure holding it is
    // gone.
    std::weak_ptr<QString> watch = payload;
    QString seen;
    TaskHandle handle;
    {
        // The starter lets go of everything it made; only the keeper holds on.
        auto work = [payload = std::move(payload), input, &seen]() -> QCoro::Task<> {
            const int n = co_await input.wait();
            seen = *payload + QString::number(n);
        };
        handle = keeper.start(std::move(work));
    }
    pumpPosted();
    EXPECT_FALSE(watch.expired()) << "captures live while the coroutine is suspended";
    EXPECT_EQ(keeper.runningCount(), 1u);

    input.fulfil(7);
    ASSERT_TRUE(waitUntil([&] { return handle.isFinished(); }));
    EXPECT_EQ(seen, QStringLiteral("kept7"));
    EXPECT_TRUE(watch.expired()) << "captures are released once it ends";
    EXPECT_EQ(keeper.runningCount(), 0u);
}

TEST(TaskKeeper, WorkThatEndsWithoutSuspendingIsFinishedAtOnce)
{
    TaskKeeper keeper;
    bool ran = false;
    auto handle = keeper.start([&ran]() -> QCoro::Task<> {
        ran = true;
        co_return;
    });
    EXPECT_TRUE(ran);
    EXPECT_TRUE(handle.isFinished());
    EXPECT_EQ(keeper.runningCount(), 0u);
}

TEST(TaskKeeper, CancelAllReachesEveryWorksToken)
{
    FakeClock clock;
    TaskKeeper keeper;
    int cancelled = 0;
    auto sleeper = [&clock, &cancelled](CancellationToken token) -> QCoro::Task<> {
        // The fake clock is never advanced, so the hour cannot pass and only the cancelled token
        // can end the sleep, with false as its result.
        if (!co_await sleepFor(clock, 1h, token))
            ++cancelled;
    };
    auto first = keeper.start(sleeper);
    auto second = keeper.start(sleeper);
    EXPECT_EQ(keeper.runningCount(), 2u);

    keeper.cancelAll();
    ASSERT_TRUE(waitUntil([&] { return first.isFinished() && second.isFinished(); }));
    EXPECT_EQ(cancelled, 2);
    EXPECT_TRUE(first.isCancelled());
}

TEST(TaskKeeper, WhenIdleWaitsForTheLastRunningWork)
{
    TaskKeeper keeper;
    OneShot<int> a;
    OneShot<int> b;
    auto waitOn = [](OneShot<int> gate) { return [gate]() -> QCoro::Task<> { co_await gate.wait(); }; };
    keeper.start(waitOn(a));
    keeper.start(waitOn(b));

    bool idle = false;
    auto watcher = [](TaskKeeper* k, bool* flag) -> QCoro::Task<> {
        co_await k->whenIdle();
        *flag = true;
    }(&keeper, &idle);

    a.fulfil(1);
    waitUntil([&] { return keeper.runningCount() == 1; });
    // Gives a watcher woken too early the chance to run, so the check below cannot pass merely
    // because its resumption is still queued.
    pumpPosted();
    EXPECT_FALSE(idle);

    b.fulfil(2);
    ASSERT_TRUE(waitUntil([&] { return idle; }));

    // Nothing runs now: no suspension.
    auto again = [](TaskKeeper* k) -> QCoro::Task<> { co_await k->whenIdle(); }(&keeper);
    // With a count of zero whenIdle completes inside the call, before any event is pumped.
    EXPECT_TRUE(again.isReady());
}
