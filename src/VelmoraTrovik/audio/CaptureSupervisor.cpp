/*
 * Watches a running capture and stops, restarts or rebuilds it when silence, elapsed time, a route
 * change, memory pressure or a missing device calls for it. Signals from other threads are first
 * queued to this object's thread, where coroutines in m_tasks act on them through the target.
 * Because a coroutine may outlive the supervisor or the capture it began with, it checks a weak
 * self pointer, and often the capture's state or a generation number, after a wait. captureReady()
 * starts the elapsed-time clock that the duration limit depends on.
 */
#include "VelmoraTrovik/audio/CaptureSupervisor.h"

#include "VelmoraTrovik/audio/AudioTexts.h"

#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/concurrency/SleepFor.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/audio/CapturePipeline.h"
#include "VelmoraTrovik/audio/CaptureSupervisionTarget.h"
#include "VelmoraTrovik/audio/DeviceAvailabilityMonitor.h"
#include "VelmoraTrovik/audio/SessionManagerProtocol.h"
#include "VelmoraTrovik/audio/TrovikError.h"
#include "VelmoraTrovik/audio/VoiceActivityDetector.h"
#include "VelmoraTrovik/resources/SystemMemoryPressureGuard.h"
#include "VelmoraTrovik/settings/AppSettings.h"

#include <QPointer>

namespace velmora {

namespace {

// Negative values become zero, so -3 waits not at all and 1.5 waits one and a half seconds.
Clock::Duration seconds(double value)
{
    return std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(std::max(value, 0.0)));
}

} // namespace

CaptureSupervisor::CaptureSupervisor(CaptureSupervisionTarget& target,
    std::shared_ptr<SessionManagerProtocol> sessionManager, const AppSettings& settings, Clock& clock,
    SystemMemoryPressureGuard& memoryPressureGuard, DeviceMonitorFactory deviceMonitors, Settings supervision,
    QObject* parent)
    : QObject(parent)
    , m_target(target)
    , m_sessionManager(std::move(sessionManager))
    , m_appSettings(settings)
    , m_clock(clock)
    , m_deviceMonitors(std::move(deviceMonitors))
    , m_settings(supervision)
{
    // Reported on the guard's thread; the reaction runs on this one.
    connect(&memoryPressureGuard, &SystemMemoryPressureGuard::emergencyReported, this,
        reactOnMainThread(&CaptureSupervisor::handleSystemMemoryPressureEmergency), Qt::DirectConnection);
}

// The one-second ticks capture this object as a plain pointer, so their pending calls are
// cancelled here. A timer id of zero means that none is pending.
CaptureSupervisor::~CaptureSupervisor()
{
    // Timers and tasks that hold this object weakly end without effect.
    if (m_elapsedTimeTimer)
        m_clock.cancel(m_elapsedTimeTimer);
    if (m_rebuildScheduleTimer)
        m_clock.cancel(m_rebuildScheduleTimer);
    if (m_autoStopTask)
        m_autoStopTask->cancel();
}

// Wraps a coroutine method in a callable that other threads may invoke. The call is queued to this
// object's thread and run there as a task in m_tasks; the weak pointer is tested at each stage,
// since the supervisor can be destroyed between the report and its delivery.
std::function<void()> CaptureSupervisor::reactOnMainThread(QCoro::Task<> (CaptureSupervisor::*reaction)())
{
    QPointer<CaptureSupervisor> self(this);
    return [self, reaction] {
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, reaction] {
                if (self)
                    self->m_tasks.start([self, reaction]() -> QCoro::Task<> {
                        if (self)
                            co_await (self.data()->*reaction)();
                    });
            },
            Qt::QueuedConnection);
    };
}

// The supervision setting overrides the user's: with silenceAutoStop off there is no timeout,
// whatever the app settings hold, and silence may lead to a session rebuild instead of a stop.
std::optional<double> CaptureSupervisor::configuredSilenceTimeout() const
{
    if (!m_settings.silenceAutoStop)
        return std::nullopt;
    return m_appSettings.configuredSilenceTimeout();
}

// A rebuilding session still counts as capturing, so limits and route changes apply during a
// rebuild as well.
bool CaptureSupervisor::isCapturing() const
{
    const SessionStatus state = m_target.recordingState();
    return state == SessionStatus::active || state == SessionStatus::rebuilding;
}

