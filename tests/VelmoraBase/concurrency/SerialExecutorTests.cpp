/*
 * Exercises SerialExecutor's queue through post, sync, drain and hop: posted items run one at a
 * time, in order, on a single thread. Much of the work writes to plain vectors and pointers
 * without locks, which holds up because one thread does the writing and the test reads only after
 * it has waited for that work to end. The last test moves a coroutine onto the executor and back
 * to the application's thread.
 */
#include "EventPump.h"
#include "VelmoraBase/concurrency/SerialExecutor.h"
#include "VelmoraBase/concurrency/ThreadHop.h"

#include <QCoro/QCoroTask>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace velmora;
using velmora::test::waitUntil;

TEST(SerialExecutor, RunsPostedWorkInOrderOnOneNamedThread)
{
    SerialExecutor executor(QStringLiteral("Velmora.TestQueue"));
    std::vector<int> order;
    std::vector<QThread*> threads;
    QStringList names;
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(executor.post([&, i] {
            order.push_back(i);
            threads.push_back(QThread::currentThread());
            if (names.isEmpty())
                names << QThread::currentThread()->objectName();
        }));
    }
    executor.drain();

    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(order[i], i);
    for (QThread* t : threads)
        EXPECT_EQ(t, threads.front());
    EXPECT_NE(threads.front(), QThread::currentThread());
    EXPECT_EQ(names, QStringList { QStringLiteral("Velmora.TestQueue") });
    EXPECT_EQ(executor.name(), QStringLiteral("Velmora.TestQueue"));
}

TEST(SerialExecutor, EachProducersWorkKeepsItsOrderAndNoTwoItemsOverlap)
{
    SerialExecutor executor(QStringLiteral("Velmora.TestQueue"));
    constexpr int kProducers = 4;
    constexpr int kItems = 250;
    std::vector<std::vector<int>> seen(kProducers);
    std::atomic<int> inside { 0 };
    std::atomic<bool> overlapped { false };
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < kItems; ++i) {
                executor.post([&, p, i] {
                    // fetch_add returns the count from before: 0 means no other item is inside.
                    // Any other value means a second item started before the first reached its
                    // fetch_sub.
                    if (inside.fetch_add(1) != 0)
                        overlapped = true;
                    seen[p].push_back(i);
                    inside.fetch_sub(1);
                });
            }
        });
    }
    // Joining first ensures that all 4 x 250 posts are queued, so drain waits for the whole lot.
    for (auto& t : producers)
        t.join();
    executor.drain();

    EXPECT_FALSE(overlapped.load());
    for (int p = 0; p < kProducers; ++p) {
        ASSERT_EQ(seen[p].size(), size_t(kItems)) << p;
        // Order is checked per producer only; how the four streams interleave is left to the
        // scheduler.
        EXPECT_TRUE(std::is_sorted(seen[p].begin(), seen[p].end())) << p;
    }
}

TEST(SerialExecutor, DrainWaitsForWorkStillBlockedOnTheQueue)
{
    SerialExecutor executor(QStringLiteral("Velmora.TestQueue"));
    std::atomic<bool> release { false };
    std::atomic<int> done { 0 };
    executor.post([&] {
        while (!release.load())
            std::this_thread::yield();
        done.fetch_add(1);
    });
    for (int i = 0; i < 10; ++i)
        executor.post([&] { done.fetch_add(1); });
    // The blocked item needs a second thread to free it, as this one is about to wait in drain.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        release = true;
    });
    executor.drain();
    // The blocked item counts one and the ten queued behind it the rest; a drain that returned
    // early would leave the count short.
    EXPECT_EQ(done.load(), 11);
    releaser.join();
}

TEST(SerialExecutor, SyncReturnsTheValueAndRunsInlineOnItsOwnThread)
{
    SerialExecutor executor(QStringLiteral("Velmora.TestQueue"));
    QThread* ranOn = nullptr;
    const int answer = executor.sync([&] {
        ranOn = QThread::currentThread();
        // A nested sync on the executor's own thread must not wait for itself.
        return executor.sync([] { return 40; }) + 2;
    });
    EXPECT_EQ(answer, 42);
    EXPECT_NE(ranOn, QThread::currentThread());
    EXPECT_TRUE(executor.sync([&] { return executor.isCurrent(); }));
    EXPECT_FALSE(executor.isCurrent());

    // A move-only value shows that sync passes its result through without a copy.
    auto moved = executor.sync([] { return std::make_unique<int>(9); });
    EXPECT_EQ(*moved, 9);
}

TEST(SerialExecutor, DestructionRunsEverythingPostedFirst)
{
    // Declared outside the block, since the closures write to it while the executor's destructor
    // is still working off the queue.
    std::atomic<int> done { 0 };
    {
        SerialExecutor executor(QStringLiteral("Velmora.TestQueue"));
        for (int i = 0; i < 50; ++i)
            executor.post([&] {
                std::this_thread::yield();
                done.fetch_add(1);
            });
    }
    EXPECT_EQ(done.load(), 50);
}

TEST(SerialExecutor, CoroutineHopsOntoTheExecutorAndBack)
{
    SerialExecutor executor(QStringLiteral("Velmora.TestQueue"));
    QThread* const main = QThread::currentThread();
    struct Trace {
        QThread* afterHop = nullptr;
        QThread* afterReturn = nullptr;
        bool hopped = false;
    } trace;
    auto task = [](SerialExecutor* exec, Trace* out) -> QCoro::Task<> {
        out->hopped = co_await exec->hop();
        out->afterHop = QThread::currentThread();
        // Already there: no suspension, still on the executor.
        co_await exec->hop();
        co_await hopTo(qApp);
        out->afterReturn = QThread::currentThread();
    }(&executor, &trace);

    // The way back to qApp's thread needs this thread's event loop, so waiting without pumping
    // events would never see the task ready.
    ASSERT_TRUE(waitUntil([&] { return task.isReady(); }));
    EXPECT_TRUE(trace.hopped);
    EXPECT_EQ(trace.afterHop, executor.sync([] { return QThread::currentThread(); }));
    EXPECT_EQ(trace.afterReturn, main);
}
