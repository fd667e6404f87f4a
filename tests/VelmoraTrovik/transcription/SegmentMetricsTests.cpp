/*
 * Tests the log of segment latencies: a segment is started with the date its audio was ready and
 * completed with a status and the date its text appeared. Dates come from the caller, while
 * latencies are measured on the clock handed to the metrics, here a fake one that moves when told.
 * From the completed latencies the log derives percentiles, and its entries can be turned into
 * JSON and back.
 */
#include "VelmoraTrovik/longsession/LongSessionMetrics.h"
#include "support/FakeClock.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>

namespace velmora::test {
namespace {

using namespace std::chrono_literals;

class SegmentMetricsTest : public ::testing::Test {
protected:
    QDateTime wall() const { return m_clock.wallNow(); }
    // Starts segment `index` and completes it `latency` later.
    void measure(int index, std::chrono::milliseconds latency)
    {
        m_metrics.started(index, wall());
        m_clock.advance(latency);
        m_metrics.completed(index, QStringLiteral("completed"), wall());
    }

    // Must stay above m_metrics, which is constructed from it.
    FakeClock m_clock;
    LongSessionMetrics m_metrics { m_clock };
};

TEST_F(SegmentMetricsTest, ASegmentIsStartedAndThenCompletedWithItsDatesAndStatus)
{
    QSignalSpy changes(&m_metrics, &LongSessionMetrics::segmentsChanged);
    const QDateTime ready = wall();
    m_metrics.started(4, ready);
    ASSERT_EQ(m_metrics.segments().size(), 1);
    EXPECT_EQ(m_metrics.segments()[0],
        (LongSessionSegmentMetric { 4, ready, std::nullopt, QStringLiteral("started") }));
    EXPECT_TRUE(m_metrics.completedLatencies().isEmpty());

    m_clock.advance(1500ms);
    m_metrics.completed(4, QStringLiteral("unresolvedLanguage"), wall());
    EXPECT_EQ(m_metrics.segments()[0],
        (LongSessionSegmentMetric { 4, ready, ready.addMSecs(1500), QStringLiteral("unresolvedLanguage") }));
    // The latency is in seconds, and a status other than "completed" still yields one.
    EXPECT_EQ(m_metrics.completedLatencies(), QList<double> { 1.5 });
    EXPECT_EQ(changes.size(), 2);
    // The list must also be readable through the Qt property, by name and as the same type.
    EXPECT_EQ(m_metrics.property("segments").value<QList<LongSessionSegmentMetric>>(), m_metrics.segments());
}

TEST_F(SegmentMetricsTest, CompletionsOfUnknownOrRepeatedIndicesTouchOnlyTheOldestMatch)
{
    m_metrics.started(1, wall());
    m_metrics.started(1, wall().addSecs(1));
    QSignalSpy changes(&m_metrics, &LongSessionMetrics::segmentsChanged);

    // No segment 7 was started, so nothing changes and no signal is sent.
    m_metrics.completed(7, QStringLiteral("completed"), wall());
    EXPECT_EQ(changes.size(), 0);
    EXPECT_FALSE(m_metrics.segments()[0].textVisibleAt || m_metrics.segments()[1].textVisibleAt);

    m_clock.advance(2s);
    // Both entries have index 1; the one started first is completed, 2 s after its start.
    m_metrics.completed(1, QStringLiteral("failed"), wall());
    EXPECT_EQ(m_metrics.segments()[0].status, QStringLiteral("failed"));
    EXPECT_EQ(m_metrics.segments()[1].status, QStringLiteral("started"));
    // The one still in flight does not count.
    EXPECT_EQ(m_metrics.completedLatencies(), QList<double> { 2.0 });
}

TEST_F(SegmentMetricsTest, OnlyTheNewest256SegmentsAreKept)
{
    // Indices 0 to 256 are one more than the log holds, so the oldest, 0, falls out.
    for (int i = 0; i < 257; ++i)
        m_metrics.started(i, wall());
    ASSERT_EQ(m_metrics.segments().size(), 256);
    EXPECT_EQ(m_metrics.segments().first().index, 1);
    EXPECT_EQ(m_metrics.segments().last().index, 256);

    // A dropped segment can no longer be completed; a kept one still can.
    m_metrics.completed(0, QStringLiteral("completed"), wall());
    m_clock.advance(250ms);
    m_metrics.completed(1, QStringLiteral("completed"), wall());
    EXPECT_EQ(m_metrics.completedLatencies(), QList<double> { 0.25 });
}

TEST_F(SegmentMetricsTest, PercentilesTakeTheTruncatedPositionWithoutInterpolation)
{
    EXPECT_EQ(m_metrics.percentile(0.95), std::nullopt);
    measure(0, 1000ms);
    EXPECT_EQ(m_metrics.percentile(0.95), 1.0);
    // Completed out of order: the percentile sorts.
    measure(1, 4000ms);
    measure(2, 2000ms);
    measure(3, 3000ms);
    EXPECT_EQ(m_metrics.percentile(0.95), 3.0); // position ⌊0.95 × 3⌋ = 2
    // Sorted, the latencies are 1, 2, 3 and 4 s; 1.0 × 3 gives position 3, the last.
    EXPECT_EQ(m_metrics.percentile(1.0), 4.0);
    EXPECT_EQ(m_metrics.percentile(0.0), 1.0);
    // Fractions outside 0…1 are taken at the nearer end.
    EXPECT_EQ(m_metrics.percentile(1.5), 4.0);
    EXPECT_EQ(m_metrics.percentile(-1.0), 1.0);
}

TEST_F(SegmentMetricsTest, AWallClockChangeMidSegmentChangesNoLatency)
{
    m_metrics.started(0, wall());
    m_clock.advance(800ms);
    // The wall clock is set back an hour while the segment is recognised.
    m_clock.setWallNow(wall().addSecs(-3600));
    // Taken from the dates, this latency would be 0.8 - 3600 = -3599.2 s.
    m_metrics.completed(0, QStringLiteral("completed"), wall());
    m_metrics.started(1, wall());
    m_clock.setWallNow(wall().addDays(2));
    m_clock.advance(300ms);
    m_metrics.completed(1, QStringLiteral("completed"), wall());

    EXPECT_EQ(m_metrics.completedLatencies(), (QList<double> { 0.8, 0.3 }));
    // Of 0.3 and 0.8 the position is ⌊0.95 × 1⌋ = 0, hence the smaller.
    EXPECT_EQ(m_metrics.percentile(0.95), 0.3);
    // The dates themselves are kept as given.
    EXPECT_LT(*m_metrics.segments()[0].textVisibleAt, m_metrics.segments()[0].audioReadyAt);
}

TEST(SegmentMetric, JsonKeysAreTheFieldNamesAndAnAbsentVisibleDateIsLeftOut)
{
    const QDateTime ready = QDateTime::fromString(QStringLiteral("2001-01-01T00:01:40Z"), Qt::ISODate);
    const LongSessionSegmentMetric inFlight { 3, ready, std::nullopt, QStringLiteral("started") };
    const QJsonObject json = inFlight.toJson();
    // Dates are written as seconds since 2001-01-01 UTC, so 00:01:40 becomes 100.
    EXPECT_EQ(json, (QJsonObject { { "index", 3 }, { "audioReadyAt", 100.0 }, { "status", "started" } }));
    EXPECT_EQ(LongSessionSegmentMetric::fromJson(json), inFlight);

    const LongSessionSegmentMetric done { 3, ready, ready.addMSecs(2500), QStringLiteral("completed") };
    // Milliseconds survive as a fraction: 100 + 2.5.
    EXPECT_EQ(done.toJson().value("textVisibleAt").toDouble(), 102.5);
    EXPECT_EQ(LongSessionSegmentMetric::fromJson(done.toJson()), done);
    // audioReadyAt is required: without it nothing is parsed, while a missing textVisibleAt was
    // accepted above.
    EXPECT_EQ(LongSessionSegmentMetric::fromJson(QJsonObject { { "index", 3 }, { "status", "started" } }),
        std::nullopt);
}

} // namespace
} // namespace velmora::test
