#pragma once

#include "VelmoraBase/core/Clock.h"

#include <QObject>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace velmora {

// Passes the system's memory-pressure reports to its callbacks. Callbacks are
// set before start() and are called on the reporting thread, never under the
// guard's mutex, without debouncing; callers must not assume the main thread.
//
// With a pressure source, start() polls it once a second on the thread that
// called start() and reports what it reads; onEmergency fires once when
// critical pressure has lasted 30 s without a break.
class SystemMemoryPressureGuard {
public:
    enum class Level { normal, warning, critical };
    // One reading of the system's memory pressure; none when it cannot be read.
    using PressureSource = std::function<std::optional<Level>()>;

    SystemMemoryPressureGuard() = default;
    SystemMemoryPressureGuard(Clock& clock, PressureSource source);
    virtual ~SystemMemoryPressureGuard();

    std::function<void()> onWarning;
    std::function<void()> onCritical;
    std::function<void()> onEmergency;

    // Starts listening; a second call does nothing. Never fails.
    virtual void start();
    // Afterwards no callback fires. Never fails.
    virtual void stop();
    bool isStarted() const;
    Level currentPressure() const;

    // One report from the pressure source: warning and critical reach their
    // callbacks; ignored unless started.
    void report(Level level);

    // The kernel's pressure stall information (/proc/pressure/memory) where
    // present, else the share of available memory in /proc/meminfo.
    static std::optional<Level> readSystemPressure();
    // Classifies the text of /proc/pressure/memory.
    static std::optional<Level> levelFromPressureStall(const QByteArray& text);
    // Classifies the text of /proc/meminfo.
    static std::optional<Level> levelFromMemInfo(const QByteArray& text);

    static constexpr Clock::Duration kPollInterval = std::chrono::seconds(1);
    static constexpr Clock::Duration kEmergencyAfter = std::chrono::seconds(30);

private:
    void poll();
    void schedulePoll();

    mutable std::mutex m_mutex;
    bool m_started = false;
    Level m_current = Level::normal;

    Clock* m_clock = nullptr;
    PressureSource m_source;
    std::unique_ptr<QObject> m_pollContext;
    std::optional<Clock::TimePoint> m_criticalSince;
    bool m_emergencyFired = false;
};

} // namespace velmora
