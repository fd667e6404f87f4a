/*
 * Watches a running dictation and reacts to it: voice activity, one-second timers, audio route
 * changes, session errors and memory pressure lead to a rebuild of the live session, a switch to
 * capture-only or a call to stopRecording, while recogniser updates are merged into the shown
 * transcript. Detector callbacks are queued from the capture thread to the session's thread, and
 * longer work runs as coroutines in m_tasks. The silence auto-stop and the silence rebuild monitor
 * share m_autoStopTask, so scheduling one cancels the other. The session may be gone after a wait,
 * so coroutines test a QPointer before touching it again. Handlers that tell the user about a stop
 * do so after stopRecording has returned.
 */
#include "VelmoraTrovik/dictation/ShortDictationCaptureSession.h"

#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/concurrency/SleepFor.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/TextMetrics.h"
#include "VelmoraTrovik/audio/SessionManagerProtocol.h"
#include "VelmoraTrovik/audio/TranscriptAccumulatorProtocol.h"
#include "VelmoraTrovik/dictation/CapturePipeline.h"
#include "VelmoraTrovik/recognition/ShortDictationClauseJoiner.h"
#include "VelmoraTrovik/recognition/ShortDictationIncrementalRecognition.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/SettingsL10n.h"

namespace velmora {

namespace {

// Negative values become zero, so a wait of -1 ends at once. Fractions are kept down to the
// clock's own tick: 0.25 is a quarter of a second.
Clock::Duration seconds(double value)
{
    return std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(std::max(value, 0.0)));
}

bool isBlank(const QString& text)
{
    return text.trimmed().isEmpty();
}

} // namespace

// ---- Voice activity

void ShortDictationCaptureSession::wireVADCallbacks(const std::shared_ptr<VoiceActivityDetectorProtocol>& vad)
{
    QPointer<ShortDictationCaptureSession> self(this);
    // The detector stores this callback, so a strong pointer to the detector inside it would form
    // a cycle and neither would be freed.
    std::weak_ptr<VoiceActivityDetectorProtocol> weakVad = vad;
    // Called on the capture thread.
    vad->setOnStateChange([self, weakVad](VADState state) {
        if (!self)
            return;
        // The queued call runs on the session's thread, where the members may be touched; Qt drops
        // it if the session is destroyed first.
        QMetaObject::invokeMethod(
            self.data(),
            [self, weakVad, state] {
                // Time passes between posting and running, so the detector may have been released
                // by now; its last state is then of no interest.
                const auto strong = weakVad.lock();
                if (self && strong)
                    self->handleVADStateChange(state, strong);
            },
            Qt::QueuedConnection);
    });
}

// Ends whichever silence task is pending, auto-stop or rebuild monitor, and does nothing when
// there is none. The tasks look at their token after each sleep.
void ShortDictationCaptureSession::cancelAutoStopTask()
{
    if (m_autoStopTask) {
        m_autoStopTask->cancel();
        m_autoStopTask.reset();
    }
}

void ShortDictationCaptureSession::handleVADStateChange(VADState state, std::shared_ptr<VoiceActivityDetectorProtocol> vad)
{
    // Each reported change drops the pending task, so speech ends a countdown and a new silence
    // starts again from zero.
    cancelAutoStopTask();
    if (state == VADState::speaking) {
        if (m_state) {
            RecordingStats stats = m_state->recordingStats();
            // Raised when speech begins, not when silence does, so a silence that lasts to the end
            // of the dictation adds nothing.
            ++stats.silenceCount;
            m_state->setRecordingStats(stats);
        }
        return;
    }
    // A configured timeout takes precedence: the rebuild monitor is then not started, whatever the
    // kind of preview.
    if (const std::optional<double> timeout = m_appSettings.configuredSilenceTimeout()) {
        scheduleAutoStop(*timeout, std::move(vad));
        return;
    }
    // The silence rebuild refreshes the platform's live session only.
    if (m_activeAppleLivePreview)
        scheduleSilenceForceRebuildMonitor(std::move(vad));
}

