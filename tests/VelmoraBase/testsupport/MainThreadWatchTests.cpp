#include "support/MainThreadWatch.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <thread>

using namespace velmora::test;
using namespace std::chrono_literals;

// A thread that waits (on a lock, a blocking read) stops its event loop as
// surely as one that works: the wall-clock gap shows it, the processor time
// does not.
TEST(MainThreadWatch, AWaitThatBlocksTheLoopShowsOnTheWallClockOnly)
{
    MainThreadWatch watch;
    expectNothingWithin(10);
    std::this_thread::sleep_for(60ms);
    EXPECT_GE(watch.longestWallGap(), 60ms);
    EXPECT_LT(watch.longestBlock(), 60ms);
}
