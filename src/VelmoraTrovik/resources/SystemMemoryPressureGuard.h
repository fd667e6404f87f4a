#pragma once

#include "VelmoraBase/core/Clock.h"

#include <QObject>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace velmora {

// Passes the system's memory-pressure readings on as signals. They are
// emitted on the reporting thread, never under the guard's mutex: receivers
// connect with Qt::DirectConnection and must not assume the main thread.
//
// With a pressure source, start() polls it once a second on the thread that
// called start() (which must run an event loop; stop() belongs on the same
// thread) and reports a reading only when the level changes. The source is
// given the level in force, so it can hold a level until the pressure has
// clearly fallen below the level's threshold again. A critical episode starts
// with the first critical report; emergencyReported fires once, 30 s later on the
// monotonic clock, if no warning or normal report has ended the episode.
class SystemMemoryPressureGuard : public QObject {
    Q_OBJECT
public:
    enum class Level { normal, warning, critical };
    // One reading of the system's memory pressure, given the level in force;
    // none when it cannot be read (the level in force then stays).
    using PressureSource = std::function<std::optional<Level>(Level current)>;

    SystemMemoryPressureGuard() = default;
    SystemMemoryPressureGuard(Clock& clock, PressureSource source);
    ~SystemMemoryPressureGuard() override;

    // Starts listening; a second call does nothing. Never fails.
    virtual void start();
    // Forgets the level and any episode; afterwards no signal fires.
    virtual void stop();
    bool isStarted() const;
    Level currentPressure() const;

    // One reading: warning and critical are reported (every time, also when
    // repeated); a critical reading outside an episode starts one,
    // and with a clock arms its emergency; warning and normal end it.
    // Ignored unless started. Any thread.
    void report(Level level);

    // The kernel's pressure stall information (/proc/pressure/memory) where
    // present, else the share of available memory in /proc/meminfo.
    static std::optional<Level> readSystemPressure(Level current);
    // Classifies the text of /proc/pressure/memory.
    static std::optional<Level> levelFromPressureStall(const QByteArray& text, Level current = Level::normal);
    // Classifies the text of /proc/meminfo.
    static std::optional<Level> levelFromMemInfo(const QByteArray& text, Level current = Level::normal);

    static constexpr Clock::Duration kPollInterval = std::chrono::seconds(1);
    static constexpr Clock::Duration kEmergencyAfter = std::chrono::seconds(30);

Q_SIGNALS:
    void warningReported();
    void criticalReported();
    void emergencyReported();

private:
    void poll();
    void schedulePoll();
    void emergencyDue(quint64 episode);

    mutable std::mutex m_mutex;
    bool m_started = false;
    Level m_current = Level::normal;
    // Counts critical episodes; a due emergency of an ended episode is void.
    quint64 m_episode = 0;
    bool m_inEpisode = false;
    std::optional<Clock::CallId> m_emergencyCall;

    Clock* m_clock = nullptr;
    PressureSource m_source;
    std::unique_ptr<QObject> m_context;
};

} // namespace velmora