void ShortDictationCaptureSession::scheduleAutoStop(double timeout, std::shared_ptr<VoiceActivityDetectorProtocol> vad)
{
    // Written as a negated comparison so that NaN is refused too. 0.5 itself is refused, 0.6 is
    // accepted.
    if (!(timeout > 0.5)) {
        TROVLOG_ERROR(Trovlog::general, "Coordinator: ignoring invalid silenceTimeout=%f", timeout);
        return;
    }
    cancelAutoStopTask();
    QPointer<ShortDictationCaptureSession> self(this);
    Clock* clockPtr = &clock();
    // The task holds the detector strongly, so it can still be asked for its state after the
    // sleep.
    m_autoStopTask = m_tasks.start([self, clockPtr, timeout, vad](CancellationToken token) -> QCoro::Task<> {
        const Result<void> slept = co_await velmora::sleepFor(*clockPtr, seconds(timeout), token);
        if (!slept || !self || token.isCancelled())
            co_return;
        // The recording may have ended or be rebuilding by the time the sleep is over; the stop
        // fires only from the active state.
        if (!self->m_state || self->m_state->recordingState() != SessionStatus::active)
            co_return;
        // A change back to speech arrives through the event queue, so the user may already be
        // talking while this task is not yet cancelled. Asking the detector directly covers that
        // gap.
        if (vad->currentState() != VADState::silence)
            co_return;
        TROVLOG_INFO(Trovlog::general, "Long silence auto-stop fired after %lds", static_cast<long>(timeout));
        co_await self->stopRecording();
    });
}

void ShortDictationCaptureSession::scheduleSilenceForceRebuildMonitor(std::shared_ptr<VoiceActivityDetectorProtocol> vad)
{
    QPointer<ShortDictationCaptureSession> self(this);
    const double threshold = silenceForceRebuildThreshold;
    // The silence may already be long enough when the change is handled; the rebuild then starts
    // at once, outside m_autoStopTask, so later speech does not cancel it.
    if (vad->silenceDuration() >= threshold) {
        TROVLOG_INFO(Trovlog::general, "Long silence (%lds) — triggering rebuild", static_cast<long>(vad->silenceDuration()));
        const std::shared_ptr<SessionManagerProtocol> sessionManager = m_sessionManager;
        m_tasks.start([sessionManager]() -> QCoro::Task<> { co_await sessionManager->forceRebuild(); });
        return;
    }
    cancelAutoStopTask();
    Clock* clockPtr = &clock();
    const double poll = silenceMonitorPollInterval;
    m_autoStopTask = m_tasks.start([self, clockPtr, poll, threshold, vad](CancellationToken token) -> QCoro::Task<> {
        // Polls until the silence is long enough, then rebuilds once and ends. With a threshold of
        // 30 s and a poll of 5 s, a silence of 27 s sleeps again and the next look at 32 s
        // triggers the rebuild.
        while (!token.isCancelled()) {
            const Result<void> slept = co_await velmora::sleepFor(*clockPtr, seconds(poll), token);
            if (!slept || !self || token.isCancelled())
                co_return;
            // Speech or the end of capture finishes the monitor; the detector's next change to
            // silence starts a fresh one.
            if (!self->isCapturing() || vad->currentState() == VADState::speaking)
                co_return;
            // The detector's own silence clock (the capture's monotonic time).
            const bool longEnough = threshold <= 0 || vad->silenceDuration() >= threshold;
            if (longEnough) {
                TROVLOG_INFO(Trovlog::general, "Long silence (%lds) — triggering rebuild",
                    static_cast<long>(vad->silenceDuration()));
                const std::shared_ptr<SessionManagerProtocol> sessionManager = self->m_sessionManager;
                co_await sessionManager->forceRebuild();
                co_return;
            }
        }
    });
}

// ---- Timers

void ShortDictationCaptureSession::invalidateRebuildScheduleTimer()
{
    // An id of 0 stands for no timer, so repeated calls are harmless.
    if (m_rebuildScheduleTimer) {
        clock().cancel(m_rebuildScheduleTimer);
        m_rebuildScheduleTimer = 0;
    }
}

void ShortDictationCaptureSession::invalidateElapsedTimeTimer()
{
    if (m_elapsedTimeTimer) {
        clock().cancel(m_elapsedTimeTimer);
        m_elapsedTimeTimer = 0;
    }
}