// ---- Voice activity

void CaptureSupervisor::superviseVoiceActivity(const std::shared_ptr<VoiceActivityDetectorProtocol>& vad)
{
    QPointer<CaptureSupervisor> self(this);
    // The detector stores this callback, so capturing it strongly would make it keep itself alive.
    std::weak_ptr<VoiceActivityDetectorProtocol> weakVad = vad;
    // Called on the capture thread.
    vad->setOnStateChange([self, weakVad](VADState state) {
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, weakVad, state] {
                // The state is passed by value and the detector locked only on delivery, so a
                // change queued by a detector that has since been destroyed is dropped.
                const auto strong = weakVad.lock();
                if (self && strong)
                    self->handleVADStateChange(state, strong);
            },
            Qt::QueuedConnection);
    });
}

// m_autoStopTask holds either the auto-stop countdown or the silence rebuild monitor, so
// cancelling it ends whichever is pending, and starting one replaces the other.
void CaptureSupervisor::cancelAutoStop()
{
    if (m_autoStopTask) {
        m_autoStopTask->cancel();
        m_autoStopTask.reset();
    }
}

void CaptureSupervisor::handleVADStateChange(VADState state, std::shared_ptr<VoiceActivityDetectorProtocol> vad)
{
    // Every state change voids the pending countdown, so a new silence is timed from its own
    // beginning. A configured timeout takes precedence over the rebuild monitor; the two never run
    // together.
    cancelAutoStop();
    if (state == VADState::speaking) {
        m_target.noteSilenceEnded();
        return;
    }
    if (const std::optional<double> timeout = configuredSilenceTimeout()) {
        scheduleAutoStop(*timeout, std::move(vad));
        return;
    }
    // The silence rebuild refreshes the platform's live session only.
    if (m_target.hasLivePreview() && m_sessionManager)
        scheduleSilenceForceRebuildMonitor(std::move(vad));
}

void CaptureSupervisor::scheduleAutoStop(double timeout, std::shared_ptr<VoiceActivityDetectorProtocol> vad)
{
    // Written as a negation so that NaN is refused too, which a test for timeout <= 0.5 would let
    // through. Exactly 0.5 is refused as well.
    if (!(timeout > 0.5)) {
        TROVLOG_ERROR(Trovlog::general, "Coordinator: ignoring invalid silenceTimeout=%f", timeout);
        return;
    }
    // Needed although handleVADStateChange() has already cancelled, because captureReady() calls
    // this method directly.
    cancelAutoStop();
    QPointer<CaptureSupervisor> self(this);
    Clock* clockPtr = &m_clock;
    m_autoStopTask = m_tasks.start([self, clockPtr, timeout, vad](CancellationToken token) -> QCoro::Task<> {
        const Result<void> slept = co_await velmora::sleepFor(*clockPtr, seconds(timeout), token);
        if (!slept || !self || token.isCancelled())
            co_return;
        // Stricter than isCapturing(): a session that is rebuilding when the countdown ends is not
        // stopped.
        if (self->m_target.recordingState() != SessionStatus::active)
            co_return;
        // Speech may have resumed while its state change is still queued for this thread, so the
        // detector is asked directly before the capture is stopped.
        if (vad->currentState() != VADState::silence)
            co_return;
        TROVLOG_INFO(Trovlog::general, "Long silence auto-stop fired after %lds", static_cast<long>(timeout));
        co_await self->m_target.stopCapture();
    });
}

