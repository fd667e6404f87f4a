// A helper's threads follow the processors other work leaves free.

#include "VelmoraBase/process/FreeProcessors.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include <sched.h>

using namespace velmora;

namespace {

// A cut-down /proc/stat with %1 in place of the runnable count. The processes and procs_blocked
// lines have similar names, so a loose match would pick up a wrong figure.
const QByteArray kStat = QByteArrayLiteral("cpu  1 2 3 4 5 6 7 0 0 0\n"
                                           "cpu0 1 2 3 4 5 6 7 0 0 0\n"
                                           "intr 12 0 0\n"
                                           "ctxt 99\n"
                                           "btime 1700000000\n"
                                           "processes 4242\n"
                                           "procs_running %1\n"
                                           "procs_blocked 0\n"
                                           "softirq 1 2 3\n");

QByteArray statWith(int running)
{
    return QByteArray(kStat).replace("%1", QByteArray::number(running));
}

} // namespace

// The runnable count includes the reader itself, so one is taken off before the rest is subtracted
// from the processors. Three running on four processors are two others, which leaves 2 threads;
// seventeen on sixteen leave none, which is raised to 1; five on sixteen leave 12, just within
// that case's bound.
TEST(FreeProcessors, ThreadsAreTheProcessorsNoOtherWorkHoldsWithinTheirBounds)
{
    struct Case {
        const char* name;
        int processors;
        QByteArray stat;
        int most;
        int threads;
    };
    const Case cases[] = {
        { "an idle machine: only the reader runs", 16, statWith(1), 4, 4 },
        { "two other programs on sixteen", 16, statWith(3), 4, 4 },
        { "a busy loop on every processor", 16, statWith(17), 4, 1 },
        { "more runnable work than processors", 2, statWith(9), 4, 1 },
        { "three of four taken", 4, statWith(4), 4, 1 },
        { "two of four taken", 4, statWith(3), 4, 2 },
        { "never more than the machine has", 2, statWith(1), 4, 2 },
        { "one processor", 1, statWith(1), 4, 1 },
        { "nothing readable counts every processor free", 8, QByteArray(), 4, 4 },
        { "a figure that is no number", 8, QByteArrayLiteral("procs_running x\n"), 4, 4 },
        { "the figure on the last line without its newline", 8, QByteArrayLiteral("ctxt 1\nprocs_running 8"), 4, 1 },
        { "a larger bound", 16, statWith(5), 12, 12 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(FreeProcessors::threadsFrom(c.processors, c.stat, c.most), c.threads) << c.name;
    // This is the plain count with the reader still in it. A missing line gives nullopt, which
    // stays distinct from a count of 0.
    EXPECT_EQ(FreeProcessors::runnableIn(statWith(7)), 7);
    EXPECT_EQ(FreeProcessors::runnableIn(QByteArrayLiteral("procs_blocked 3\n")), std::nullopt);
}

TEST(FreeProcessors, ABusyLoopOnEveryProcessorLeavesTheHelperOneThread)
{
    // The affinity mask holds the processors this process may run on, which can be fewer than the
    // machine has.
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(::sched_getaffinity(0, sizeof(set), &set), 0);
    const int processors = CPU_COUNT(&set);

    std::atomic<bool> stop { false };
    std::atomic<int> spinning { 0 };
    std::vector<std::thread> loops;
    for (int i = 0; i < processors; ++i) {
        loops.emplace_back([&] {
            spinning.fetch_add(1);
            while (!stop.load(std::memory_order_relaxed)) {
            }
        });
    }
    // Measuring before every loop has started would still find processors free.
    while (spinning.load() < processors)
        std::this_thread::yield();
    const int threads = FreeProcessors::threadsForHelper(4);
    // Set after the measurement, which needs the loops spinning, and before the joins, which would
    // otherwise never return.
    stop = true;
    for (std::thread& loop : loops)
        loop.join();
    EXPECT_EQ(threads, 1);
}
