/*
 * Takes a live recording from the user's request to running audio capture, as one coroutine that
 * gives up quietly or with an error line at each gate. Control passes from the refusal check
 * through the file transition, engine choice, microphone permission, lease, state reset and
 * session on disk to the capture itself. Three things guard it while it waits: a QPointer for the
 * object's life, the capture identity for this start, and the bound session generation for the
 * session. The order matters, because what a later step takes must be handed back when a step
 * after it fails.
 */
#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/longsession/LongSessionEngines.h"

#include "VelmoraTrovik/longsession/LongSessionLiveRecording.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionPhaseTransitions.h"
#include "VelmoraTrovik/longsession/LongSessionTranscript.h"
#include "VelmoraTrovik/sessions/store/LongSessionContinuationContext.h"
#include "VelmoraTrovik/sessions/store/LongSessionSessionOrigin.h"
#include "VelmoraTrovik/values/LongSessionAudioSource.h"
#include "VelmoraTrovik/values/LongSessionMode.h"

#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/TextMetrics.h"
#include "VelmoraTrovik/llm/StructureWarmup.h"
#include "VelmoraTrovik/longsession/LongSessionCaptureStartError.h"
#include "VelmoraTrovik/longsession/LongSessionCoordinatorOperations.h"
#include "VelmoraTrovik/longsession/LongSessionEngineResolver.h"
#include "VelmoraTrovik/longsession/LongSessionLiveCaptureLifecycle.h"
#include "VelmoraTrovik/longsession/LongSessionLiveRevision.h"
#include "VelmoraTrovik/longsession/LongSessionLiveSegments.h"
#include "VelmoraTrovik/longsession/LongSessionNewSessionStore.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionTranscriptRevisionInput.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/LongSessionSettings.h"
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"

#include <QPointer>

