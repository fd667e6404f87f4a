/*
 * Takes a dictation from the start request to the moment its capture is ready, and undoes the
 * attempt when it fails or is stopped. startRecording() clears away an earlier dictation, takes
 * the product lease and runs an arm, which settles configuration and permissions, waits for a
 * microphone if there is none and has the capture built. armFailureTail() rolls a failed arm back
 * and may arm once more. The arm number, m_captureArmGeneration, ties this together: arms,
 * rollbacks and aborts advance it, and code that resumes after a suspension compares it to learn
 * whether it still owns the shared state.
 */
#include "VelmoraTrovik/dictation/ShortDictationCaptureSession.h"

#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/TextMetrics.h"
#include "VelmoraTrovik/resources/SystemMemoryPressureGuard.h"
#include "VelmoraTrovik/audio/DeviceAvailabilityMonitor.h"
#include "VelmoraTrovik/audio/SessionManagerProtocol.h"
#include "VelmoraTrovik/audio/SessionSampleRecorder.h"
#include "VelmoraTrovik/audio/SpeechTranscriptionSelector.h"
#include "VelmoraTrovik/audio/TranscriptAccumulatorProtocol.h"
#include "VelmoraTrovik/audio/CapturePipeline.h"
#include "VelmoraTrovik/dictation/ShortDeliveryWork.h"
#include "VelmoraTrovik/dictation/ShortDictationFinalRecognition.h"
#include "VelmoraTrovik/resources/MemoryMonitor.h"
#include "VelmoraTrovik/recognition/ShortDictationIncrementalRecognition.h"
#include "VelmoraTrovik/settings/AppSettings.h"

#include <QFileInfo>
#include <QPointer>

