/*
 * Keeps a bounded run of per-segment timings and turns them into latency percentiles. Each started
 * segment adds one entry to m_segments, with the wall times that go to JSON, and one to
 * m_instants, with monotonic readings. The two lists are matched by position, so they must grow
 * and shrink together. Completion fills in the second half of both, and percentiles are computed
 * afresh from the completed pairs on request.
 */
#include "VelmoraTrovik/longsession/LongSessionMetrics.h"

#include "VelmoraBase/dates/EpochTime.h"
#include "VelmoraBase/json/JsonReader.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace velmora {

QJsonObject LongSessionSegmentMetric::toJson() const
{
    QJsonObject object {
        { QStringLiteral("index"), index },
        { QStringLiteral("audioReadyAt"), EpochTime::secondsSinceReferenceDate(audioReadyAt) },
        { QStringLiteral("status"), status },
    };
    if (textVisibleAt)
        object.insert(QStringLiteral("textVisibleAt"), EpochTime::secondsSinceReferenceDate(*textVisibleAt));
    return object;
}

std::optional<LongSessionSegmentMetric> LongSessionSegmentMetric::fromJson(const QJsonObject& object)
{
    const JsonReader reader(object);
    auto index = reader.required<int>(u"index");
    auto ready = reader.required<double>(u"audioReadyAt");
    auto visible = reader.optional<double>(u"textVisibleAt");
    auto status = reader.required<QString>(u"status");
    // The outer optional of `visible` tells whether the read succeeded, the inner one whether a
    // time was there; a segment without visible text still parses.
    if (!index || !ready || !visible || !status)
        return std::nullopt;
    const std::optional<QDateTime> readyAt = EpochTime::fromSecondsSinceReferenceDate(*ready);
    if (!readyAt)
        return std::nullopt;
    std::optional<QDateTime> visibleAt;
    if (*visible) {
        visibleAt = EpochTime::fromSecondsSinceReferenceDate(**visible);
        if (!visibleAt)
            return std::nullopt;
    }
    return LongSessionSegmentMetric { *index, *readyAt, visibleAt, *status };
}

LongSessionMetrics::LongSessionMetrics(Clock& clock, QObject* parent) : QObject(parent), m_clock(clock) { }

void LongSessionMetrics::started(int index, const QDateTime& at)
{
    m_segments.append(LongSessionSegmentMetric { index, at, std::nullopt, kStartedStatus });
    m_instants.push_back(Instants { m_clock.monotonicNow(), std::nullopt });
    // The oldest entries go first, from both lists in step, or later positions would pair the
    // wrong times.
    while (m_segments.size() > kCapacity) {
        m_segments.removeFirst();
        m_instants.pop_front();
    }
    Q_EMIT segmentsChanged();
}

void LongSessionMetrics::completed(int index, const QString& status, const QDateTime& at)
{
    const auto found = std::find_if(m_segments.begin(), m_segments.end(),
        [&](const LongSessionSegmentMetric& metric) { return metric.index == index; });
    // A segment already dropped for capacity, or never started, is ignored without a signal.
    if (found == m_segments.end())
        return;
    found->textVisibleAt = at;
    found->status = status;
    m_instants[size_t(found - m_segments.begin())].visible = m_clock.monotonicNow();
    Q_EMIT segmentsChanged();
}

QList<double> LongSessionMetrics::completedLatencies() const
{
    QList<double> latencies;
    for (qsizetype i = 0; i < m_segments.size(); ++i) {
        const Instants& instants = m_instants[size_t(i)];
        if (!m_segments[i].textVisibleAt || !instants.visible)
            continue;
        // Latency comes from the monotonic readings, so a change of the wall clock cannot distort
        // it.
        latencies.append(std::chrono::duration<double>(*instants.visible - instants.ready).count());
    }
    return latencies;
}

std::optional<double> LongSessionMetrics::percentile(double p) const
{
    QList<double> latencies = completedLatencies();
    if (latencies.isEmpty())
        return std::nullopt;
    std::sort(latencies.begin(), latencies.end());
    // NaN fails the comparison and counts as 0, like a negative p.
    const double fraction = p >= 0 ? std::min(p, 1.0) : 0.0;
    const qsizetype last = latencies.size() - 1;
    // Rounds down to a measured value, without interpolation: with five latencies and p = 0.9, 0.9
    // * 4 = 3.6 gives position 3, the fourth smallest.
    const qsizetype position = std::min(last, qsizetype(std::trunc(fraction * double(last))));
    return latencies[position];
}

} // namespace velmora
