#pragma once

#include "VelmoraBase/core/Clock.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <deque>
#include <optional>

namespace velmora {

// How long one live segment took from audio ready to visible text.
struct LongSessionSegmentMetric {
    int index = 0;
    QDateTime audioReadyAt;
    std::optional<QDateTime> textVisibleAt; // none while in flight
    // "started" until completion, then the status the coordinator gives.
    QString status;

    bool operator==(const LongSessionSegmentMetric&) const = default;

    // Keys are the field names; dates are seconds since 2001-01-01 UTC;
    // "textVisibleAt" is left out while absent.
    QJsonObject toJson() const;
    static std::optional<LongSessionSegmentMetric> fromJson(const QJsonObject& object);
};

// The latencies of the recent live segments, for the whole process (the
// application builds one and hands it to the long-session coordinator). It
// keeps the 256 most recent segments, oldest first, and is never persisted.
// The dates are recorded as given; every latency is measured on the
// monotonic side of the clock at the two calls, so a change of the wall
// clock never makes one negative or huge. Main thread only.
class LongSessionMetrics final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<velmora::LongSessionSegmentMetric> segments READ segments NOTIFY segmentsChanged)

public:
    static constexpr qsizetype kCapacity = 256;
    static inline const QString kStartedStatus = QStringLiteral("started");

    explicit LongSessionMetrics(Clock& clock, QObject* parent = nullptr);

    // A segment's audio is ready for recognition.
    void started(int index, const QDateTime& at);
    // Its text became visible: completes the oldest kept metric of that
    // index; nothing when none is kept.
    void completed(int index, const QString& status, const QDateTime& at);

    const QList<LongSessionSegmentMetric>& segments() const { return m_segments; }
    // Seconds from audio ready to visible text of each completed metric, in
    // list order.
    QList<double> completedLatencies() const;
    // The latency at position ⌊p × (n − 1)⌋ of the n sorted latencies (p is
    // taken within 0…1); none before any completion.
    std::optional<double> percentile(double p) const;

Q_SIGNALS:
    void segmentsChanged();

private:
    struct Instants {
        Clock::TimePoint ready;
        std::optional<Clock::TimePoint> visible;
    };

    Clock& m_clock;
    QList<LongSessionSegmentMetric> m_segments;
    std::deque<Instants> m_instants; // beside m_segments, one for one
};

} // namespace velmora
