#pragma once

#include "VelmoraBase/core/Clock.h"

#include <QDateTime>
#include <QObject>

#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace velmora {

enum class MemoryLevel { normal, warning, critical, emergency };

QString toString(MemoryLevel level);
std::optional<MemoryLevel> memoryLevelFromString(const QString& raw);

struct MemoryThresholds {
    quint64 warningBytes = 0;
    quint64 criticalBytes = 0;
    quint64 emergencyBytes = 0;
    double samplingInterval = 10; // seconds

    bool operator==(const MemoryThresholds&) const = default;

    // 200 MiB, 250 MiB, above 350 MiB, every 10 s.
    static MemoryThresholds startup() { return {209715200, 262144000, 367001600, 10}; }
};

struct MemorySample {
    QDateTime timestamp;
    quint64 residentBytes = 0;

    bool operator==(const MemorySample&) const = default;
};

// Samples the process's own resident memory while a dictation records and
// reports each level once per rise. A diagnostic: reacting to memory pressure
// is the system memory-pressure guard's job. Main thread only.
class MemoryMonitor : public QObject {
    Q_OBJECT
public:
    // Answers the resident size in bytes, or none when it cannot be read.
    using ResidentReader = std::function<std::optional<quint64>()>;

    MemoryMonitor(MemoryThresholds thresholds, Clock& clock, ResidentReader reader = {}, QObject* parent = nullptr);
    ~MemoryMonitor() override;

    void startMonitoring();
    void stopMonitoring();

    quint64 currentMemoryUsage() const { return m_currentMemoryUsage; }
    // Never reset, not even by a new monitoring period.
    quint64 peakMemoryUsage() const { return m_peakMemoryUsage; }
    const std::vector<MemorySample>& history() const { return m_history; }
    bool isMonitoring() const { return m_isMonitoring; }
    const MemoryThresholds& thresholds() const { return m_thresholds; }

    // The resident set of this process from /proc/self/statm.
    static std::optional<quint64> readResidentBytes();

    static constexpr size_t kMaxHistorySamples = 360;

Q_SIGNALS:
    // Each once per rise; a jump past several levels emits the lower ones first.
    void warningReached();
    void criticalReached();
    void emergencyReached();

private:
    void performSample();
    void scheduleNextSample();
    void dispatchCallbacks(MemoryLevel level);

    quint64 m_currentMemoryUsage = 0;
    quint64 m_peakMemoryUsage = 0;
    MemoryThresholds m_thresholds;
    Clock& m_clock;
    ResidentReader m_reader;
    Clock::CallId m_samplingTimer = 0;
    std::vector<MemorySample> m_history;
    std::set<MemoryLevel> m_firedLevels;
    bool m_isMonitoring = false;
};

} // namespace velmora