void CaptureSupervisor::scheduleSilenceForceRebuildMonitor(std::shared_ptr<VoiceActivityDetectorProtocol> vad)
{
    QPointer<CaptureSupervisor> self(this);
    const double threshold = m_settings.silenceForceRebuildThreshold;
    // Silence that is already long enough triggers the rebuild at once, without a first poll.
    // Otherwise, with a threshold of 20 s and a poll of 5 s, silence starting now leads to a
    // rebuild at about the fourth check.
    if (vad->silenceDuration() >= threshold) {
        TROVLOG_INFO(Trovlog::general, "Long silence (%lds) — triggering rebuild", static_cast<long>(vad->silenceDuration()));
        const std::shared_ptr<SessionManagerProtocol> sessionManager = m_sessionManager;
        m_tasks.start([sessionManager]() -> QCoro::Task<> { co_await sessionManager->forceRebuild(); });
        return;
    }
    cancelAutoStop();
    Clock* clockPtr = &m_clock;
    const double poll = m_settings.silenceMonitorPollInterval;
    m_autoStopTask = m_tasks.start([self, clockPtr, poll, threshold, vad](CancellationToken token) -> QCoro::Task<> {
        while (!token.isCancelled()) {
            const Result<void> slept = co_await velmora::sleepFor(*clockPtr, seconds(poll), token);
            if (!slept || !self || token.isCancelled())
                co_return;
            // Ends the monitor for good; a later change to silence starts a new one.
            if (!self->isCapturing() || vad->currentState() == VADState::speaking)
                co_return;
            // The detector's own silence clock (the capture's monotonic time).
            const bool longEnough = threshold <= 0 || vad->silenceDuration() >= threshold;
            if (longEnough) {
                TROVLOG_INFO(Trovlog::general, "Long silence (%lds) — triggering rebuild",
                    static_cast<long>(vad->silenceDuration()));
                // The local copy keeps the session manager alive until the rebuild returns, even
                // if the supervisor is destroyed meanwhile.
                const std::shared_ptr<SessionManagerProtocol> sessionManager = self->m_sessionManager;
                co_await sessionManager->forceRebuild();
                co_return;
            }
        }
    });
}

// ---- Capture-ready and timers

void CaptureSupervisor::captureReady()
{
    // The device wait succeeded or was not needed, so a later wait gets a full time budget again.
    m_deviceWaitDeadline.reset();
    m_recordingStartedAt = m_clock.monotonicNow();
    startElapsedTimeTimer();
    if (const std::shared_ptr<VoiceActivityDetectorProtocol> vad = m_sessionManager ? m_sessionManager->vad : nullptr) {
        vad->resetSilenceTrackingForCaptureReady();
        // handleVADStateChange() runs only on a change, so a detector that is already silent at
        // this point needs its countdown started here.
        if (vad->currentState() == VADState::silence) {
            if (const std::optional<double> timeout = configuredSilenceTimeout())
                scheduleAutoStop(*timeout, vad);
        }
    }
}

void CaptureSupervisor::stopPeriodicRebuild()
{
    if (m_rebuildScheduleTimer) {
        m_clock.cancel(m_rebuildScheduleTimer);
        m_rebuildScheduleTimer = 0;
    }
}

void CaptureSupervisor::invalidateElapsedTimeTimer()
{
    if (m_elapsedTimeTimer) {
        m_clock.cancel(m_elapsedTimeTimer);
        m_elapsedTimeTimer = 0;
    }
}

// Ends the timing and returns the seconds since captureReady(): ready at 100 s and stopped at
// 172.5 s gives 72.5. Without a start there is no value, and since the start is cleared, a second
// call returns none either.
std::optional<double> CaptureSupervisor::stopElapsedTime()
{
    invalidateElapsedTimeTimer();
    std::optional<double> elapsed;
    if (m_recordingStartedAt)
        elapsed = std::chrono::duration<double>(m_clock.monotonicNow() - *m_recordingStartedAt).count();
    m_recordingStartedAt.reset();
    return elapsed;
}

void CaptureSupervisor::startPeriodicRebuild()
{
    stopPeriodicRebuild();
    if (!m_sessionManager)
        return;
    // Read once per start, so a changed interval takes effect with the next
    // startPeriodicRebuild().
    const double interval = m_sessionManager->config.rebuildInterval;
    // A repeating one-second tick: each firing schedules the next one first.
    auto tick = std::make_shared<std::function<void()>>();
    *tick = [this, interval, weakTick = std::weak_ptr<std::function<void()>>(tick)] {
        // The function refers to itself weakly to avoid an ownership cycle and is kept by
        // m_rebuildTick. Once a restart replaces that member, a leftover firing of the old
        // function ends here.
        const auto next = weakTick.lock();
        if (!next)
            return;
        m_rebuildScheduleTimer = m_clock.callAfter(std::chrono::seconds(1), this, *next);
        QPointer<CaptureSupervisor> self(this);
        m_tasks.start([self, interval]() -> QCoro::Task<> {
            if (self)
                co_await self->periodicRebuildTick(interval);
        });
    };
    m_rebuildTick = tick;
    m_rebuildScheduleTimer = m_clock.callAfter(std::chrono::seconds(1), this, *tick);
    TROVLOG_DEBUG(Trovlog::general, "Periodic rebuild scheduler started (interval=%fs, silence-gated)", interval);
}

