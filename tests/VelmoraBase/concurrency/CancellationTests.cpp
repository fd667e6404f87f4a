/*
 * Tests cancellation tokens, sleeps that a token can end early, and task handles that others can
 * await. Most sleeps run on a FakeClock, so time moves only when a test advances it. Waking a
 * coroutine may need the event loop, which is why tests call pumpPosted or waitUntil between a
 * trigger and the check of its result. Worker threads are joined before the outcome is checked, so
 * the cancel or finish they make has already happened by then.
 */
#include "EventPump.h"
#include "VelmoraBase/concurrency/SleepFor.h"
#include "VelmoraBase/concurrency/TaskHandle.h"
#include "support/FakeClock.h"

#include <QCoro/QCoroTask>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

using namespace velmora;
using velmora::test::FakeClock;
using velmora::test::pumpPosted;
using velmora::test::waitUntil;
using namespace std::chrono_literals;

namespace {

// The token is taken by value and lives in the coroutine frame, but the clock is only referenced.
// A caller must keep the clock alive until the sleep has let go of it.
QCoro::Task<Result<void>> sleepOnce(Clock& clock, Clock::Duration duration, CancellationToken token)
{
    co_return co_await sleepFor(clock, duration, token);
}

// The counter is raised after the await, so it shows how many waiters have really resumed. It must
// outlive the coroutine.
QCoro::Task<> awaitFinish(TaskHandle handle, int* resumed)
{
    co_await handle.finished();
    ++*resumed;
}

} // namespace

TEST(CancellationToken, CallbackRunsExactlyOnceWhetherRegisteredBeforeOrAfterCancel)
{
    CancellationToken token;
    // Copies share one state, so cancelling the copy reaches a callback registered through the
    // original, even though the copy is const.
    const CancellationToken copy = token;
    int before = 0;
    // The returned registration has to be kept, because dropping it withdraws the callback.
    auto early = token.onCancel([&] { ++before; });
    EXPECT_EQ(before, 0);

    copy.cancel();
    copy.cancel();
    EXPECT_TRUE(token.isCancelled());
    EXPECT_EQ(before, 1);

    int after = 0;
    auto late = token.onCancel([&] { ++after; });
    EXPECT_EQ(after, 1) << "a callback on a cancelled token runs inside onCancel()";
}

TEST(CancellationToken, DroppedRegistrationNeverRuns)
{
    CancellationToken token;
    int runs = 0;
    {
        auto registration = token.onCancel([&] { ++runs; });
    }
    // An explicit reset() withdraws a callback just as leaving the scope does.
    auto reset = token.onCancel([&] { ++runs; });
    reset.reset();
    token.cancel();
    EXPECT_EQ(runs, 0);
}

TEST(CancellationToken, BlockingWorkerSeesCancelFromAnotherThread)
{
    CancellationToken token;
    std::atomic<int> spins { 0 };
    std::thread worker([token, &spins] {
        while (!token.isCancelled())
            spins.fetch_add(1);
    });
    // Waiting for the first spin makes sure the cancel arrives while the worker is already
    // looping.
    while (spins.load() == 0)
        std::this_thread::yield();
    token.cancel();
    worker.join();
    EXPECT_TRUE(token.isCancelled());
}

TEST(SleepFor, FullDurationEndsOnlyWhenTheClockReachesIt)
{
    FakeClock clock;
    auto task = sleepOnce(clock, 2s, CancellationToken());
    // One nanosecond short of the deadline nothing may wake. Pumping posted events gives an early
    // resume the chance to show itself.
    clock.advance(2s - 1ns);
    pumpPosted();
    EXPECT_FALSE(task.isReady());

    clock.advance(1ns);
    ASSERT_TRUE(waitUntil([&] { return task.isReady(); }));
    auto result = QCoro::waitFor(task);
    EXPECT_TRUE(result.has_value());
}

TEST(SleepFor, CancelWakesAtOnceWithoutTheClockMoving)
{
    FakeClock clock;
    CancellationToken token;
    auto task = sleepOnce(clock, 1h, token);
    pumpPosted();
    ASSERT_FALSE(task.isReady());

    token.cancel();
    // The clock is never advanced, so only the cancel can have ended this one-hour sleep.
    ASSERT_TRUE(waitUntil([&] { return task.isReady(); }));
    auto result = QCoro::waitFor(task);
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().isCancelled());
    EXPECT_EQ(clock.pendingCalls(), 0u) << "the sleep's timer is withdrawn";
}

