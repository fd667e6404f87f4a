/*
 * Samples resident memory through a reader, maps each reading to a level, and signals a level when
 * it is first reached since the last normal reading. Starting arms a one-shot clock call and
 * samples at once; each call rearms itself and samples again until monitoring stops. The current
 * value, peak and history are updated before the level is dispatched, so a directly connected slot
 * sees the sample that caused its signal. The set of fired levels carries over between samples.
 */
#include "VelmoraTrovik/resources/MemoryMonitor.h"

#include "VelmoraBase/log/Trovlog.h"

#include <QFile>

#include <unistd.h>

namespace velmora {

QString toString(MemoryLevel level)
{
    switch (level) {
    case MemoryLevel::normal:
        return QStringLiteral("normal");
    case MemoryLevel::warning:
        return QStringLiteral("warning");
    case MemoryLevel::critical:
        return QStringLiteral("critical");
    case MemoryLevel::emergency:
        return QStringLiteral("emergency");
    }
    return QStringLiteral("normal");
}

// Compares against toString, so both directions share one spelling. The match is exact and
// case-sensitive, and a new level must also be added to this list to be parsed.
std::optional<MemoryLevel> memoryLevelFromString(const QString& raw)
{
    for (MemoryLevel level : {MemoryLevel::normal, MemoryLevel::warning, MemoryLevel::critical, MemoryLevel::emergency})
        if (toString(level) == raw)
            return level;
    return std::nullopt;
}

// An empty reader is replaced by readResidentBytes, so performSample can call m_reader without
// checking it.
MemoryMonitor::MemoryMonitor(MemoryThresholds thresholds, Clock& clock, ResidentReader reader, QObject* parent)
    : QObject(parent)
    , m_thresholds(thresholds)
    , m_clock(clock)
    , m_reader(reader ? std::move(reader) : ResidentReader(&MemoryMonitor::readResidentBytes))
{
}

MemoryMonitor::~MemoryMonitor()
{
    stopMonitoring();
}

std::optional<quint64> MemoryMonitor::readResidentBytes()
{
    // statm: size resident shared text lib data dt, in pages.
    QFile file(QStringLiteral("/proc/self/statm"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QList<QByteArray> fields = file.readAll().simplified().split(' ');
    if (fields.size() < 2)
        return std::nullopt;
    bool ok = false;
    // The second field is the resident page count. With 4096-byte pages, 51200 pages give
    // 209715200 bytes, or 200 MiB.
    const quint64 pages = fields[1].toULongLong(&ok);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (!ok || pageSize <= 0)
        return std::nullopt;
    return pages * static_cast<quint64>(pageSize);
}

void MemoryMonitor::startMonitoring()
{
    if (m_isMonitoring)
        return;
    m_isMonitoring = true;
    // A new period reports levels afresh and begins an empty history, while the peak carries over.
    m_firedLevels.clear();
    m_history.clear();
    // Arming comes before sampling because a slot run by the sample may call stopMonitoring, which
    // can then cancel the call already pending.
    scheduleNextSample();
    performSample();
    TROVLOG_INFO(Trovlog::memory, "Memory monitoring started (interval=%fs)", m_thresholds.samplingInterval);
}

void MemoryMonitor::stopMonitoring()
{
    if (!m_isMonitoring)
        return;
    m_isMonitoring = false;
    if (m_samplingTimer != 0) {
        m_clock.cancel(m_samplingTimer);
        m_samplingTimer = 0;
    }
    TROVLOG_INFO(Trovlog::memory, "Memory monitoring stopped. Peak usage: %llu MB", m_peakMemoryUsage >> 20);
}

void MemoryMonitor::scheduleNextSample()
{
    // The floor of 1 ms keeps a zero or negative interval from rearming the clock with no delay.
    const auto interval = std::chrono::duration_cast<Clock::Duration>(
        std::chrono::duration<double>(std::max(m_thresholds.samplingInterval, 0.001)));
    m_samplingTimer = m_clock.callAfter(interval, this, [this] {
        // This call has fired, so its id is spent. Zero means nothing is pending and keeps
        // stopMonitoring from cancelling it.
        m_samplingTimer = 0;
        if (!m_isMonitoring)
            return;
        scheduleNextSample();
        performSample();
    });
}

void MemoryMonitor::performSample()
{
    const std::optional<quint64> reading = m_reader();
    if (!reading)
        TROVLOG_ERROR(Trovlog::memory, "resident memory read failed; counting it as 0");
    const quint64 r = reading.value_or(0);
    m_currentMemoryUsage = r;
    m_peakMemoryUsage = std::max(m_peakMemoryUsage, r);
    // The oldest entries go first. At 360 samples and a 10 s interval, the history spans about an
    // hour.
    m_history.push_back({m_clock.wallNow(), r});
    if (m_history.size() > kMaxHistorySamples)
        m_history.erase(m_history.begin(), m_history.begin() + (m_history.size() - kMaxHistorySamples));

    MemoryLevel level = MemoryLevel::normal;
    // Emergency needs a reading strictly above its threshold, while the lower levels include
    // theirs. With the startup values, exactly 367001600 bytes is still critical and one byte more
    // is emergency.
    if (r > m_thresholds.emergencyBytes)
        level = MemoryLevel::emergency;
    else if (r >= m_thresholds.criticalBytes)
        level = MemoryLevel::critical;
    else if (r >= m_thresholds.warningBytes)
        level = MemoryLevel::warning;
    dispatchCallbacks(level);
}

void MemoryMonitor::dispatchCallbacks(MemoryLevel level)
{
    const quint64 mb = m_currentMemoryUsage >> 20;
    // A jump past several levels fires the lower callbacks first, silently.
    auto fireSilently = [this](MemoryLevel lower, void (MemoryMonitor::*signal)()) {
        // Only the log line is left out; the signal is still emitted, and the insert makes sure it
        // goes out once.
        if (m_firedLevels.insert(lower).second)
            (this->*signal)();
    };
    switch (level) {
    case MemoryLevel::normal:
        // Only a normal reading rearms the signals. Going critical, warning, critical emits
        // nothing the second time, while critical, normal, critical emits both warning and
        // critical again.
        m_firedLevels.clear();
        TROVLOG_DEBUG(Trovlog::memory, "Memory normal (%llu MB)", mb);
        return;
    case MemoryLevel::warning:
        if (!m_firedLevels.insert(MemoryLevel::warning).second)
            return;
        TROVLOG_ERROR(Trovlog::memory, "Memory WARNING reached (%llu MB)", mb);
        Q_EMIT warningReached();
        return;
    case MemoryLevel::critical:
        fireSilently(MemoryLevel::warning, &MemoryMonitor::warningReached);
        if (!m_firedLevels.insert(MemoryLevel::critical).second)
            return;
        TROVLOG_ERROR(Trovlog::memory, "Memory CRITICAL reached (%llu MB)", mb);
        Q_EMIT criticalReached();
        return;
    case MemoryLevel::emergency:
        fireSilently(MemoryLevel::warning, &MemoryMonitor::warningReached);
        fireSilently(MemoryLevel::critical, &MemoryMonitor::criticalReached);
        if (!m_firedLevels.insert(MemoryLevel::emergency).second)
            return;
        TROVLOG_ERROR(Trovlog::memory, "Memory RSS emergency (diagnostic only): %llu MB", mb);
        Q_EMIT emergencyReached();
        return;
    }
}

} // namespace velmora