// Measures the age of the recognition session, not of the recording; without a start time the age
// is zero. Speech only postpones the rebuild: with an interval of 300 s and speech lasting until
// 304 s, the first tick that finds the speaker no longer speaking triggers it.
QCoro::Task<> CaptureSupervisor::periodicRebuildTick(double interval)
{
    const std::optional<Clock::TimePoint> started = m_sessionManager->state().sessionStartTime;
    const double age = started ? std::chrono::duration<double>(m_clock.monotonicNow() - *started).count() : 0.0;
    if (age < interval)
        co_return;
    const std::shared_ptr<VoiceActivityDetectorProtocol> vad = m_sessionManager->vad;
    if (vad && vad->currentState() == VADState::speaking) {
        TROVLOG_DEBUG(Trovlog::general, "Periodic rebuild deferred — still speaking");
        co_return;
    }
    const std::shared_ptr<SessionManagerProtocol> sessionManager = m_sessionManager;
    co_await sessionManager->forceRebuild();
}

void CaptureSupervisor::startElapsedTimeTimer()
{
    invalidateElapsedTimeTimer();
    auto tick = std::make_shared<std::function<void()>>();
    *tick = [this, weakTick = std::weak_ptr<std::function<void()>>(tick)] {
        const auto next = weakTick.lock();
        if (!next)
            return;
        // Stored before the task starts, so that a stopElapsedTime() reached from that task
        // cancels this next tick. Scheduling afterwards would leave the timer running past the
        // stop.
        m_elapsedTimeTimer = m_clock.callAfter(std::chrono::seconds(1), this, *next);
        QPointer<CaptureSupervisor> self(this);
        m_tasks.start([self]() -> QCoro::Task<> {
            if (self)
                co_await self->elapsedTimeTick();
        });
    };
    m_elapsedTick = tick;
    m_elapsedTimeTimer = m_clock.callAfter(std::chrono::seconds(1), this, *tick);
}

QCoro::Task<> CaptureSupervisor::elapsedTimeTick()
{
    QPointer<CaptureSupervisor> self(this);
    if (!m_recordingStartedAt)
        co_return;
    // Computed from the start time instead of by counting ticks, so late ticks do not add up to an
    // error.
    const double elapsed = std::chrono::duration<double>(m_clock.monotonicNow() - *m_recordingStartedAt).count();
    m_target.publishElapsedTime(elapsed);
    // The time is published before this test, so the user also sees the value that reaches the
    // limit. A capture that is already stopping is not stopped a second time.
    if (elapsed < m_settings.maxRecordingDuration || !isCapturing())
        co_return;
    const long limit = static_cast<long>(m_settings.maxRecordingDuration);
    TROVLOG_INFO(Trovlog::general, "Max recording duration (%lds) reached — auto-stopping", limit);
    co_await m_target.stopCapture();
    if (!self)
        co_return;
    // Integer division drops a started minute: a limit of 5400 s is reported as 90 minutes.
    const QString message = AudioTexts::maxRecordingDurationReached(limit / 60);
    m_target.reportAutomaticStop(message);
}

// ---- Route changes and memory emergencies

void CaptureSupervisor::superviseRouteChanges(CapturePipeline& pipeline)
{
    pipeline.setOnConfigurationChange(reactOnMainThread(&CaptureSupervisor::handleAudioRouteChange));
}

