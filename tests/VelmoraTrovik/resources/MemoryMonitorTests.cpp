/*
 * Feeds a memory monitor with chosen readings on a fake clock and records which level signals it
 * emits, in order. The fixture's sample() sets the reading and lets one sampling period pass,
 * while startMonitoring() takes a first sample at once. Log capture checks the messages beside the
 * signals, and the last test reads the real process size.
 */
#include "VelmoraTrovik/resources/MemoryMonitor.h"

#include "support/FakeClock.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

constexpr quint64 MiB = 1024 * 1024;

struct MonitorFixture : ::testing::Test {
    test::FakeClock clock;
    quint64 reading = 0;
    std::vector<QString> fired;
    // Declared last, so the clock and reading it uses exist before it, and it is destroyed before
    // the members its slots write to.
    MemoryMonitor monitor { MemoryThresholds::startup(), clock, [this] { return std::optional<quint64>(reading); } };

    MonitorFixture()
    {
        QObject::connect(&monitor, &MemoryMonitor::warningReached, [this] { fired.push_back("warning"); });
        QObject::connect(&monitor, &MemoryMonitor::criticalReached, [this] { fired.push_back("critical"); });
        QObject::connect(
            &monitor, &MemoryMonitor::emergencyReached, [this] { fired.push_back("emergency"); });
    }
    // The reading must be set before the clock moves, because the sample is taken during the
    // advance; 10 s yields one sample.
    void sample(quint64 bytes)
    {
        reading = bytes;
        clock.advance(10s);
    }
};

} // namespace

TEST_F(MonitorFixture, EachLevelFiresOncePerRiseAndANormalSampleResets)
{
    test::LogCapture logs;
    reading = 0;
    monitor.startMonitoring();
    sample(210 * MiB);
    sample(260 * MiB);
    // Falling from critical to the warning level fires nothing; only the normal sample at 100 MiB
    // makes the warning ready to fire again.
    sample(240 * MiB);
    EXPECT_EQ(fired, (std::vector<QString> {"warning", "critical"}));
    sample(100 * MiB);
    sample(220 * MiB);
    EXPECT_EQ(fired, (std::vector<QString> {"warning", "critical", "warning"}));
    EXPECT_EQ(logs.count("Memory WARNING reached (210 MB)"), 1);
    EXPECT_EQ(logs.count("Memory WARNING reached (220 MB)"), 1);
    EXPECT_EQ(logs.count("Memory CRITICAL reached (260 MB)"), 1);
}

TEST_F(MonitorFixture, AJumpToEmergencyFiresTheLowerLevelsFirstWithOneLogLine)
{
    test::LogCapture logs;
    reading = 400 * MiB;
    monitor.startMonitoring();
    EXPECT_EQ(fired, (std::vector<QString> {"warning", "critical", "emergency"}));
    EXPECT_EQ(logs.count("Memory RSS emergency (diagnostic only): 400 MB"), 1);
    // The signals pass through the lower levels, but the log names only the level reached.
    EXPECT_EQ(logs.count("WARNING reached"), 0);
    EXPECT_EQ(logs.count("CRITICAL reached"), 0);
}

TEST_F(MonitorFixture, ThresholdBoundariesClassifyIntoTheirLevels)
{
    struct Case {
        quint64 bytes;
        std::vector<QString> expected;
    };
    const MemoryThresholds t = MemoryThresholds::startup();
    // Warning and critical include their own threshold, while emergency starts only above its own:
    // a reading equal to emergencyBytes is still critical.
    for (const Case& c : {Case {t.emergencyBytes, {"warning", "critical"}}, Case {t.criticalBytes, {"warning", "critical"}},
             Case {t.warningBytes, {"warning"}}, Case {t.warningBytes - 1, {}}}) {
        fired.clear();
        reading = c.bytes;
        // Each start samples at once and judges afresh, so the second critical row fires again
        // without a normal sample between.
        monitor.startMonitoring();
        monitor.stopMonitoring();
        EXPECT_EQ(fired, c.expected) << c.bytes;
    }
}

TEST_F(MonitorFixture, PeakSurvivesPeriodsAndHistoryKeepsTheNewest)
{
    reading = 300 * MiB;
    monitor.startMonitoring();
    monitor.stopMonitoring();
    reading = 1;
    monitor.startMonitoring();
    monitor.startMonitoring(); // a second start schedules nothing more
    for (int i = 0; i < 400; ++i)
        sample(quint64(i + 2));
    ASSERT_EQ(monitor.history().size(), MemoryMonitor::kMaxHistorySamples);
    // The readings run up to 401 and the newest 360 are kept, so the oldest left is 401 - 359 =
    // 42. The 300 MiB sample is long gone from the history, yet remains the peak.
    EXPECT_EQ(monitor.history().front().residentBytes, 401u - 359u);
    EXPECT_EQ(monitor.history().back().residentBytes, 401u);
    EXPECT_EQ(monitor.peakMemoryUsage(), 300 * MiB);

    test::LogCapture logs;
    monitor.stopMonitoring();
    monitor.stopMonitoring();
    EXPECT_EQ(logs.count("Memory monitoring stopped. Peak usage: 300 MB"), 1);
    const size_t before = monitor.history().size();
    // Time for six more samples, had the timer survived the stop.
    clock.advance(60s);
    EXPECT_EQ(monitor.history().size(), before);
}

TEST(MemoryMonitorTest, ReadsThisProcesssResidentSize)
{
    const std::optional<quint64> bytes = MemoryMonitor::readResidentBytes();
    ASSERT_TRUE(bytes.has_value());
    EXPECT_GT(*bytes, 1 * MiB);
}