namespace velmora {

namespace {

constexpr int kPartialTextIntervalMilliseconds = 250;

} // namespace

AppLanguage LongSessionLiveRecording::appLanguage() const
{
    return m_settings.appLanguage();
}

// The task carries no result: a caller learns of a failure from the error and status sent through
// m_binding, or from the phase. Each co_await is followed by a test of self before any member is
// used, and new awaits need the same. A continuationStore means an existing record is extended;
// without one a store is made further down.
QCoro::Task<> LongSessionLiveRecording::startLive(std::optional<LongSessionPromptPurpose> promptPurpose,
    std::optional<LongSessionTranscriptStore> continuationStore, LongSessionAudioSource audioSource)
{
    // The purpose: a continued manual note is always a personal note.
    std::optional<LongSessionPromptPurpose> purpose = livePurpose(promptPurpose, continuationStore);
    // Kept now because resetForLiveStart sets the elapsed time to 0. If a record showing 95
    // seconds cannot be continued, 95 is put back below.
    const double elapsedBeforeStart = m_sessionModel.elapsedSeconds();
    const AppLanguage lang = appLanguage();
    // A coordinator destroyed while the start waits (the application going)
    // ends the start where it waited: nothing of it may be touched then.
    QPointer<LongSessionLiveRecording> self(this);

    // An update restart or a quit refuses the start without touching anything.
    if (refusesLiveStart(lang))
        co_return;

    Q_EMIT liveStartRequested();
    // An open continuation blocks a start just as a running capture does. Nothing has been
    // acquired yet, so there is nothing to undo.
    if (m_sessionModel.isLiveActive() || hasLiveCaptureResources() || m_binding.continuation())
        co_return;

    // Once an ID is granted, each exit with the object still alive has to emit fileTransitionEnded
    // with it. Without an ID there is no transition to end.
    const std::optional<QUuid> transitionID = co_await m_context.beginFileTransition();
    if (!self || !transitionID)
        co_return;
    Q_EMIT liveStartStoppingFileWork();
    const bool fileEnded = co_await m_context.cancelAndWaitForFileTranscription(*transitionID);
    if (!self)
        co_return;
    // Asked a second time because other code ran during the two waits and may have made a live
    // session active.
    if (!fileEnded || m_sessionModel.isLiveActive() || hasLiveCaptureResources()) {
        Q_EMIT fileTransitionEnded(*transitionID);
        co_return;
    }

    // Runs twice: here, and again inside resetForLiveStart once the previous session has been
    // forgotten. With no purpose given, the current one is left alone.
    const auto selectPurpose = [this, &purpose] {
        if (!purpose)
            return;
        m_insightsState.purposeAssigned(*purpose);
    };
    selectPurpose();
    m_binding.askNavigation(LongSessionSessionBinding::Destination::session);
    m_binding.modeSwitched(LongSessionMode::live);
    m_binding.askHistoryList(false);
    m_binding.errorCleared();

    // Only the combined source needs the computer's audio; a microphone recording passes without
    // the question. The error is reported after errorCleared, which would otherwise wipe it.
    if (audioSource == LongSessionAudioSource::microphoneAndSystem && !systemAudioAvailable()) {
        m_binding.errorReported(LongSessionMessage::of<&LongSessionL10n::computerAudioUnavailable>());
        Q_EMIT fileTransitionEnded(*transitionID);
        co_return;
    }
    m_liveAudioSource = audioSource;

    const bool ownStore = m_newSessionStore->followsSettings();
    const LongSessionRecognitionConfiguration configuration = m_engineResolver.selectedConfiguration(m_settings);
    // An engine that is not ready stops the start only when the new-session store follows the
    // settings. Otherwise the configuration is adopted as it stands.
    if (ownStore && !configuration.isReady) {
        requestEngineSelection(true);
        Q_EMIT fileTransitionEnded(*transitionID);
        co_return;
    }
    m_engines.adoptRecognitionConfiguration(configuration);

    // From here every way out releases a capture identity that never
    // started, and ends the transition.
    const QUuid captureID = m_liveCaptureLifecycle.begin();
    // The capture identity already exists when listeners hear this, and the wait for the
    // microphone permission then falls outside the transition.
    Q_EMIT fileTransitionEnded(*transitionID);
    bool started = false;
    // The isCurrent test keeps a late clean-up from cancelling the identity of a newer start.
    // started is captured by reference, so its value at the time of the call decides. The lambda
    // uses this, so it must not run once self is null.
    const auto cleanup = [this, captureID, transitionID, &started] {
        if (!started && m_liveCaptureLifecycle.isCurrent(captureID))
            m_liveCaptureLifecycle.cancel();
        Q_EMIT fileTransitionEnded(*transitionID);
    };
    const auto stillCurrent = [this, captureID] { return m_liveCaptureLifecycle.isCurrent(captureID); };

    const bool permitted = co_await requestMicrophonePermissionForLiveStart(lang, captureID);
    if (!self)
        co_return;
    // False covers both a refusal and a start that was superseded during the prompt. The callee
    // has already reported a refusal, so no error is added here.
    if (!permitted) {
        cleanup();
        co_return;
    }

    // The session directory; nothing is created yet.
    std::optional<QString> recordFolderName;
    std::optional<LongSessionTranscriptStore> store = continuationStore;
    if (ownStore)
        recordFolderName = LongSessionRecordArchive::normalizedConfiguredFolderName(
            LongSessionSettings(m_settings.defaults()).recordFolderNameStorage());
    if (!store)
        store = m_newSessionStore->make(m_sessionModel.historyBaseDirectory());

    const std::optional<TranscriptRevisionInput> revisionInput
        = liveRevisionInput(continuationStore, store, recordFolderName);
    // Without glossary terms there is nothing to prepare and the start goes on without waiting.
    if (revisionInput && !revisionInput->terms.isEmpty())
        co_await m_revision.prepareResources();
    if (!self)
        co_return;
    if (!stillCurrent()) {
        cleanup();
        co_return;
    }

    auto granted = m_lease.tryAcquire(ProductSessionOwner::longSession);
    // A lease won by a start that is no longer current goes back through its own token, since
    // m_longLeaseToken has not been set yet.
    if (!stillCurrent()) {
        if (granted)
            m_lease.release(*granted);
        cleanup();
        co_return;
    }
    if (!granted) {
        // When another long session holds the lease, the start ends without an error line; any
        // other refusal asks the user to finish the short dictation.
        if (granted.error() != SessionAdmissionError::busyLong) {
            m_binding.errorReported(LongSessionMessage::of<&LongSessionL10n::finishShortDictationFirst>());
            if (!m_sessionModel.advancePhase(LongSessionPhaseEvent::liveStartRefusedForShortDictation)) {
                // The start ends here either way: its error line stands, and
                // the clean-up below lets its capture identity go.
            }
            m_binding.statusChanged();
        }
        cleanup();
        co_return;
    }

    // The session starts afresh.
    m_longLeaseToken = *granted;
    // False means the phase did not allow a new live session and nothing was reset. The lease is
    // already held by then, so it has to be released here.
    if (!resetForLiveStart(continuationStore, selectPurpose, store)) {
        co_await releaseLongLease();
        if (self)
            cleanup();
        co_return;
    }

    // The session on disk: a new directory, or the continuation's journal.
    const QUuid generation = m_binding.boundSessionGeneration();
    QCoro::Task<std::optional<QString>> creating = createLiveSessionOnDisk(
        continuationStore, store, recordFolderName, audioSource, revisionInput, lang);
    const std::optional<QString> creationError = co_await std::move(creating);
    if (!self)
        co_return;
    // A discard or a newer session during the file work owns the teardown.
    if (m_binding.boundSessionGeneration() != generation) {
        cleanup();
        co_return;
    }
    // The presence of the value marks the failure, not its text: a continuation that could not
    // begin returns an empty string.
    if (creationError) {
        if (!continuationStore) {
            m_binding.sessionLetGo();
            m_transcript.titleShown(QString());
            m_binding.errorReported(
                LongSessionMessage::of<&LongSessionL10n::errCreateRecord>(*creationError));
            m_binding.sessionStoreLetGo();
            if (!m_sessionModel.advancePhase(LongSessionPhaseEvent::liveSessionNotCreated)) {
                // The start ends here either way: the lease and the capture
                // identity go below whatever the phase shows.
            }
        } else {
            if (!m_sessionModel.advancePhase(LongSessionPhaseEvent::liveSessionNotCreated)) {
                // The continued record is given back below whatever the
                // phase shows: editable, with its own time and the reason.
            }
            // Undoes the lock resetForLiveStart put on the transcript of a continued record.
            m_transcript.editingAllowed(true);
            m_binding.elapsedMeasured(elapsedBeforeStart);
            m_binding.errorReported(LongSessionL10n::continuationCouldNotStart());
            m_binding.continuationTimeDropped();
        }
        m_binding.statusChanged();
        co_await releaseLongLease();
        if (self)
            cleanup();
        co_return;
    }

    // The screen follows the session; the guards and the insights are armed.
    m_binding.sessionShownBound(store->directory(), LongSessionSessionOrigin::live);
    QPointer<LongSessionLiveRecording> weak(this);
    // The callback is kept beyond this call, so it holds a weak pointer and drops text that
    // arrives after the object is gone.
    m_engines.beginPartialText(kPartialTextIntervalMilliseconds, [weak](const QString& text) {
        if (weak)
            weak->m_transcript.previewHeard(text);
    });
    installMemoryPressureHandlers();
    m_recordingStartedAt = m_clock.monotonicNow();
    const bool insightsEnabled = LongSessionSettings(m_settings.defaults()).liveInsightsEnabled();
    const bool opensDevices = m_captureStart.opensDevices();
    if (opensDevices)
        StructureWarmup::suspendForLongSession(m_settings, !insightsEnabled);
    // Set only for a continuation, whose earlier text is counted in graphemes: an "é" stored as a
    // letter plus a combining accent counts as 1, not 2.
    std::optional<int> digestedCharCount;
    if (m_binding.continuation())
        digestedCharCount = int(TextMetrics::graphemeCount(m_binding.continuation()->baselineRaw));
    Q_EMIT liveSessionStarted(insightsEnabled, digestedCharCount);

    // One await of a named task: g++ 12 frees the result of an await inside a
    // conditional expression before it is copied out.
    QCoro::Task<CaptureStartResult> starting
        = opensDevices ? startAudioCaptureWithRetry(captureID) : m_captureStart.start(captureID);
    const CaptureStartResult capture = co_await std::move(starting);
    if (!self)
        co_return;
    if (!capture) {
        co_await handleCaptureStartFailure(capture.error(), captureID, lang);
        if (self)
            cleanup();
        co_return;
    }

    // The start may have been cancelled while capture was opening. In that case neither the
    // warm-up nor the timer begins, and started stays false.
    if (stillCurrent()) {
        started = true;
        if (opensDevices)
            m_engines.scheduleASRWarmup(LongSessionLiveSegments::liveInvocationContractID());
        startElapsedTimer();
        m_binding.statusChanged();
        // This pointer hides the configuration value read earlier and may be null, hence the
        // fallback name in the log.
        const LongSessionRecognitionConfiguration* configuration = m_engines.recognitionConfiguration();
        const QString engine = configuration && configuration->engine ? toString(*configuration->engine)
            : QStringLiteral("unavailable");
        TROVLOG_INFO(Trovlog::session(), "LongSession: live started engine=%s lang=%s", engine,
            m_sessionModel.recognitionLanguageRaw());
    }
    // After a successful start this no longer cancels anything, because started is true.
    cleanup();
}

// With reportsError false the selection is requested without an error line. The callback is
// optional; when it is unset, only the error, if asked for, reaches the user.
void LongSessionLiveRecording::requestEngineSelection(bool reportsError)
{
    if (reportsError) {
        m_binding.errorReported(
            LongSessionMessage::of<&LongSessionL10n::engineUnavailableForLongRecording>());
        m_binding.statusChanged();
    }
    if (m_operations.onEngineSelectionRequired)
        m_operations.onEngineSelectionRequired();
}

} // namespace velmora
