#include "EventPump.h"
#include "VelmoraBase/concurrency/OneShot.h"
#include "VelmoraBase/concurrency/SpawnTask.h"

#include <gtest/gtest.h>

#include <vector>

using namespace velmora;
using velmora::test::drainEvents;
using velmora::test::waitUntil;

// A cancel asks a work to stop; it does not take the work's turn away. Works
// that wait for the one started before them (the runs of a file import, a
// model that loads only once the previous one exited) keep that order for the
// one after them only by running, so a work cancelled before its first turn
// still starts and ends after what it waits for.
TEST(SpawnTask, AWorkCancelledBeforeItsFirstTurnStillRunsSoWhatWaitsForItKeepsItsOrder)
{
    OneShot<bool> gate;
    std::vector<int> order;
    const TaskHandle first = spawnTask([gate, &order](CancellationToken) -> QCoro::Task<> {
        (void)co_await gate.wait();
        order.push_back(1);
    });
    const TaskHandle second = spawnTask([first, &order](CancellationToken token) -> QCoro::Task<> {
        co_await first.finished();
        order.push_back(token.isCancelled() ? -2 : 2);
    });
    second.cancel();
    const TaskHandle third = spawnTask([second, &order](CancellationToken) -> QCoro::Task<> {
        co_await second.finished();
        order.push_back(3);
    });

    // Every one has had its first turn; only the gate holds them.
    ASSERT_TRUE(drainEvents());
    EXPECT_TRUE(order.empty());
    EXPECT_FALSE(second.isFinished());
    EXPECT_FALSE(third.isFinished());

    gate.fulfil(true);
    ASSERT_TRUE(waitUntil([&] { return third.isFinished(); }));
    EXPECT_EQ(order, (std::vector<int> { 1, -2, 3 }));
    EXPECT_TRUE(first.isFinished());
    EXPECT_TRUE(second.isFinished());
}
