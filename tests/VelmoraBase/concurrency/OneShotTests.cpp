/*
 * Covers a value that is set once and can be awaited by several coroutines, with or without a time
 * limit. Copies of a OneShot share one state, which lets a coroutine or a producer thread hold its
 * own copy while the test keeps another. Time limits run on a fake clock, so the tests decide
 * whether the value or the time-out comes first, except in the one test that races them on
 * purpose. The last test checks which thread a waiter resumes on.
 */
#include "EventPump.h"
#include "VelmoraBase/concurrency/OneShot.h"
#include "VelmoraBase/concurrency/SerialExecutor.h"
#include "support/FakeClock.h"

#include <QCoro/QCoroTask>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace velmora;
using velmora::test::FakeClock;
using velmora::test::pumpPosted;
using velmora::test::waitUntil;
using namespace std::chrono_literals;

namespace {

QCoro::Task<int> awaitValue(OneShot<int> shot)
{
    co_return co_await shot.wait();
}

// The clock is held by reference, so it must outlive the task. The counter is raised after each
// return from the wait, which exposes a waiter that was resumed twice.
QCoro::Task<std::optional<int>> awaitWithin(
    OneShot<int> shot, Clock& clock, Clock::Duration timeout, std::atomic<int>* resumptions = nullptr)
{
    auto value = co_await shot.waitFor(clock, timeout);
    if (resumptions)
        resumptions->fetch_add(1);
    co_return value;
}

} // namespace

TEST(OneShot, FirstFulfilWinsWhetherItComesBeforeOrAfterTheWait)
{
    OneShot<int> early;
    EXPECT_TRUE(early.fulfil(1));
    auto ready = awaitValue(early);
    EXPECT_TRUE(ready.isReady()) << "a value already there needs no suspension";
    EXPECT_EQ(QCoro::waitFor(ready), 1);

    OneShot<int> late;
    auto waiting = awaitValue(late);
    pumpPosted();
    EXPECT_FALSE(waiting.isReady());
    // The result tells whether this call set the value: 2 is accepted, 3 is refused, and later
    // waiters still get 2.
    EXPECT_TRUE(late.fulfil(2));
    EXPECT_FALSE(late.fulfil(3)) << "a second fulfil is ignored";
    ASSERT_TRUE(waitUntil([&] { return waiting.isReady(); }));
    EXPECT_EQ(QCoro::waitFor(waiting), 2);
    EXPECT_EQ(QCoro::waitFor(awaitValue(late)), 2);
}

TEST(OneShot, TimeOutEndsTheWaitExactlyAtItsDuration)
{
    FakeClock clock;
    OneShot<int> shot;
    auto task = awaitWithin(shot, clock, 500ms);
    // One nanosecond short of the limit, so together with the next advance this pins the time-out
    // to exactly 500 ms.
    clock.advance(500ms - 1ns);
    pumpPosted();
    EXPECT_FALSE(task.isReady());

    clock.advance(1ns);
    ASSERT_TRUE(waitUntil([&] { return task.isReady(); }));
    EXPECT_EQ(QCoro::waitFor(task), std::nullopt);

    // A value arriving after the time-out still reaches later waiters.
    EXPECT_TRUE(shot.fulfil(8));
    EXPECT_EQ(QCoro::waitFor(awaitWithin(shot, clock, 500ms)), std::optional(8));
}

TEST(OneShot, ValueBeforeTheTimeOutWithdrawsTheTimer)
{
    FakeClock clock;
    OneShot<int> shot;
    auto task = awaitWithin(shot, clock, 500ms);
    // The coroutine runs up to its first suspension when called, so the timer is already booked
    // here.
    EXPECT_EQ(clock.pendingCalls(), 1u);
    shot.fulfil(4);
    ASSERT_TRUE(waitUntil([&] { return task.isReady(); }));
    EXPECT_EQ(QCoro::waitFor(task), std::optional(4));
    // The clock never moved, so the timer was withdrawn by the value's arrival and did not simply
    // expire.
    EXPECT_EQ(clock.pendingCalls(), 0u);
}

TEST(OneShot, ZeroTimeOutPollsWithoutSuspending)
{
    FakeClock clock;
    OneShot<int> empty;
    auto none = awaitWithin(empty, clock, 0ms);
    // Ready without an event loop turn or a clock step, even with no value there.
    EXPECT_TRUE(none.isReady());
    EXPECT_EQ(QCoro::waitFor(none), std::nullopt);

    OneShot<int> full;
    full.fulfil(3);
    EXPECT_EQ(QCoro::waitFor(awaitWithin(full, clock, 0ms)), std::optional(3));
}

TEST(OneShot, ValueRacingTheTimeOutResumesOnceWithOneOfThem)
{
    FakeClock clock;
    for (int round = 0; round < 200; ++round) {
        OneShot<int> shot;
        std::atomic<int> resumptions { 0 };
        auto task = awaitWithin(shot, clock, 1ms, &resumptions);
        // Either side may win a round, so both outcomes are accepted. What must hold is that the
        // waiter resumes once and no timer is left.
        std::thread producer([shot] { shot.fulfil(11); });
        clock.advance(1ms);
        producer.join();
        ASSERT_TRUE(waitUntil([&] { return task.isReady(); }));
        const auto outcome = QCoro::waitFor(task);
        EXPECT_TRUE(outcome == std::nullopt || outcome == std::optional(11)) << round;
        // Gives a second resumption, had the losing side posted one, the chance to run before the
        // count is read.
        pumpPosted();
        EXPECT_EQ(resumptions.load(), 1) << round;
        EXPECT_EQ(clock.pendingCalls(), 0u) << round;
    }
}

TEST(OneShot, WaitersOnDifferentThreadsEachResumeOnTheirOwnThread)
{
    SerialExecutor executor(QStringLiteral("Velmora.TestQueue"));
    OneShot<int> shot;
    // Atomic because the executor's thread writes one of these while the test's thread reads it.
    struct Seen {
        std::atomic<int> value { 0 };
        std::atomic<QThread*> thread { nullptr };
    } onMain, onExecutor;
    // With no executor the coroutine stays on the calling thread; otherwise it hops first, so its
    // wait begins on the executor. State comes in as parameters, which the frame keeps.
    auto waiter = [](SerialExecutor* exec, OneShot<int> s, Seen* out) -> QCoro::Task<> {
        if (exec)
            co_await exec->hop();
        out->value = co_await s.wait();
        out->thread = QThread::currentThread();
    };
    auto a = waiter(nullptr, shot, &onMain);
    auto b = waiter(&executor, shot, &onExecutor);
    // Let the second one reach its wait on the executor.
    executor.drain();

    // Fulfilled from a third thread that neither waiter belongs to, so resuming in place would put
    // both on the wrong thread.
    std::thread([shot] { shot.fulfil(5); }).join();
    ASSERT_TRUE(waitUntil([&] { return a.isReady() && onExecutor.value.load() == 5; }));
    EXPECT_EQ(onMain.value.load(), 5);
    EXPECT_EQ(onMain.thread.load(), QThread::currentThread());
    EXPECT_EQ(onExecutor.thread.load(), executor.sync([] { return QThread::currentThread(); }));
}
