#include "VelmoraPlatform/process/ProcessorShare.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// Two readings of /proc/stat: processor 0 idle throughout, 1 busy throughout,
// 2 waiting on the disk half the time and busy the rest, 3 idle a quarter.
const QByteArray kBefore = "cpu  400 0 0 400 0 0 0 0 0 0\n"
                           "cpu0 0 0 0 100 0 0 0 0 0 0\n"
                           "cpu1 100 0 0 0 0 0 0 0 0 0\n"
                           "cpu2 50 0 0 0 50 0 0 0 0 0\n"
                           "cpu3 50 10 20 20 0 0 0 0 0 0\n"
                           "intr 12345 0 0\n"
                           "procs_running 3\n";
const QByteArray kAfter = "cpu  800 0 0 800 0 0 0 0 0 0\n"
                          "cpu0 0 0 0 200 0 0 0 0 0 0\n"
                          "cpu1 200 0 0 0 0 0 0 0 0 0\n"
                          "cpu2 100 0 0 0 100 0 0 0 0 0\n"
                          "cpu3 80 20 30 45 0 25 0 0 0 0\n"
                          "intr 23456 0 0\n"
                          "procs_running 5\n";

TEST(ProcessorShareTest, CountsEachAllowedProcessorsIdleShareBetweenTwoReadings)
{
    struct Case {
        const char* name;
        QByteArray before;
        QByteArray after;
        QList<int> allowed;
        int processors;
        double idle;
    };
    const Case cases[] = {
        { "every processor", kBefore, kAfter, {}, 4, 1.0 + 0.0 + 0.5 + 0.25 },
        { "the affinity's share only", kBefore, kAfter, { 1, 2 }, 2, 0.5 },
        { "an allowed processor the kernel does not list is left out", kBefore, kAfter, { 0, 7 }, 1, 1.0 },
        { "no time passed: idle", kBefore, kBefore, { 0, 1 }, 2, 2.0 },
        { "no readable stat: every allowed processor idle", {}, {}, { 0, 1, 2 }, 3, 3.0 },
        { "nothing at all", {}, {}, {}, 1, 1.0 },
    };
    for (const Case& c : cases) {
        const ProcessorShare::Sample sample = ProcessorShare::between(c.before, c.after, c.allowed);
        EXPECT_EQ(sample.allowedProcessors, c.processors) << c.name;
        EXPECT_DOUBLE_EQ(sample.idleProcessors, c.idle) << c.name;
    }
}

} // namespace
} // namespace velmora