void ShortDictationCaptureSession::schedulePeriodicRebuild()
{
    invalidateRebuildScheduleTimer();
    // Read once here; a later change of the configured interval takes effect when the scheduler is
    // started again.
    const double interval = m_sessionManager->config.rebuildInterval;
    // A repeating one-second tick: each firing schedules the next one first.
    auto tick = std::make_shared<std::function<void()>>();
    *tick = [this, interval, weakTick = std::weak_ptr<std::function<void()>>(tick)] {
        // m_rebuildTick owns the function, which refers to itself weakly because a strong
        // reference would keep it alive for good. Once that owner is replaced, an old tick finds
        // nothing here and the chain ends.
        const auto next = weakTick.lock();
        if (!next)
            return;
        m_rebuildScheduleTimer = clock().callAfter(std::chrono::seconds(1), this, *next);
        QPointer<ShortDictationCaptureSession> self(this);
        m_tasks.start([self, interval]() -> QCoro::Task<> {
            if (self)
                co_await self->periodicRebuildTick(interval);
        });
    };
    m_rebuildTick = tick;
    m_rebuildScheduleTimer = clock().callAfter(std::chrono::seconds(1), this, *tick);
    TROVLOG_DEBUG(Trovlog::general, "Periodic rebuild scheduler started (interval=%fs, silence-gated)", interval);
}

QCoro::Task<> ShortDictationCaptureSession::periodicRebuildTick(double interval)
{
    const std::optional<Clock::TimePoint> started = m_sessionManager->state().sessionStartTime;
    const double age = started ? std::chrono::duration<double>(clock().monotonicNow() - *started).count() : 0.0;
    // The age is that of the live session, not of the dictation. With an interval of 60 s, an age
    // of 59.4 s returns and 60.2 s goes on; a session without a start time has age 0.
    if (age < interval)
        co_return;
    const std::shared_ptr<VoiceActivityDetectorProtocol> vad = m_sessionManager->vad;
    // Rebuilding in mid-word could lose speech. Nothing has to be remembered for the deferral: the
    // tick one second later tests again, so the rebuild comes soon after the user pauses.
    if (vad && vad->currentState() == VADState::speaking) {
        TROVLOG_DEBUG(Trovlog::general, "Periodic rebuild deferred — still speaking");
        co_return;
    }
    const std::shared_ptr<SessionManagerProtocol> sessionManager = m_sessionManager;
    co_await sessionManager->forceRebuild();
}

void ShortDictationCaptureSession::startElapsedTimeTimer()
{
    // Ends an earlier chain first, otherwise two would tick side by side. The function is kept
    // alive by m_elapsedTick in the same way as the rebuild tick.
    invalidateElapsedTimeTimer();
    auto tick = std::make_shared<std::function<void()>>();
    *tick = [this, weakTick = std::weak_ptr<std::function<void()>>(tick)] {
        const auto next = weakTick.lock();
        if (!next)
            return;
        m_elapsedTimeTimer = clock().callAfter(std::chrono::seconds(1), this, *next);
        QPointer<ShortDictationCaptureSession> self(this);
        m_tasks.start([self]() -> QCoro::Task<> {
            if (self)
                co_await self->elapsedTimeTick();
        });
    };
    m_elapsedTick = tick;
    m_elapsedTimeTimer = clock().callAfter(std::chrono::seconds(1), this, *tick);
}

QCoro::Task<> ShortDictationCaptureSession::elapsedTimeTick()
{
    QPointer<ShortDictationCaptureSession> self(this);
    if (!m_recordingStartedAt || !m_state)
        co_return;
    // Measured from the start time rather than by counting ticks, so a late tick does not make the
    // shown time fall behind.
    const double elapsed = std::chrono::duration<double>(clock().monotonicNow() - *m_recordingStartedAt).count();
    m_state->setElapsedTime(elapsed);
    if (elapsed < maxRecordingDuration || !isCapturing())
        co_return;
    // The message gives whole minutes by integer division: a limit of 600 s reads as 10.
    const long limit = static_cast<long>(maxRecordingDuration);
    TROVLOG_INFO(Trovlog::general, "Max recording duration (%lds) reached — auto-stopping", limit);
    co_await stopRecording();
    if (!self)
        co_return;
    // The same text in every interface language.
    const QString message = QStringLiteral("已达到最长录音时间（") + QString::number(limit / 60)
        + QStringLiteral(" 分钟），录音已自动停止。");
    if (m_state) {
        m_state->setLastErrorMessage(message);
        // The text is stored with the alert flag off, because presentFailureMessage below is what
        // shows it.
        m_state->setShowUserMessageAlert(false);
    }
    m_environment.presentFailureMessage(message);
}

// ---- Live transcript