// Restarts the pipeline after its audio route changed and stops the capture if the restart fails
// or no audio arrives. Each await may let the capture end or another begin, so the result is
// applied only while the same pipeline and generation are still being captured.
QCoro::Task<> CaptureSupervisor::handleAudioRouteChange()
{
    QPointer<CaptureSupervisor> self(this);
    const std::shared_ptr<CapturePipeline> pipeline = m_target.capturePipeline();
    if (!isCapturing() || !pipeline)
        co_return;
    const quint64 generation = m_target.captureGeneration();
    // Uses this object directly, so it may be called only after the weak self pointer was found
    // valid.
    auto stillServes = [this, pipeline, generation] {
        return m_target.capturePipeline() == pipeline && m_target.captureGeneration() == generation
            && isCapturing();
    };
    TROVLOG_ERROR(Trovlog::general, "Coordinator: audio route changed mid-recording; restarting engine (F-39)");
    pipeline->stop();
    auto restart = [pipeline] { return pipeline->start(); };
    // start() blocks and may pause between attempts, so it runs off this thread; the callable's
    // shared pointer keeps the pipeline alive meanwhile.
    const Result<void> restarted = co_await runBlocking(std::move(restart));
    // With the supervisor gone nothing would watch the restarted engine, so it is stopped again.
    if (!self) {
        pipeline->stop();
        co_return;
    }
    if (!restarted) {
        const TrovikError* trovik = restarted.error().as<TrovikError>();
        // A newer start or stop has taken over the pipeline. Stopping it or reporting a loss here
        // would disturb that newer operation.
        if (trovik && trovik->kind == TrovikError::Kind::armSuperseded)
            co_return;
        TROVLOG_ERROR(Trovlog::general, "Coordinator: route-change restart failed: %{public}s",
            restarted.error().message(AppLanguage::en));
        pipeline->stop();
        if (!stillServes())
            co_return;
        co_await m_target.stopCapture();
        if (!self)
            co_return;
        m_target.reportCaptureLost(StartFailureCategories::classify(restarted.error()));
        co_return;
    }
    if (!stillServes()) {
        pipeline->stop();
        co_return;
    }
    // A successful start does not prove that sound arrives, so this waits for buffers and allows
    // one more engine restart.
    const bool flows = co_await pipeline->recoverIfNotReceivingAudio(false);
    if (!self) {
        pipeline->stop();
        co_return;
    }
    if (!stillServes()) {
        pipeline->stop();
        co_return;
    }
    TROVLOG_INFO(Trovlog::general, "Coordinator: route-change restart healthy=%{bool}d", flows);
    if (flows)
        co_return;
    pipeline->stop();
    co_await m_target.stopCapture();
    if (!self)
        co_return;
    // The engine did start, so there is no error to classify, and the silent input is reported as
    // a timeout.
    m_target.reportCaptureLost(StartFailureCategory::timeoutWaiting);
}

QCoro::Task<> CaptureSupervisor::handleSystemMemoryPressureEmergency()
{
    QPointer<CaptureSupervisor> self(this);
    // The report was queued, so the capture may have ended before this runs; then nothing is
    // stopped or reported.
    if (!isCapturing())
        co_return;
    TROVLOG_ERROR(Trovlog::general, "System memory pressure critical — safe-stopping the capture");
    co_await m_target.stopCapture();
    if (self)
        m_target.reportMemoryEmergency();
}

// ---- Device wait

