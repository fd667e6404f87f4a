// The allocator's arena cap, in a forked child so the arenas counted are
// those of threads started after it.

#include "VelmoraBase/process/AllocatorArenas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <cstdlib>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace velmora {
namespace {

// Eight threads allocating at once, each holding its blocks until every one
// has allocated: without a cap each would take an arena of its own.
int arenasAfterEightThreads()
{
    std::barrier<> allocated(8);
    std::vector<std::thread> threads;
    for (int n = 0; n < 8; ++n) {
        threads.emplace_back([&allocated] {
            std::vector<void*> blocks;
            for (int i = 0; i < 2000; ++i)
                blocks.push_back(std::malloc(64 + i % 200));
            allocated.arrive_and_wait();
            for (void* block : blocks)
                std::free(block);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    return AllocatorArenas::count();
}

// What the child found: its exit code, or -1 when it did not end normally.
int inChild(bool capped)
{
    const pid_t child = ::fork();
    if (child == 0) {
        const int before = AllocatorArenas::count();
        if (before < 1 || (capped && !AllocatorArenas::limit()))
            ::_exit(90);
        const int after = arenasAfterEightThreads();
        ::_exit(after <= std::max(before, AllocatorArenas::kLimit) ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

TEST(AllocatorArenas, CappedThreadsShareArenasThatUncappedOnesMultiply)
{
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's allocator takes malloc's place: there are no arenas to cap.
    GTEST_SKIP() << "a sanitizer build does not allocate through glibc's arenas";
#endif
    // A child starts with the parent's arenas, and threads take a free one
    // before they make one.
    if (AllocatorArenas::count() > AllocatorArenas::kLimit)
        GTEST_SKIP() << "threads of earlier tests in this process made arenas";
    EXPECT_EQ(inChild(true), 0) << "the capped child made more arenas than the cap";
    EXPECT_EQ(inChild(false), 1) << "eight threads without a cap make arenas of their own";
}

} // namespace
} // namespace velmora