void ShortDictationCaptureSession::handleAccumulatorTextUpdate(const QString& text, const QUuid& sessionID)
{
    if (sessionID != m_activeSessionID || !m_hasReachedCaptureReady)
        return;
    // The first text that is not blank marks the preview as covered by the live recogniser;
    // handleSessionError takes the mark back when that recogniser fails.
    if (!isBlank(text) && m_activeIncrementalRecognition && !m_activeIncrementalRecognition->livePreviewCovered())
        m_activeIncrementalRecognition->setLivePreviewCovered(true);
    updateLiveTranscript(text);
}

void ShortDictationCaptureSession::handleIncrementalUpdate(const QUuid& sessionID)
{
    if (sessionID != m_activeSessionID || !m_hasReachedCaptureReady)
        return;
    // The update carries no text of its own, so the live text is read afresh and both kinds of
    // update meet in the same merge.
    updateLiveTranscript(m_accumulator->lockedText() + m_accumulator->currentText());
}

// Chooses between three displays: live text alone, committed clauses followed by the live words
// after them, or clauses followed by the clause still being recognised. The locked length follows
// the choice and covers just the part that is settled.
void ShortDictationCaptureSession::updateLiveTranscript(const QString& text)
{
    QString display = text;
    qint64 locked = TextMetrics::graphemeCount(m_accumulator->lockedText());
    if (m_activeIncrementalRecognition && m_activeIncrementalPreviewAllowed) {
        const ShortDictationIncrementalRecognition& incremental = *m_activeIncrementalRecognition;
        const auto& commits = incremental.commits();
        const bool audioCommitted = !commits.empty() && commits.back().committedFrameOffset > 0;
        // Turns the frame offset of the last commit into seconds: 96,000 frames at 48,000 per
        // second are 2.0 s. A sample rate of 0 gives 0.0 instead of a division by zero.
        const double committedSeconds = !commits.empty() && commits.back().sampleRate > 0
            ? double(commits.back().committedFrameOffset) / commits.back().sampleRate
            : 0.0;
        const QString committedText = incremental.committedPublishedText();
        if (m_activeAppleLivePreview && !isBlank(text)) {
            if (audioCommitted) {
                // Committed clauses replace the live words up to that time. With "Good morning"
                // committed up to 2.0 s and "everyone" heard after it, the two are joined and 12
                // graphemes are locked. Without a remainder the plain live text stays.
                if (const std::optional<QString> tail = m_activePreviewTimeline.remainder(committedSeconds)) {
                    display = ShortDictationClauseJoiner::joinLivePreview(committedText, *tail);
                    locked = TextMetrics::graphemeCount(committedText);
                }
            }
        } else {
            const QString prefix = audioCommitted ? committedText : QString();
            const QString suffix = incremental.activePartialText().trimmed();
            // With neither a committed clause nor a partial one, the display keeps the text passed
            // in, so an empty result does not wipe it.
            if (!prefix.isEmpty() || !suffix.isEmpty()) {
                display = ShortDictationClauseJoiner::joinLivePreview(prefix, suffix);
                locked = TextMetrics::graphemeCount(prefix);
            }
        }
    }
    if (m_state) {
        m_state->setTranscriptText(display);
        m_state->setLockedTextLength(locked);
    }
}

// ---- Route changes, session errors, memory emergencies

