/*
 * Checks that runBlocking runs a callable off the awaiting thread, hands back what it returns and
 * resumes the coroutine on the thread it awaited from. The coroutines write thread pointers into a
 * Threads that the test body owns, and the body compares them once the task is ready. One test
 * awaits from its own thread, the other from an executor's thread after a hop.
 */
#include "EventPump.h"
#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/concurrency/SerialExecutor.h"

#include <QCoro/QCoroTask>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

using namespace velmora;
using velmora::test::waitUntil;

namespace {

struct Threads {
    QThread* awaiting = nullptr;
    QThread* worker = nullptr;
    QThread* resumed = nullptr;
};

QCoro::Task<std::unique_ptr<int>> computeOffThread(Threads* seen)
{
    seen->awaiting = QThread::currentThread();
    auto value = std::make_unique<int>(6);
    // A move-only callable with a move-only result.
    auto work = [value = std::move(value), seen]() mutable {
        seen->worker = QThread::currentThread();
        *value *= 7;
        // The captured pointer is a member of the closure, not a local, so a plain return would
        // try to copy it; the move, and with it the mutable lambda, is what lets the unique_ptr
        // out.
        return std::move(value);
    };
    auto result = co_await runBlocking(std::move(work));
    seen->resumed = QThread::currentThread();
    co_return result;
}

} // namespace

TEST(RunBlocking, RunsOnAPoolThreadAndResumesOnTheAwaitingThread)
{
    Threads seen;
    auto task = computeOffThread(&seen);
    ASSERT_TRUE(waitUntil([&] { return task.isReady(); }));
    auto result = QCoro::waitFor(task);
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, 42);
    EXPECT_NE(seen.worker, seen.awaiting);
    EXPECT_EQ(seen.resumed, seen.awaiting);
}

TEST(RunBlocking, ResumesOnAnExecutorThreadWhenAwaitedThere)
{
    SerialExecutor executor(QStringLiteral("Velmora.TestQueue"));
    Threads seen;
    bool voidRan = false;
    auto task = [](SerialExecutor* exec, Threads* out, bool* ranVoid) -> QCoro::Task<> {
        co_await exec->hop();
        out->awaiting = QThread::currentThread();
        auto work = [ranVoid] { *ranVoid = true; };
        co_await runBlocking(work);
        out->resumed = QThread::currentThread();
    }(&executor, &seen, &voidRan);

    ASSERT_TRUE(waitUntil([&] { return task.isReady(); }));
    EXPECT_TRUE(voidRan);
    EXPECT_TRUE(executor.sync([] { return true; }));
    EXPECT_EQ(seen.resumed, seen.awaiting);
    EXPECT_NE(seen.resumed, QThread::currentThread());
}
