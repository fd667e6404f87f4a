// How many threads a parallel run takes: never more than the processors the
// process may run on, which a share of the machine (a container, `taskset`)
// narrows below the machine's count.

#include "VelmoraBase/concurrency/ParallelIndices.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <sched.h>

namespace velmora {
namespace {

// Holds the calling thread to one processor while it lives.
class OneProcessor {
public:
    OneProcessor()
    {
        m_held = ::sched_getaffinity(0, sizeof m_before, &m_before) == 0;
        if (!m_held)
            return;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &m_before)) {
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(cpu, &one);
                m_held = ::sched_setaffinity(0, sizeof one, &one) == 0;
                return;
            }
        }
        m_held = false;
    }
    ~OneProcessor()
    {
        if (m_held)
            (void)::sched_setaffinity(0, sizeof m_before, &m_before);
    }
    bool held() const { return m_held; }
    int before() const { return CPU_COUNT(&m_before); }

private:
    cpu_set_t m_before {};
    bool m_held = false;
};

TEST(ParallelIndices, TheThreadsOfARunAreThoseOfTheProcessorsTheProcessMayUse)
{
    cpu_set_t allowed;
    ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
    EXPECT_EQ(ParallelIndices::processorCount(), CPU_COUNT(&allowed));
    {
        const OneProcessor share;
        ASSERT_TRUE(share.held());
        EXPECT_EQ(ParallelIndices::processorCount(), 1) << "of " << share.before() << " allowed before";
        EXPECT_EQ(ParallelIndices::threadCount(100), 1);
    }
    EXPECT_EQ(ParallelIndices::processorCount(), CPU_COUNT(&allowed));
    EXPECT_EQ(ParallelIndices::threadCount(100, 2), std::min(2, CPU_COUNT(&allowed)));
    EXPECT_EQ(ParallelIndices::threadCount(0), 1) << "a run of nothing still has its calling thread";
}

} // namespace
} // namespace velmora
