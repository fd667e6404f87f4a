/*
 * Checks SingleFlight, which runs one pass at a time and gives callers that arrive during a pass
 * one shared trailing pass. A caller must never get a pass that began before it asked. Pass
 * numbers make this visible: a numbered pass returns its own, so a result shows which pass
 * answered. The first test steps passes by hand through GatedPasses, the second lets four callers
 * on different threads race, and the last covers a void result.
 */
#include "EventPump.h"
#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/concurrency/SerialExecutor.h"
#include "VelmoraBase/concurrency/SingleFlight.h"

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <memory>
#include <thread>

using namespace velmora;
using velmora::test::pumpPosted;
using velmora::test::waitUntil;

namespace {

// Passes the test opens one at a time; each pass returns its own number.
struct GatedPasses {
    int started = 0;
    int concurrent = 0;
    int maxConcurrent = 0;
    std::deque<OneShot<int>> gates;

    QCoro::Task<int> pass()
    {
        const int number = ++started;
        maxConcurrent = std::max(maxConcurrent, ++concurrent);
        OneShot<int> gate;
        // The queued copy and the local one share their state, so fulfilling the copy later wakes
        // the wait below.
        gates.push_back(gate);
        co_await gate.wait();
        --concurrent;
        co_return number;
    }

    void finishOldest()
    {
        OneShot<int> gate = gates.front();
        gates.pop_front();
        gate.fulfil(0);
    }
};

QCoro::Task<int> ask(SingleFlight<int>* flight)
{
    co_return co_await flight->run();
}

} // namespace

TEST(SingleFlight, CallsDuringAPassShareOneTrailingPass)
{
    GatedPasses passes;
    SingleFlight<int> flight([&passes] { return passes.pass(); });

    // This call starts pass 1 at once; b and c arrive while it runs and are booked together on
    // pass 2.
    auto a = ask(&flight);
    auto b = ask(&flight);
    auto c = ask(&flight);
    EXPECT_EQ(passes.started, 1) << "no second pass while one runs";
    EXPECT_TRUE(flight.isRunning());

    passes.finishOldest();
    ASSERT_TRUE(waitUntil([&] { return a.isReady(); }));
    EXPECT_EQ(QCoro::waitFor(a), 1);
    EXPECT_EQ(passes.started, 2) << "exactly one trailing pass for both later callers";
    EXPECT_FALSE(b.isReady()) << "callers asking during pass 1 wait for a pass that started after them";

    // Asking during the trailing pass books another one.
    auto d = ask(&flight);
    // Ends pass 2, which answers b and c with 2. The call in d came while pass 2 was running, so
    // it gets pass 3.
    passes.finishOldest();
    ASSERT_TRUE(waitUntil([&] { return b.isReady() && c.isReady(); }));
    EXPECT_EQ(QCoro::waitFor(b), 2);
    EXPECT_EQ(QCoro::waitFor(c), 2);
    EXPECT_EQ(passes.started, 3);

    passes.finishOldest();
    ASSERT_TRUE(waitUntil([&] { return d.isReady(); }));
    EXPECT_EQ(QCoro::waitFor(d), 3);
    EXPECT_FALSE(flight.isRunning());
    EXPECT_EQ(passes.maxConcurrent, 1);

    // Idle again: the next call starts a pass at once.
    auto e = ask(&flight);
    EXPECT_EQ(passes.started, 4);
    passes.finishOldest();
    ASSERT_TRUE(waitUntil([&] { return e.isReady(); }));
    EXPECT_EQ(QCoro::waitFor(e), 4);
}

TEST(SingleFlight, CallersOnManyThreadsAlwaysGetAPassThatStartedAfterTheirRequest)
{
    std::atomic<int> started { 0 };
    std::atomic<int> concurrent { 0 };
    std::atomic<bool> overlapped { false };
    SingleFlight<int> flight([&]() -> QCoro::Task<int> {
        // Numbering begins at 1, so a pass number equals the value of started right after that
        // pass began.
        const int number = started.fetch_add(1) + 1;
        if (concurrent.fetch_add(1) != 0)
            overlapped = true;
        // Real work on a pool thread, so passes take time and callers pile up.
        auto work = [] { std::this_thread::yield(); };
        co_await runBlocking(work);
        concurrent.fetch_sub(1);
        co_return number;
    });

    constexpr int kThreads = 3;
    constexpr int kCallsPerThread = 40;
    std::atomic<int> answered { 0 };
    std::atomic<int> stale { 0 };
    auto caller = [](SingleFlight<int>* f, std::atomic<int>* begun, std::atomic<int>* done,
                      std::atomic<int>* staleCount) -> QCoro::Task<> {
        for (int i = 0; i < kCallsPerThread; ++i) {
            // Read before the request. If 5 passes have begun by then, a result of 5 or less comes
            // from a pass older than the request and counts as stale; 6 or more is right.
            const int startedBefore = begun->load();
            const int result = co_await f->run();
            if (result <= startedBefore)
                staleCount->fetch_add(1);
            done->fetch_add(1);
        }
    };

    std::vector<std::unique_ptr<SerialExecutor>> executors;
    for (int t = 0; t < kThreads; ++t) {
        executors.push_back(std::make_unique<SerialExecutor>(QStringLiteral("Velmora.TestCaller")));
        SerialExecutor* exec = executors.back().get();
        exec->post([&, exec] { (void)caller(&flight, &started, &answered, &stale); });
    }
    auto mainCaller = caller(&flight, &started, &answered, &stale);

    ASSERT_TRUE(waitUntil([&] { return answered.load() == (kThreads + 1) * kCallsPerThread; }));
    EXPECT_EQ(stale.load(), 0);
    EXPECT_FALSE(overlapped.load());
    // The passes refer to locals of this test, so the flight should be idle before they go out of
    // scope.
    waitUntil([&] { return !flight.isRunning(); });
}

TEST(SingleFlight, VoidPassesCoalesceToo)
{
    int passes = 0;
    OneShot<int> gate;
    SingleFlight<void> flight([&]() -> QCoro::Task<> {
        ++passes;
        co_await gate.wait();
    });
    auto first = [](SingleFlight<void>* f) -> QCoro::Task<> { co_await f->run(); }(&flight);
    auto second = [](SingleFlight<void>* f) -> QCoro::Task<> { co_await f->run(); }(&flight);
    gate.fulfil(0);
    ASSERT_TRUE(waitUntil([&] { return first.isReady() && second.isReady(); }));
    // The second call came during the first pass and needs a pass of its own. The gate is already
    // fulfilled when that one starts, so its wait passes without another fulfil.
    EXPECT_EQ(passes, 2);
}