QCoro::Task<bool> CaptureSupervisor::waitForDevice(StartFailureCategory category)
{
    QPointer<CaptureSupervisor> self(this);
    const Clock::TimePoint now = m_clock.monotonicNow();
    // With a budget of 120 s, a second wait that begins 55 s after the first has 65 s left.
    // captureReady() and cancelDeviceWait() clear the deadline.
    const Clock::TimePoint deadline = m_deviceWaitDeadline.value_or(now
        + std::chrono::duration_cast<Clock::Duration>(
            std::chrono::duration<double>(m_settings.deviceWaitTimeoutSeconds)));
    // One budget covers every wait of one start.
    m_deviceWaitDeadline = deadline;
    if (deadline <= now)
        co_return false;

    if (!m_deviceMonitors)
        co_return false;

    const quint64 waitGeneration = ++m_deviceWaitGeneration;
    m_isWaitingForDevice = true;
    m_target.enterDeviceWait();
    // Indexed by the numeric category, so the order and number of names must follow
    // StartFailureCategory.
    static const char* const kCategoryNames[] = {"invalidElement", "cannotDoInCurrentContext", "formatUnreadable",
        "noDevice", "permission", "timeoutWaiting", "unknownHardware"};
    TROVLOG_INFO(Trovlog::general, "Coordinator: waitingForDevice category=%{public}s remaining=%fs",
        kCategoryNames[static_cast<int>(category)], std::chrono::duration<double>(deadline - now).count());

    std::unique_ptr<DeviceAvailabilityMonitor> monitor = m_deviceMonitors();
    // Kept to recognise this wait's monitor after the await, when the member may hold another one
    // or none.
    DeviceAvailabilityMonitor* const waitMonitor = monitor.get();
    m_deviceWaitMonitor = std::move(monitor);

    OneShot<bool> continuation;
    // The copy shares its state with the local one awaited below, and is stored before the monitor
    // starts so that an early report finds something to fulfil.
    m_deviceWaitContinuation = continuation;
    // The monitor may report from any thread; the checks run on this one.
    connect(
        waitMonitor, &DeviceAvailabilityMonitor::stableStartable, this,
        [this, waitGeneration, deadline](const InputFormatSnapshot& snapshot) {
            QMetaObject::invokeMethod(
                this,
                [this, waitGeneration, deadline, snapshot] {
                    // Ignores reports left over from a wait that has ended or been replaced.
                    if (!m_isWaitingForDevice || m_deviceWaitGeneration != waitGeneration)
                        return;
                    if (m_clock.monotonicNow() > deadline)
                        return;
                    // A device counts only if it is present and readable with a positive sample
                    // rate and at least one channel; any other report leaves the wait running.
                    if (!snapshot.isReadable || !snapshot.isPresent || snapshot.sampleRate <= 0
                        || snapshot.channelCount == 0)
                        return;
                    finishDeviceWait(true, waitGeneration);
                },
                Qt::QueuedConnection);
        },
        Qt::DirectConnection);
    // Started after connecting, so that a report made during start() is not missed.
    waitMonitor->start();
    // This timer is not cancelled when the wait ends early; the generation check makes its late
    // firing harmless to a following wait.
    m_clock.callAfter(std::max(deadline - now, Clock::Duration::zero()), this, [this, waitGeneration] {
        if (!m_isWaitingForDevice || m_deviceWaitGeneration != waitGeneration)
            return;
        TROVLOG_ERROR(Trovlog::general, "Coordinator: waitingForDevice timed out");
        finishDeviceWait(false, waitGeneration);
    });

    const bool result = co_await continuation.wait();
    if (!self)
        co_return false;
    // cancelDeviceWait() may already have removed the monitor, so it is stopped here only if it is
    // still the one of this wait.
    if (m_deviceWaitMonitor.get() == waitMonitor) {
        m_deviceWaitMonitor->stop();
        m_deviceWaitMonitor.reset();
    }
    co_return result;
}

// Ends the current wait once; later calls find no continuation and return. Raising the generation
// retires its queued reports and timer: a wait numbered 1 leaves 2 behind, the next wait takes 3,
// and a timer carrying 1 is ignored.
void CaptureSupervisor::finishDeviceWait(bool success, std::optional<quint64> expectedGeneration)
{
    if (expectedGeneration && *expectedGeneration != m_deviceWaitGeneration)
        return;
    if (!m_deviceWaitContinuation)
        return;
    const OneShot<bool> continuation = *m_deviceWaitContinuation;
    m_deviceWaitContinuation.reset();
    m_isWaitingForDevice = false;
    ++m_deviceWaitGeneration;
    // Comes last because it may resume the waiter, which must find the wait's state already
    // cleared.
    continuation.fulfil(success);
}

// Makes a pending waitForDevice() return false, stops the monitor without relying on the waiter to
// do so, and clears the deadline so that the next start has its full budget. Without a pending
// wait it only resets the state.
void CaptureSupervisor::cancelDeviceWait()
{
    if (hasDeviceWait())
        finishDeviceWait(false, std::nullopt);
    if (m_deviceWaitMonitor) {
        m_deviceWaitMonitor->stop();
        m_deviceWaitMonitor.reset();
    }
    m_isWaitingForDevice = false;
    m_deviceWaitDeadline.reset();
}

} // namespace velmora