QCoro::Task<> ShortDictationCaptureSession::handleAudioRouteChange()
{
    QPointer<ShortDictationCaptureSession> self(this);
    if (!isCapturing() || !m_pipeline)
        co_return;
    const std::shared_ptr<CapturePipeline> pipeline = m_pipeline;
    const quint64 generation = m_captureArmGeneration;
    // Pipeline and arm generation together identify this one capture; if either differs after a
    // wait, another dictation has taken over. The lambda uses the raw this, so self has to be
    // tested before it is called.
    auto stillServes = [this, pipeline, generation] {
        return m_pipeline == pipeline && m_captureArmGeneration == generation && isCapturing();
    };
    TROVLOG_ERROR(Trovlog::general, "Coordinator: audio route changed mid-recording; restarting engine (F-39)");
    pipeline->stop();
    const Result<void> restarted = co_await startPipelineOffMainThread(pipeline);
    if (!self) {
        // The session is gone, so this local pointer is what is left to switch the restarted
        // microphone off.
        pipeline->stop();
        co_return;
    }
    if (!restarted) {
        const TrovikError* trovik = restarted.error().as<TrovikError>();
        // A newer arm overtook the restart, so this is no failure: nothing is stopped and the user
        // is told nothing.
        if (trovik && trovik->kind == TrovikError::Kind::armSuperseded)
            co_return;
        TROVLOG_ERROR(Trovlog::general, "Coordinator: route-change restart failed: %{public}s",
            restarted.error().message(AppLanguage::en));
        pipeline->stop();
        // stopRecording ends whichever dictation is current, so calling it after a takeover would
        // cut off the newer one.
        if (!stillServes())
            co_return;
        co_await stopRecording();
        if (!self)
            co_return;
        tellUser(StartFailureCategories::userMessage(
            StartFailureCategories::classify(restarted.error()), SettingsL10n::currentAppLanguage()));
        co_return;
    }
    if (!stillServes()) {
        pipeline->stop();
        co_return;
    }
    // A successful restart shows only that the engine started; this checks whether sound really
    // arrives.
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
    // Goes through the normal stop, so what was recorded before the route change still gets its
    // final recognition.
    co_await stopRecording();
    if (!self)
        co_return;
    tellUser(micDidNotRecoverMessage());
}

QCoro::Task<> ShortDictationCaptureSession::handleSessionError(const TrovikError& sessionError)
{
    // The parameter is a reference, and a coroutine does not keep its target alive across a wait.
    // The copy is still needed for the message after stopRecording.
    const TrovikError error = sessionError;
    QPointer<ShortDictationCaptureSession> self(this);
    if (m_environment.runningStop()) {
        TROVLOG_INFO(Trovlog::general, "Coordinator: ignoring session error during intentional stop");
        co_return;
    }
    // Without a live preview the recording does not depend on the platform session, so its errors
    // must not end it.
    if (!m_activeAppleLivePreview) {
        TROVLOG_INFO(Trovlog::general,
            "Coordinator: ignoring platform speech session error during capture-only recording");
        co_return;
    }
    if (!isCapturing())
        co_return;
    const RecognizerPtr recognizer = m_activeShortDictationRecognizer;
    if (recognizer && canCaptureWithoutAppleLivePreview(*recognizer)) {
        TROVLOG_ERROR(Trovlog::general,
            "Coordinator: platform live preview failed mid-recording (%{public}s); continuing capture-only "
            "with local recognizer",
            error.description(AppLanguage::en));
        // Cleared before the wait below, so a second error arriving meanwhile takes the early
        // return above.
        m_activeAppleLivePreview = false;
        // The periodic tick would otherwise call forceRebuild on the session that has just been
        // given up.
        invalidateRebuildScheduleTimer();
        if (m_pipeline)
            installCaptureOnlySink(*m_pipeline);
        if (m_activeIncrementalRecognition && m_activeIncrementalRecognition->livePreviewCovered())
            m_activeIncrementalRecognition->setLivePreviewCovered(false);
        const std::shared_ptr<SessionManagerProtocol> sessionManager = m_sessionManager;
        (void)co_await sessionManager->stopSession();
        if (!self)
            co_return;
        // The error may have struck during a rebuild. Left at rebuilding, the state would keep the
        // silence auto-stop from firing, since that requires active.
        if (m_state && m_state->recordingState() == SessionStatus::rebuilding)
            m_state->setRecordingState(SessionStatus::active);
        // Redraws at once with the preview flag off, so the incremental clauses take over the
        // display without waiting for the next update.
        updateLiveTranscript(m_accumulator->lockedText() + m_accumulator->currentText());
        co_return;
    }
    TROVLOG_ERROR(Trovlog::general, "Session error — stopping recording: %{public}s", error.description(AppLanguage::en));
    co_await stopRecording();
    if (!self)
        co_return;
    tellUser(userFacingSessionErrorMessage(error));
}

QCoro::Task<> ShortDictationCaptureSession::handleSystemMemoryPressureEmergency()
{
    QPointer<ShortDictationCaptureSession> self(this);
    if (!isCapturing())
        co_return;
    TROVLOG_ERROR(Trovlog::general, "System memory pressure critical — safe-stopping short dictation");
    // Stops in the ordinary way, so the audio so far is still handed on, and raises the alert only
    // afterwards.
    co_await stopRecording();
    if (self && m_state)
        m_state->setShowMemoryEmergencyAlert(true);
}

} // namespace velmora
