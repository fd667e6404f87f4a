#pragma once

#include <functional>
#include <mutex>

namespace velmora {

// Passes the system's memory-pressure reports to its callbacks. Callbacks are
// set before start() and are called on the reporting thread, never under the
// guard's mutex, without debouncing; callers must not assume the main thread.
class SystemMemoryPressureGuard {
public:
    enum class Level { normal, warning, critical };

    SystemMemoryPressureGuard() = default;
    virtual ~SystemMemoryPressureGuard() { stop(); }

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

private:
    mutable std::mutex m_mutex;
    bool m_started = false;
    Level m_current = Level::normal;
};

} // namespace velmora