namespace velmora {

namespace {

using Kind = TrovikError::Kind;

// The quiet outcome of an arm that lost its claim to a newer arm, a stop or the end of the
// session. While the session lives, startRecording() turns it into success.
Error superseded()
{
    return TrovikError::of(Kind::armSuperseded);
}

// Errors are made outside coroutine frames: g++ 12 destroys an aggregate
// temporary made inside a co_await expression twice.
Error errorOf(Kind kind)
{
    return TrovikError::of(kind);
}

// Carries the failure's own detail text, not the message in the interface language;
// armFailureTail() later replaces it through startFailed(), keeping only the category.
Error audioFailure(OwnStartFailure failure)
{
    return TrovikError::audioSessionFailed(
        StartFailureCategories::categoryOf(failure), StartFailureCategories::detailOf(failure));
}

// An error that holds no TrovikError counts as a real failure, not as superseded.
bool isSuperseded(const Error& error)
{
    const TrovikError* trovik = error.as<TrovikError>();
    return trovik && trovik->kind == Kind::armSuperseded;
}

// For the log, which stays in English whatever the interface language is.
QString englishMessage(const Error& error)
{
    return error.message(AppLanguage::en);
}

// Marks a teardown finished on every way out of it.
struct TeardownEnd {
    // Stands for the same teardown as the copy in m_runningTeardown, which is the one a waiting
    // start looks at.
    TaskHandle handle;
    ~TeardownEnd() { handle.markFinished(); }
};

// Counts one call of startRecording() for as long as it runs. A start that
// ends after a wait may outlive its session: the count goes with it.
class StartInFlight {
public:
    StartInFlight(QObject* session, int& count) : m_session(session), m_count(&count) { ++*m_count; }
    ~StartInFlight()
    {
        // The pointer turns null when the session is destroyed. The counter is a member of that
        // session, so it must not be touched then.
        if (m_session)
            --*m_count;
    }
    // A copy would lower the count a second time.
    StartInFlight(const StartInFlight&) = delete;
    StartInFlight& operator=(const StartInFlight&) = delete;

private:
    QPointer<QObject> m_session;
    int* m_count;
};

} // namespace

// Asks for the interface language at the time of the failure, so a language changed during a long
// device wait is respected.
Error ShortDictationCaptureSession::startFailed(StartFailureCategory category) const
{
    return TrovikError::audioSessionFailed(
        category, StartFailureCategories::userMessage(category, m_environment.interfaceLanguage()));
}

// ---- Start and stop entries

QCoro::Task<Result<void>> ShortDictationCaptureSession::startRecording()
{
    assertMainThread();
    // The session can be destroyed during any suspension below, so members may be used after a
    // co_await only once this pointer has been checked.
    QPointer<ShortDictationCaptureSession> self(this);
    if (!m_state || m_state->isQuitPending())
        co_return {};
    ShortDeliveryWork work(m_state);
    // Counted before the first suspension, so a restart already shows while it waits for the old
    // start to end: the count is then 2, and endArmAfterAbandonedDeviceWait() keeps the old
    // start's failure message back.
    const StartInFlight inFlight(this, m_startsInFlight);
    TROVLOG_INFO(Trovlog::general, "Coordinator: startRecording requested");

    const SessionStatus state = m_state->recordingState();
    // The published status alone is not enough: an arm that is still asking for permissions has no
    // pipeline and is not yet active, and only m_isArmingCapture tells of it.
    if (m_pipeline || m_isArmingCapture || m_supervisor->isWaitingForDevice() || state == SessionStatus::active
        || state == SessionStatus::rebuilding || state == SessionStatus::waitingForDevice) {
        TROVLOG_INFO(Trovlog::general, "Coordinator: tearing down existing session before restart");
        co_await stopRecording();
        if (!self)
            co_return {};
        // A cut-short pause changes nothing.
        (void)co_await sleepFor(std::chrono::milliseconds(200));
        if (!self)
            co_return {};
    }
    // Needed even when nothing looked active above: a rollback or an abort clears the arming flag
    // and the pipeline before it suspends, and its remaining steps would otherwise stop the new
    // start's monitoring.
    co_await waitForRunningTeardown();
    if (!self)
        co_return {};

    // Reset once per start and not per arm, so that the second arm made by armFailureTail() still
    // counts against the limit.
    m_hardwareArmAttemptsThisStart = 0;
    m_supervisor->resetDeviceWaitBudget();

    ProductSessionLease& lease = *m_environment.lease;
    auto acquired = lease.tryAcquire(ProductSessionOwner::shortSession);
    // Earlier dictations of this session have been torn down by now, so a short hold is taken over
    // by force and the lease tried once more. Any other refusal ends the start without touching
    // the holder.
    if (!acquired && acquired.error() == SessionAdmissionError::busyShort) {
        // A short grant left behind by an earlier dictation.
        lease.forceRelease(ProductSessionOwner::shortSession);
        m_shortLeaseToken.reset();
        acquired = lease.tryAcquire(ProductSessionOwner::shortSession);
    }
    if (!acquired)
        co_return std::unexpected(Error(TrovikError::of(Kind::longSessionBlocksShortDictation)));
    const ProductSessionLeaseToken token = *acquired;
    m_shortLeaseToken = token;

    // A quit may have been requested during the waits above. The lease is already held here, so
    // returning without releasing it would keep it taken.
    if (!m_state || m_state->isQuitPending()) {
        co_await releaseShortLease(token);
        co_return {};
    }

    Result<void> armed = co_await startRecordingAfterLeaseAcquired();
    if (!self)
        co_return armed;
    if (armed)
        co_return {};
    if (isSuperseded(armed.error())) {
        // Whatever superseded the arm owns the lease now.
        TROVLOG_INFO(Trovlog::general, "Coordinator: start arm superseded (silent)");
        co_return {};
    }
    // The token decides whether there is anything left to release: if an abort has already
    // returned this lease, or a newer start holds another one, the call does nothing.
    co_await releaseShortLease(token);
    co_return armed;
}

// An empty `matching` releases whatever lease is held; a token releases only that same lease, so a
// late cleanup cannot free the lease of a newer dictation. The member is emptied before the
// release, so a repeated call finds nothing to do.
QCoro::Task<> ShortDictationCaptureSession::releaseShortLease(std::optional<ProductSessionLeaseToken> matching)
{
    if (!m_shortLeaseToken)
        co_return;
    if (matching && *matching != *m_shortLeaseToken)
        co_return;
    const ProductSessionLeaseToken held = *m_shortLeaseToken;
    m_shortLeaseToken.reset();
    m_environment.lease->release(held);
}

// Call it before the teardown's first suspension, or a start that arrives during that suspension
// finds nothing to wait for.
TaskHandle ShortDictationCaptureSession::beginTeardown()
{
    TaskHandle handle;
    m_runningTeardown = handle;
    return handle;
}

QCoro::Task<> ShortDictationCaptureSession::waitForRunningTeardown()
{
    QPointer<ShortDictationCaptureSession> self(this);
    // Looks again after each wait, because a stop or another teardown may have begun while this
    // coroutine was suspended. The handle is copied out first, since the members can be replaced
    // in the meantime.
    while (self) {
        std::optional<TaskHandle> pending;
        if (m_runningTeardown && !m_runningTeardown->isFinished())
            pending = m_runningTeardown;
        else if (const std::optional<TaskHandle> stop = m_stopRecordingTask; stop && !stop->isFinished())
            pending = stop;
        if (!pending)
            co_return;
        co_await pending->finished();
    }
}

// ---- The arm

QCoro::Task<Result<void>> ShortDictationCaptureSession::startRecordingAfterLeaseAcquired()
{
    QPointer<ShortDictationCaptureSession> self(this);

    // 1. Open the arm.
    const quint64 thisArm = ++m_captureArmGeneration;
    m_hasReachedCaptureReady = false;
    m_activeAppleLivePreview = false;
    m_didClearDraftThisArm = false;
    m_isArmingCapture = true;
    ++m_hardwareArmAttemptsThisStart;
    // With the default limit of 2, the first arm counts 1 and the second arm counts 2, and both
    // pass; a limit of 1 would refuse the second with timeoutWaiting. Nothing has been built at
    // this point, so clearing the arming flag is enough and the failure tail is not needed.
    if (m_hardwareArmAttemptsThisStart > m_settings.maxHardwareArmAttemptsIncludingRecovery) {
        m_isArmingCapture = false;
        co_return std::unexpected(startFailed(StartFailureCategory::timeoutWaiting));
    }
    if (m_state) {
        // Taken before commitCaptureReady() clears the draft, so that restoreDraftIfCleared() can
        // put the text back if the arm fails after that.
        m_preArmDraftSnapshot = m_state->transcriptText();
        m_state->markSessionAwaitingCaptureReady();
    }

    // 2. The pronunciation lexicon loads off the main thread, beside the
    // capture: only the correction waits for it, and the stop waits for the
    // correction. Speech is never lost to the load.
    ArmConfiguration config;
    // Read before the load begins: the correction uses the folder that was active when the arm
    // opened, even if another one is chosen while the lexicon loads.
    const std::optional<QString> activeFolder
        = m_environment.activeRecordFolderProvider ? m_environment.activeRecordFolderProvider() : std::nullopt;
    (void)freezeCorrectionAfterPronunciations(activeFolder, config.correction, thisArm);

    // 3. Freeze the dictation's configuration.
    if (m_captureArmGeneration != thisArm)
        co_return co_await failArm(thisArm, superseded());
    // Phrases, recogniser and language are read here once and kept in `config`, so a setting
    // changed while a permission prompt is open does not alter this arm.
    config.recognitionPhrases = SpeechTranscriptionSelector::parseUserPhrases(m_appSettings.customRecognitionPhrases());
    const LocalASRSelectionHeal::Report heal = m_environment.healLocalSelection(m_appSettings);
    if (heal.selectionMissing && heal.reason.contains(QLatin1String("sticky")))
        TROVLOG_INFO(
            Trovlog::general, "Coordinator: sticky missing local ASR selection %{public}s", heal.reason);
    config.recognizer = m_environment.shortDictationRecognizerResolver(m_appSettings);
    config.recognitionLanguage = parseRecognitionLanguage(m_appSettings.recognitionLanguage());
    if (const std::optional<TrovikError> unavailable = recognizerUnavailableError(config.recognizer.get()))
        co_return co_await failArm(thisArm, Error(*unavailable));
    config.captureWithoutLivePreviewAllowed = canCaptureWithoutAppleLivePreview(*config.recognizer);

    // 4. Speech recognition access.
    config.speechGranted = co_await m_environment.requestSpeechPermission();
    // With the session gone there is no state left to roll back, and failArm() works on members,
    // so the arm ends directly.
    if (!self)
        co_return std::unexpected(superseded());
    if (!config.speechGranted) {
        // Speech access is needed only for the live preview. A recogniser that can work without
        // the preview lets the dictation go on; for any other recogniser the refusal ends the arm.
        if (!config.captureWithoutLivePreviewAllowed)
            co_return co_await failArm(thisArm, errorOf(Kind::speechRecognizerNotAuthorized));
        TROVLOG_ERROR(Trovlog::general,
            "Coordinator: platform live preview unauthorized; continuing with complete-WAV final recognizer");
    }

    // 5. Microphone access.
    if (m_captureArmGeneration != thisArm)
        co_return co_await failArm(thisArm, superseded());
    const bool microphoneGranted = co_await m_environment.requestMicrophonePermission();
    if (!self)
        co_return std::unexpected(superseded());
    // Checked before the arm number without harm: if the arm was superseded during the prompt,
    // armFailureTail() compares the number first and reports that instead of the refusal.
    if (!microphoneGranted)
        co_return co_await failArm(thisArm, audioFailure(OwnStartFailure::permissionNotGranted));
    if (m_captureArmGeneration != thisArm)
        co_return co_await failArm(thisArm, superseded());
    co_await hopThroughEventLoop();
    if (!self)
        co_return std::unexpected(superseded());

    // 6. Reset the live text and forget the previous deliverable.
    m_accumulator->reset();
    m_lastPasteSnapshot.clear();
    // Drops the recogniser, correction and phrases of the previous dictation. Those chosen for
    // this arm are not affected, because they are still held in `config`.
    invalidateDeliverable();
    m_activeSessionID = QUuid::createUuid();

    // 7. Probe the input; wait for a usable microphone when there is none.
    const InputFormatSnapshot input = m_environment.readInputFormat();
    if (!input.isStartable()) {
        TROVLOG_ERROR(Trovlog::general,
            "Coordinator: input format not startable (present=%{bool}d rate=%f ch=%u); enter device wait",
            input.isPresent, input.sampleRate, input.channelCount);
        const bool available = co_await enterWaitingForDevice(
            thisArm, input.isPresent ? StartFailureCategory::formatUnreadable : StartFailureCategory::noDevice);
        if (!self)
            co_return std::unexpected(superseded());
        // A changed number means that the wait was abandoned. failArm() then cleans up only what
        // belongs to this arm, and its result is ignored because endArmAfterAbandonedDeviceWait()
        // decides whether the user gets a message.
        if (m_captureArmGeneration != thisArm) {
            (void)co_await failArm(thisArm, superseded());
            if (!self)
                co_return std::unexpected(superseded());
            co_return co_await endArmAfterAbandonedDeviceWait(thisArm);
        }
        if (!available)
            co_return co_await failArm(thisArm, startFailed(StartFailureCategory::timeoutWaiting));
    }

    // 8 to 17. Build, start and check the capture.
    std::shared_ptr<CapturePipeline> built;
    // `built` is filled by the callee, so a pipeline that was created before a later step failed
    // still reaches the failure tail and is stopped there.
    Result<void> captured = co_await buildStartAndCheckCapture(thisArm, config, built);
    if (!self)
        co_return captured;
    if (!captured) {
        const Error error = captured.error();
        co_return co_await armFailureTail(thisArm, std::move(built), error);
    }
    co_return {};
}

// Runs beside the arm, so its arguments are taken by value: the arm may end before the lexicon is
// loaded.
QCoro::Task<> ShortDictationCaptureSession::freezeCorrectionAfterPronunciations(
    std::optional<QString> activeFolder, OneShot<ShortDictationCorrectionSnapshotResolver::Snapshot> frozen,
    quint64 arm)
{
    QPointer<ShortDictationCaptureSession> self(this);
    auto preparing = m_environment.preparePronunciationResources();
    co_await std::move(preparing);
    if (!self)
        co_return;
    // Fulfilled even if the arm has been superseded, since the result goes only to that arm's own
    // configuration. The start stage below is shared state and is marked only for the current arm.
    frozen.fulfil(m_environment.correctionSnapshot(m_appSettings, activeFolder));
    if (m_state && m_captureArmGeneration == arm)
        m_state->markStartStage(DictationStartStage::correctionFrozen);
}

// The null pipeline also means that the rollback emits no start_failed sample.
QCoro::Task<Result<void>> ShortDictationCaptureSession::failArm(quint64 thisArm, Error error)
{
    co_return co_await armFailureTail(thisArm, nullptr, std::move(error));
}

QCoro::Task<Result<void>> ShortDictationCaptureSession::armFailureTail(
    quint64 thisArm, std::shared_ptr<CapturePipeline> pipeline, Error error)
{
    QPointer<ShortDictationCaptureSession> self(this);
    // The number is compared before the error is looked at: an arm that has been overtaken reports
    // superseded whatever went wrong in it, and leaves the draft to whoever overtook it.
    if (m_captureArmGeneration != thisArm) {
        co_await rollbackFailedArm(thisArm, pipeline, error, false);
        co_return std::unexpected(superseded());
    }
    if (isSuperseded(error)) {
        co_await rollbackFailedArm(thisArm, pipeline, error, false);
        if (self)
            restoreDraftIfCleared();
        co_return std::unexpected(superseded());
    }
    const TrovikError* trovik = error.as<TrovikError>();
    // Failures such as a missing speech permission or an unavailable recogniser cannot be cured by
    // waiting for a device, so they go back to the caller unchanged.
    if (trovik && trovik->kind != Kind::audioSessionFailed) {
        co_await rollbackFailedArm(thisArm, pipeline, error, pipeline != nullptr);
        if (!self || m_captureArmGeneration != thisArm + 1)
            co_return std::unexpected(superseded());
        restoreDraftIfCleared();
        co_return std::unexpected(error);
    }

    const StartFailureCategory category = StartFailureCategories::classify(error);
    co_await rollbackFailedArm(thisArm, pipeline, error, pipeline != nullptr);
    if (!self)
        co_return std::unexpected(superseded());
    const quint64 current = m_captureArmGeneration;
    // The rollback itself advances the number by exactly one. If arm 4 fails, 5 is expected here;
    // 6 means that something else, such as an abort, stepped in during the rollback.
    if (current != thisArm + 1)
        co_return std::unexpected(superseded());
    if (category != StartFailureCategory::permission && m_hardwareArmAttemptsThisStart <= 1) {
        // A hardware failure: wait for a usable device, then arm once more.
        m_isArmingCapture = true;
        // enterWaitingForDevice() refuses when no arm is open, and the rollback has just cleared
        // that flag, which is why it is set again above. The wait runs under the number the
        // rollback left behind.
        const bool available = co_await enterWaitingForDevice(current, category);
        if (!self)
            co_return std::unexpected(superseded());
        if (m_captureArmGeneration != current)
            co_return co_await endArmAfterAbandonedDeviceWait(current);
        // Arms again under the same lease. The attempt count is now 2, so a second hardware
        // failure skips this branch and ends the start with its category.
        if (available)
            co_return co_await startRecordingAfterLeaseAcquired();
        m_isArmingCapture = false;
        restoreDraftIfCleared();
        co_return std::unexpected(startFailed(StartFailureCategory::timeoutWaiting));
    }
    restoreDraftIfCleared();
    co_return std::unexpected(startFailed(category));
}

// ---- Device wait

QCoro::Task<bool> ShortDictationCaptureSession::enterWaitingForDevice(quint64 thisArm, StartFailureCategory category)
{
    // An arm that was superseded or closed before the wait began must not put the supervisor into
    // a wait that nobody expects.
    if (m_captureArmGeneration != thisArm || !m_isArmingCapture)
        co_return false;
    co_return co_await m_supervisor->waitForDevice(category);
}

// ---- Capture-ready

void ShortDictationCaptureSession::commitCaptureReady(quint64 expectedGeneration)
{
    // Takes effect once per arm. Repeated calls, calls for an older arm and calls during a device
    // wait drop out here, so the draft is not cleared twice or on behalf of a dead arm.
    if (!m_isArmingCapture || m_captureArmGeneration != expectedGeneration || m_hasReachedCaptureReady
        || m_supervisor->isWaitingForDevice())
        return;
    m_hasReachedCaptureReady = true;
    m_isArmingCapture = false;
    if (m_state) {
        m_state->prepareForFreshRecordingSession();
        // From here on a failure has to restore the draft, because the call above has cleared it.
        m_didClearDraftThisArm = true;
        // Active before the preparation ends: an observer must never see an
        // idle session that is no longer preparing in the middle of a start
        // (the first-use tour would take that for a finished dictation).
        m_state->setRecordingState(SessionStatus::active);
        m_state->markSessionCaptureReady();
    }
    m_supervisor->captureReady();
    TROVLOG_INFO(Trovlog::general, "Coordinator: capture-ready committed (clear-draft once + active UI)");
    if (m_state)
        m_state->markStartStage(DictationStartStage::captureReady);
}

// ---- Clearing and restoring

void ShortDictationCaptureSession::invalidateDeliverable()
{
    if (m_state)
        m_state->setIsFinalizingDeliverable(false);
    m_finalRecognition.forgetLastRequest();
    m_lastRecordingDuration = 0;
    m_activeAppleLivePreview = false;
    m_activeShortDictationRecognizer.reset();
    m_activeRecognitionLanguage.reset();
    m_activeFolderCorrection.reset();
    m_activeRecognitionPhrases.clear();
    shutdownActivePreparedRecognitionSession(std::nullopt);
}

// With a number, only a session prepared by that arm is shut down: rolling back arm 3 leaves the
// session of arm 5 running. Without a number, whatever is there is shut down.
void ShortDictationCaptureSession::shutdownActivePreparedRecognitionSession(std::optional<quint64> expectedArmGeneration)
{
    if (expectedArmGeneration
        && (!m_activePreparedRecognitionArmGeneration || *m_activePreparedRecognitionArmGeneration != *expectedArmGeneration))
        return;
    if (m_activeIncrementalRecognition) {
        m_activeIncrementalRecognition->cancel();
        m_activeIncrementalRecognition.reset();
    }
    m_activePreviewTimeline = ShortDictationPreviewTimeline {};
    m_activeIncrementalPreviewAllowed = false;
    if (m_activePreparedRecognitionSession) {
        m_activePreparedRecognitionSession->shutdown();
        m_activePreparedRecognitionSession.reset();
        m_activePreparedRecognitionArmGeneration.reset();
    }
}

// Does nothing unless this arm cleared the draft, so text is not overwritten by an arm that failed
// before capture-ready. The flag is dropped first, so a second call has no effect.
void ShortDictationCaptureSession::restoreDraftIfCleared()
{
    if (!m_didClearDraftThisArm)
        return;
    m_didClearDraftThisArm = false;
    if (m_state) {
        m_state->setTranscriptText(m_preArmDraftSnapshot);
        m_state->setLockedTextLength(0);
        m_state->setElapsedTime(0);
    }
    // Logs only the length, never the dictated text.
    TROVLOG_INFO(Trovlog::general, "Coordinator: restored pre-arm draft snapshot chars=%ld",
        static_cast<long>(TextMetrics::graphemeCount(m_preArmDraftSnapshot)));
}

// True only when a recording file existed and was deleted; a missing pipeline, a missing file and
// a failed deletion all give false.
bool ShortDictationCaptureSession::stopSessionFileAndCleanupResidual(const std::shared_ptr<CapturePipeline>& pipeline)
{
    if (!pipeline)
        return false;
    const std::optional<QString> file = pipeline->stopSessionFile();
    if (!file || !m_environment.deleteDeliveryAudio(*file))
        return false;
    TROVLOG_INFO(Trovlog::general, "Coordinator: cleaned re-recognition temp WAV %{public}s",
        logRedacted(QFileInfo(*file).fileName()));
    return true;
}

void ShortDictationCaptureSession::resetPanelAfterFailedArm(bool always)
{
    if (!m_state)
        return;
    const SessionStatus state = m_state->recordingState();
    // Without `always`, a status other than active or rebuilding is kept, while the abort mark
    // below is set in either case.
    if (always || state == SessionStatus::active || state == SessionStatus::rebuilding)
        m_state->setRecordingState(SessionStatus::idle);
    // Also resets the waveform, the delivery token and the commit coordinator.
    m_state->markSessionCaptureAborted();
}

// ---- Rollback and abort

QCoro::Task<> ShortDictationCaptureSession::rollbackFailedArm(
    quint64 thisArm, std::shared_ptr<CapturePipeline> audioPipeline, Error error, bool emitStartFailedSample)
{
    QPointer<ShortDictationCaptureSession> self(this);
    TROVLOG_ERROR(Trovlog::general, "Coordinator: start failed mid-way, rolling back (F-06): %{public}s", englishMessage(error));
    // The pipeline belongs to this arm alone, so it is taken down even when the arm has been
    // superseded. Its callback is removed first, so that a late first buffer cannot report
    // capture-ready for a failed arm.
    if (audioPipeline) {
        audioPipeline->setOnFirstConsumableBuffer({});
        stopSessionFileAndCleanupResidual(audioPipeline);
        audioPipeline->setSinkProvider({});
        audioPipeline->stop();
        // A newer arm may have put its own pipeline here, and that one must stay.
        if (m_pipeline == audioPipeline)
            m_pipeline.reset();
    }
    shutdownActivePreparedRecognitionSession(thisArm);
    // Everything below is shared with later arms, so an overtaken arm stops here.
    if (m_captureArmGeneration != thisArm) {
        TROVLOG_INFO(Trovlog::general, "Coordinator: rollback skipped shared teardown (arm superseded)");
        co_return;
    }
    // Registered before the first suspension and ended by its destructor, so a waiting start is
    // released even if the session is destroyed during the stop.
    TeardownEnd end { beginTeardown() };
    // Makes late work of the failed arm stale. armFailureTail() relies on the step being exactly
    // one.
    m_captureArmGeneration = thisArm + 1;
    m_isArmingCapture = false;
    m_hasReachedCaptureReady = false;
    m_activeAppleLivePreview = false;
    (void)m_supervisor->stopElapsedTime();
    // The local copy keeps the session manager alive until its stop has finished, even if this
    // object is destroyed meanwhile.
    const std::shared_ptr<SessionManagerProtocol> sessionManager = m_sessionManager;
    (void)co_await sessionManager->stopSession();
    if (!self)
        co_return;
    // A start that arrived meanwhile waits for this teardown, so what follows
    // never stops a newer dictation's monitoring or timers.
    m_monitor.stopMonitoring();
    m_memoryPressureGuard->stop();
    m_supervisor->stopPeriodicRebuild();
    if (emitStartFailedSample) {
        JsonObject payload;
        payload.insert(QStringLiteral("errorKind"), JsonValue(QStringLiteral("audioSessionFailed")));
        m_environment.sampleRecorder->emit(
            QStringLiteral("session.recording.start_failed"), std::nullopt, std::nullopt, payload);
        m_environment.sampleRecorder->close();
    }
    resetPanelAfterFailedArm(false);
}

QCoro::Task<> ShortDictationCaptureSession::abortArmingCapture(QString reason)
{
    QPointer<ShortDictationCaptureSession> self(this);
    TROVLOG_INFO(Trovlog::general, "Coordinator: abort arming capture reason=%{public}s", reason);
    TeardownEnd end { beginTeardown() };
    // Only the lease held when the abort began is released at its end.
    const std::optional<ProductSessionLeaseToken> leaseAtStart = m_shortLeaseToken;

    // Both the wait and the arm number are noted before they change below. If arm 4 is waiting, 4
    // is recorded and the number becomes 5; the waiting arm then sees that it was abandoned and
    // finds itself recorded as cancelled by a stop.
    const bool cancelsDeviceWait = m_supervisor->hasDeviceWait();
    m_deviceWaitCancelledArm = cancelsDeviceWait ? std::optional(m_captureArmGeneration) : std::nullopt;
    ++m_captureArmGeneration;
    m_isArmingCapture = false;
    m_hasReachedCaptureReady = false;
    m_activeAppleLivePreview = false;
    m_supervisor->cancelDeviceWait();
    // Taken out of the member before anything suspends, so other main-thread code no longer finds
    // a pipeline that is being stopped.
    const std::shared_ptr<CapturePipeline> taken = std::exchange(m_pipeline, nullptr);
    shutdownActivePreparedRecognitionSession(std::nullopt);
    if (taken)
        taken->setOnFirstConsumableBuffer({});
    (void)m_supervisor->stopElapsedTime();
    m_supervisor->stopPeriodicRebuild();
    m_supervisor->cancelAutoStop();
    stopSessionFileAndCleanupResidual(taken);
    if (taken) {
        taken->setSinkProvider({});
        taken->stop();
    }
    const std::shared_ptr<SessionManagerProtocol> sessionManager = m_sessionManager;
    (void)co_await sessionManager->stopSession();
    if (!self)
        co_return;
    m_monitor.stopMonitoring();
    m_memoryPressureGuard->stop();
    m_environment.sampleRecorder->close();
    restoreDraftIfCleared();
    resetPanelAfterFailedArm(true);
    if (leaseAtStart)
        co_await releaseShortLease(leaseAtStart);
}

QCoro::Task<Result<void>> ShortDictationCaptureSession::endArmAfterAbandonedDeviceWait(quint64 thisArm)
{
    QPointer<ShortDictationCaptureSession> self(this);
    // An empty value also differs from `thisArm`, so an arm that was overtaken without a cancelled
    // wait ends quietly.
    if (m_deviceWaitCancelledArm != thisArm)
        co_return std::unexpected(superseded());
    // The user stopped a start that never heard the microphone: it ends now
    // with the failure its wait would have ended with, once the abort has
    // released the microphone and the lease, so the message stays and the
    // next start finds everything free.
    co_await waitForRunningTeardown();
    // Checked again because another abort may have recorded a different arm during the wait.
    if (!self || m_deviceWaitCancelledArm != thisArm)
        co_return std::unexpected(superseded());
    m_deviceWaitCancelledArm.reset();
    // A restart or a quit cancels the wait as well; neither wants the message.
    if (m_startsInFlight > 1 || (m_state && m_state->isQuitPending()))
        co_return std::unexpected(superseded());
    TROVLOG_INFO(Trovlog::general, "Coordinator: stop cancelled the start waiting for a microphone");
    co_return std::unexpected(startFailed(StartFailureCategory::timeoutWaiting));
}

} // namespace velmora
