// The allocator's arena cap and thresholds, in a forked child so the arenas
// counted are those of threads started after it, and the thresholds those it
// set.

#include "VelmoraBase/process/AllocatorArenas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace velmora {
namespace {

// Tells the compiler that `block` and what it holds are read, so that the
// allocations and writes of a case stay at every optimisation level: an
// optimiser may otherwise drop a malloc, memset and free of a block nothing
// reads.
void keepObservable(void* block)
{
    asm volatile("" : : "r"(block) : "memory");
}

// Eight threads allocating at once, each holding its blocks until every one
// has allocated: without a cap each would take an arena of its own.
int arenasAfterEightThreads()
{
    std::barrier<> allocated(8);
    std::vector<std::thread> threads;
    for (int n = 0; n < 8; ++n) {
        threads.emplace_back([&allocated] {
            std::vector<void*> blocks;
            for (int i = 0; i < 2000; ++i) {
                blocks.push_back(std::malloc(64 + i % 200));
                keepObservable(blocks.back());
            }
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

// The anonymous memory resident in this process, in KiB.
long residentAnonymousKb()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("RssAnon:", 0) == 0)
            return std::stol(line.substr(8));
    return -1;
}

// A worker frees one big buffer, then 12 MiB in blocks of 512 KiB: the
// child exits 0 when what they freed went back to the system, 1 when the
// allocator kept it resident.
int keptAfterABigBufferInChild(bool fixed)
{
    const pid_t child = ::fork();
    if (child == 0) {
        if (fixed && !AllocatorArenas::fixThresholds())
            ::_exit(90);
        long kept = -1;
        std::thread worker([&kept] {
            void* big = std::malloc(8 << 20);
            std::memset(big, 1, 8 << 20);
            keepObservable(big);
            std::free(big);
            const long before = residentAnonymousKb();
            std::vector<void*> blocks;
            for (int i = 0; i < 24; ++i) {
                blocks.push_back(std::malloc(512 << 10));
                std::memset(blocks.back(), 1, 512 << 10);
                keepObservable(blocks.back());
            }
            for (void* block : blocks)
                std::free(block);
            kept = residentAnonymousKb() - before;
        });
        worker.join();
        if (kept < -4096)
            ::_exit(91);
        ::_exit(kept < 4096 ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

TEST(AllocatorArenas, FixedThresholdsGiveBackWhatAWorkerFreedAfterABigBuffer)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a sanitizer build does not allocate through glibc's arenas";
#endif
    EXPECT_EQ(keptAfterABigBufferInChild(true), 0) << "the freed blocks stayed resident";
    EXPECT_EQ(keptAfterABigBufferInChild(false), 1)
        << "without fixed thresholds the big buffer raises them and the freed blocks stay";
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