TEST(SleepFor, ACancelledSleepLetsItsClockGoBeforeItResumes)
{
    // An owner that cancels its sleeps when it goes may take the clock with it.
    auto clock = std::make_unique<FakeClock>();
    CancellationToken token;
    auto task = sleepOnce(*clock, 1h, token);
    pumpPosted();
    ASSERT_FALSE(task.isReady());

    token.cancel();
    EXPECT_EQ(clock->pendingCalls(), 0u) << "the cancel withdraws the timer at once";
    // The clock is destroyed with no event-loop turn after the cancel. The coroutine still holds a
    // reference to it, so from here on a resuming sleep must not touch the clock.
    clock.reset();
    ASSERT_TRUE(waitUntil([&] { return task.isReady(); }));
    const Result<void> result = QCoro::waitFor(task);
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().isCancelled());
}

TEST(SleepFor, TokenCancelledBeforeStartDoesNotSuspend)
{
    FakeClock clock;
    CancellationToken token;
    token.cancel();
    auto task = sleepOnce(clock, 1h, token);
    // Checked with no pumping in between, so the sleep must have failed inside the call and
    // without starting a timer.
    EXPECT_TRUE(task.isReady()) << "no event-loop turn needed";
    EXPECT_EQ(clock.pendingCalls(), 0u);
    EXPECT_FALSE(QCoro::waitFor(task).has_value());
}

TEST(SleepFor, CancelFromAnotherThreadWakesTheSleeper)
{
    FakeClock clock;
    CancellationToken token;
    auto task = sleepOnce(clock, 1h, token);
    // The join completes the cancel before the wait begins. The sleeper is then resumed while this
    // thread waits.
    std::thread([token] { token.cancel(); }).join();
    ASSERT_TRUE(waitUntil([&] { return task.isReady(); }));
    EXPECT_FALSE(QCoro::waitFor(task).has_value());
}

TEST(SleepFor, CancelAfterTheSleepEndedChangesNothing)
{
    FakeClock clock;
    CancellationToken token;
    auto task = sleepOnce(clock, 1s, token);
    clock.advance(1s);
    // The timer has won; a cancel before the coroutine actually resumes must
    // not turn the finished sleep into a cancelled one.
    token.cancel();
    ASSERT_TRUE(waitUntil([&] { return task.isReady(); }));
    EXPECT_TRUE(QCoro::waitFor(task).has_value());
}

TEST(SleepFor, RealClockSleepEnds)
{
    // The token has no other copy, so nothing can cancel this sleep and only the timer can end it.
    auto task = sleepOnce(Clock::system(), 5ms, CancellationToken());
    ASSERT_TRUE(waitUntil([&] { return task.isReady(); }));
    EXPECT_TRUE(QCoro::waitFor(task).has_value());
}

TEST(TaskHandle, FinishedWakesEveryWaiterAndIsReadyWhenAlreadyFinished)
{
    TaskHandle handle;
    int resumed = 0;
    // Both waiters receive copies of the handle, so one finish has to reach them through shared
    // state.
    auto first = awaitFinish(handle, &resumed);
    auto second = awaitFinish(handle, &resumed);
    pumpPosted();
    EXPECT_EQ(resumed, 0);

    handle.markFinished();
    // A second finish is harmless. The final count of 3 below shows that no waiter was resumed
    // twice.
    handle.markFinished();
    ASSERT_TRUE(waitUntil([&] { return resumed == 2; }));
    EXPECT_TRUE(handle.isFinished());

    auto late = awaitFinish(handle, &resumed);
    EXPECT_TRUE(late.isReady()) << "awaiting an ended task does not suspend";
    EXPECT_EQ(resumed, 3);
}

TEST(TaskHandle, FinishMarkedOnAnotherThreadResumesWaiterOnItsOwnThread)
{
    TaskHandle handle;
    QThread* resumedOn = nullptr;
    // The handle and the pointer are parameters, not captures. Parameters are copied into the
    // coroutine frame, while captures would live in the temporary lambda, which is gone once this
    // statement ends.
    auto waiter = [](TaskHandle h, QThread** where) -> QCoro::Task<> {
        co_await h.finished();
        *where = QThread::currentThread();
    }(handle, &resumedOn);
    std::thread([handle] { handle.markFinished(); }).join();
    ASSERT_TRUE(waitUntil([&] { return waiter.isReady(); }));
    // Finishing on the worker thread must not run the waiter there: it continues on the thread
    // that began the await.
    EXPECT_EQ(resumedOn, QThread::currentThread());
}

TEST(TaskHandle, CancelReachesTheWorkThroughItsToken)
{
    FakeClock clock;
    TaskHandle handle;
    // The work sees only the token, never the handle, yet cancelling the handle ends its sleep
    // with an error.
    auto task = sleepOnce(clock, 1h, handle.token());
    handle.cancel();
    ASSERT_TRUE(waitUntil([&] { return task.isReady(); }));
    EXPECT_TRUE(handle.isCancelled());
    EXPECT_FALSE(QCoro::waitFor(task).has_value());
}
