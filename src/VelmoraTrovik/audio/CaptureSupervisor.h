#pragma once

#include "VelmoraBase/concurrency/OneShot.h"
#include "VelmoraBase/concurrency/TaskHandle.h"
#include "VelmoraBase/concurrency/TaskKeeper.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraTrovik/audio/StartFailureCategory.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class AppSettings;
class CapturePipeline;
class CaptureSupervisionTarget;
class DeviceAvailabilityMonitor;
class SessionManagerProtocol;
class SystemMemoryPressureGuard;
class VoiceActivityDetectorProtocol;
enum class VADState;

// Watches over one microphone capture at a time for its owner: the silence
// auto-stop and the live session's silence and periodic rebuilds, the
// elapsed-time ticks and the maximum recording duration, the wait for a
// usable microphone, restarts after an audio route change, and the stop
// under critical memory pressure. What it finds goes to the owner through
// its CaptureSupervisionTarget.
//
// Main thread only. Callbacks from the capture, device and memory threads
// hop to the main thread and drop out once this object is gone.
class CaptureSupervisor : public QObject {
public:
    // Fixed for the supervisor's life.
    struct Settings {
        // Silence that forces a rebuild of the live session, and how often
        // a pause is checked against it.
        double silenceForceRebuildThreshold = 8.0;
        double silenceMonitorPollInterval = 0.5;
        // The longest recording; it stops there with a message. Infinite
        // for a capture without a limit.
        double maxRecordingDuration = 900.0;
        // Whether a pause as long as the configured silence timeout stops
        // the capture.
        bool silenceAutoStop = true;
        // One budget for every wait for a microphone of one start.
        double deviceWaitTimeoutSeconds = 30.0;
    };
    // A new watch over the sound server's inputs for each wait.
    using DeviceMonitorFactory = std::function<std::unique_ptr<DeviceAvailabilityMonitor>()>;

    // `target`, `settings`, `clock` and `memoryPressureGuard` must outlive
    // this object. `sessionManager` is the live preview's session, none for a
    // capture without one (no detector, no rebuilds); without
    // `deviceMonitors` no wait for a microphone is possible and every wait
    // fails at once.
    CaptureSupervisor(CaptureSupervisionTarget& target, std::shared_ptr<SessionManagerProtocol> sessionManager,
        const AppSettings& settings, Clock& clock, SystemMemoryPressureGuard& memoryPressureGuard,
        DeviceMonitorFactory deviceMonitors, Settings supervision, QObject* parent = nullptr);
    ~CaptureSupervisor() override;

    CaptureSupervisor(const CaptureSupervisor&) = delete;
    CaptureSupervisor& operator=(const CaptureSupervisor&) = delete;

    // ---- The capture's course

    // Reacts to the detector's changes: auto-stop, silence rebuild.
    void superviseVoiceActivity(const std::shared_ptr<VoiceActivityDetectorProtocol>& vad);
    // Restarts the pipeline's engine when the audio route changes.
    void superviseRouteChanges(CapturePipeline& pipeline);
    // The capture heard its first audio: the elapsed time starts, the wait
    // budget is spent, and a pause already under way arms the auto-stop.
    void captureReady();
    // The live session's periodic rebuild, while the live preview runs.
    void startPeriodicRebuild();
    void stopPeriodicRebuild();
    // Ends the elapsed-time ticks; the seconds since capture-ready, if any.
    std::optional<double> stopElapsedTime();
    void cancelAutoStop();

    // ---- Waiting for a microphone

    // Waits until a usable microphone is stable; false when the budget of
    // this start ran out or the wait was cancelled.
    QCoro::Task<bool> waitForDevice(StartFailureCategory category);
    // Ends a wait under way as failed, and stops its watch.
    void cancelDeviceWait();
    // A new start gets a fresh wait budget.
    void resetDeviceWaitBudget() { m_deviceWaitDeadline.reset(); }
    bool isWaitingForDevice() const { return m_isWaitingForDevice; }
    // Whether a wait is under way or has not yet resumed its waiter.
    bool hasDeviceWait() const { return m_isWaitingForDevice || m_deviceWaitContinuation.has_value(); }

    // ---- Read-only state

    bool hasElapsedTimeTimer() const { return m_elapsedTimeTimer != 0; }
    bool hasRebuildScheduleTimer() const { return m_rebuildScheduleTimer != 0; }
    bool hasAutoStopTask() const { return m_autoStopTask.has_value(); }

private:
    // ---- Voice activity
    void handleVADStateChange(VADState state, std::shared_ptr<VoiceActivityDetectorProtocol> vad);
    void scheduleAutoStop(double timeout, std::shared_ptr<VoiceActivityDetectorProtocol> vad);
    void scheduleSilenceForceRebuildMonitor(std::shared_ptr<VoiceActivityDetectorProtocol> vad);

    // ---- Timers
    void startElapsedTimeTimer();
    void invalidateElapsedTimeTimer();
    QCoro::Task<> elapsedTimeTick();
    QCoro::Task<> periodicRebuildTick(double interval);

    // ---- Reactions
    QCoro::Task<> handleAudioRouteChange();
    QCoro::Task<> handleSystemMemoryPressureEmergency();
    void finishDeviceWait(bool success, std::optional<quint64> expectedGeneration);
    // A callback for another thread: runs `reaction` as one of this
    // object's tasks on the main thread, unless the object is gone.
    std::function<void()> reactOnMainThread(QCoro::Task<> (CaptureSupervisor::*reaction)());
    bool isCapturing() const;
    // The silence timeout of the settings, none when the auto-stop is off.
    std::optional<double> configuredSilenceTimeout() const;

    CaptureSupervisionTarget& m_target;
    std::shared_ptr<SessionManagerProtocol> m_sessionManager;
    const AppSettings& m_appSettings;
    Clock& m_clock;
    DeviceMonitorFactory m_deviceMonitors;
    const Settings m_settings;

    Clock::CallId m_rebuildScheduleTimer = 0;
    Clock::CallId m_elapsedTimeTimer = 0;
    std::optional<TaskHandle> m_autoStopTask;
    std::optional<Clock::TimePoint> m_recordingStartedAt;
    // The repeating one-second ticks; dropping one ends its repetition.
    std::shared_ptr<std::function<void()>> m_elapsedTick;
    std::shared_ptr<std::function<void()>> m_rebuildTick;

    bool m_isWaitingForDevice = false;
    std::unique_ptr<DeviceAvailabilityMonitor> m_deviceWaitMonitor;
    std::optional<OneShot<bool>> m_deviceWaitContinuation;
    quint64 m_deviceWaitGeneration = 0;
    std::optional<Clock::TimePoint> m_deviceWaitDeadline;

    // Main-thread tasks the callbacks start; cancelled when this object goes.
    TaskKeeper m_tasks;
};

} // namespace velmora
