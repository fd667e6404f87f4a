#include "VelmoraTrovik/correction/LongSessionRevisionGlossarySnapshot.h"
#include "VelmoraTrovik/longsession/LongSessionCoordinatorOperations.h"
#include "VelmoraTrovik/longsession/LongSessionLiveRecording.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/sessions/store/LongSessionContinuationContext.h"
#include "VelmoraTrovik/sessions/store/LongSessionSessionOrigin.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"
#include "VelmoraTrovik/values/LongSessionAudioSource.h"
#include "VelmoraTrovik/values/LongSessionMode.h"

#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/TextMetrics.h"
#include "VelmoraTrovik/audio/AudioTexts.h"
#include "VelmoraTrovik/llm/StructureWarmup.h"
#include "VelmoraTrovik/longsession/LongSessionCaptureStartError.h"
#include "VelmoraTrovik/longsession/LongSessionEngineResolver.h"
#include "VelmoraTrovik/longsession/LongSessionLiveCaptureLifecycle.h"
#include "VelmoraTrovik/longsession/LongSessionLiveSubtitleState.h"
#include "VelmoraTrovik/longsession/LongSessionNewSessionStore.h"
#include "VelmoraTrovik/longsession/LongSessionScreenWriter.h"
#include "VelmoraTrovik/longsession/LongSessionTranscriptRevisionInput.h"
#include "VelmoraTrovik/longsession/LongSessionUIUpdateCoalescer.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/LongSessionSettings.h"
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace velmora {

namespace {

constexpr double kRefusalToastSeconds = 2.2;
constexpr int kPartialTextIntervalMilliseconds = 250;
constexpr int kFlatWaveformBars = LongSessionViewModel::kWaveformBarCount;
constexpr float kFlatWaveformLevel = 2.0f;

} // namespace

AppLanguage LongSessionLiveRecording::appLanguage() const
{
    return m_settings.appLanguage();
}

QCoro::Task<bool> LongSessionLiveRecording::requestMicrophonePermissionForLiveStart(
    AppLanguage lang, std::optional<QUuid> captureID)
{
    QPointer<LongSessionLiveRecording> self(this);
    const bool granted = co_await m_operations.microphonePermissionRequester();
    if (!self || (captureID && !m_liveCaptureLifecycle.isCurrent(*captureID)))
        co_return false;
    if (granted)
        co_return true;
    m_viewModel.setPhase(LongSessionPhase::failed);
    m_viewModel.setErrorMessage(QStringLiteral("无法启动麦克风：") + AudioTexts::microphonePermissionNotGranted(lang));
    m_viewModel.refreshStatusDetail(lang);
    co_return false;
}

QCoro::Task<> LongSessionLiveRecording::startLive(std::optional<LongSessionPromptPurpose> promptPurpose,
    std::optional<LongSessionTranscriptStore> continuationStore, LongSessionAudioSource audioSource)
{
    // The purpose: a continued manual note is always a personal note.
    std::optional<LongSessionPromptPurpose> purpose = promptPurpose;
    if (continuationStore) {
        const auto manifest = continuationStore->load();
        if (manifest && manifest->isManualNote.value_or(false))
            purpose = LongSessionPromptPurpose::personal;
    }
    const double elapsedBeforeStart = m_viewModel.elapsedSeconds();
    const AppLanguage lang = appLanguage();
    // A coordinator destroyed while the start waits (the application going)
    // ends the start where it waited: nothing of it may be touched then.
    QPointer<LongSessionLiveRecording> self(this);

    // An update restart or a quit refuses the start without touching anything.
    const LiveStartRefusal refusal = m_operations.liveStartRefusal();
    if (refusal != LiveStartRefusal::none) {
        if (m_operations.presentToast)
            m_operations.presentToast(refusal == LiveStartRefusal::restarting
                    ? LongSessionL10n::liveStartRestarting(lang)
                    : LongSessionL10n::liveStartQuitting(lang),
                kRefusalToastSeconds);
        co_return;
    }

    m_roads.cancelHistoricalSessionOpen();
    if (m_viewModel.isLiveActive() || hasLiveCaptureResources() || m_liveContinuation)
        co_return;

    const std::optional<QUuid> transitionID = m_roads.beginFileTransition(false);
    if (!transitionID)
        co_return;
    m_roads.cancelInsights();
    const bool fileEnded = co_await m_roads.cancelAndWaitForFileTranscription(*transitionID);
    if (!self)
        co_return;
    if (!fileEnded || m_viewModel.isLiveActive() || hasLiveCaptureResources()) {
        m_roads.endFileTransition(*transitionID);
        co_return;
    }

    const auto selectPurpose = [this, &purpose] {
        if (!purpose)
            return;
        m_viewModel.setInsightPromptPurpose(purpose);
        m_viewModel.setInsightPromptPurposeSelectedByUser(true);
    };
    selectPurpose();
    m_viewModel.requestNavigation(LongSessionViewModel::Destination::session);
    m_viewModel.setMode(LongSessionMode::live);
    m_viewModel.requestHistoryList(false);
    m_viewModel.setErrorMessage(std::nullopt);

    if (audioSource == LongSessionAudioSource::microphoneAndSystem
        && !m_operations.systemAudioAvailability()) {
        m_viewModel.setErrorMessage(LongSessionMessage::of<&LongSessionL10n::computerAudioUnavailable>());
        m_roads.endFileTransition(*transitionID);
        co_return;
    }
    m_liveAudioSource = audioSource;

    const bool ownStore = m_newSessionStore->followsSettings();
    const LongSessionRecognitionConfiguration configuration = m_engineResolver.selectedConfiguration(m_settings);
    if (ownStore && !configuration.isReady) {
        m_roads.requestEngineSelection(lang, true);
        m_roads.endFileTransition(*transitionID);
        co_return;
    }
    m_roads.adoptRecognitionConfiguration(configuration);

    // From here every way out releases a capture identity that never
    // started, and ends the transition.
    const QUuid captureID = m_liveCaptureLifecycle.begin();
    m_roads.endFileTransition(*transitionID);
    bool started = false;
    const auto cleanup = [this, captureID, transitionID, &started] {
        if (!started && m_liveCaptureLifecycle.isCurrent(captureID))
            m_liveCaptureLifecycle.cancel();
        m_roads.endFileTransition(*transitionID);
    };
    const auto stillCurrent = [this, captureID] { return m_liveCaptureLifecycle.isCurrent(captureID); };

    const bool permitted = co_await requestMicrophonePermissionForLiveStart(lang, captureID);
    if (!self)
        co_return;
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
        store = m_newSessionStore->make(m_viewModel.historyBaseDirectory());

    std::optional<TranscriptRevisionInput> revisionInput;
    if (continuationStore) {
        if (const auto manifest = store->load())
            revisionInput = m_roads.transcriptRevisionInput(*store, *manifest);
    } else {
        revisionInput = m_roads.newTranscriptRevisionInput(recordFolderName.value_or(QString()));
    }
    if (revisionInput && !revisionInput->terms.isEmpty())
        co_await m_roads.prepareTranscriptRevisionResources();
    if (!self)
        co_return;
    if (!stillCurrent()) {
        cleanup();
        co_return;
    }

    auto granted = m_lease.tryAcquire(ProductSessionOwner::longSession);
    if (!stillCurrent()) {
        if (granted)
            m_lease.release(*granted);
        cleanup();
        co_return;
    }
    if (!granted) {
        if (granted.error() != SessionAdmissionError::busyLong) {
            m_viewModel.setErrorMessage(
                LongSessionMessage::of<&LongSessionL10n::finishShortDictationFirst>());
            m_viewModel.setPhase(LongSessionPhase::failed);
            m_viewModel.refreshStatusDetail(lang);
        }
        cleanup();
        co_return;
    }

    // The session starts afresh.
    m_longLeaseToken = *granted;
    m_viewModel.setPhase(LongSessionPhase::recording);
    m_roads.cancelStructure();
    m_roads.cancelInsights();
    m_sessionGeneration = QUuid::createUuid();
    m_activePartialRequestID.reset();
    if (continuationStore)
        m_viewModel.setRawEditingAllowed(false);
    else
        m_viewModel.resetTranscript();
    m_liveContinuation.reset();
    m_liveCaptureEndedAt.reset();
    m_newlyCreatedLiveDirectory.reset();
    m_newlyCreatedLiveCleanup.reset();
    m_continuationAppendedText.clear();
    selectPurpose();
    m_viewModel.setCompletedSegmentCount(0);
    m_viewModel.setQueueDepth(0);
    m_viewModel.setRecognitionRetryStatus(std::nullopt);
    m_consecutiveVoicedEmptySegments = 0;
    m_viewModel.setElapsedSeconds(0);
    m_elapsedAccumulatedBeforeRun = 0;
    m_viewModel.setInputLevel(0);
    m_viewModel.setCapturedBufferCount(0);
    m_viewModel.setInputLevels(QList<float>(kFlatWaveformBars, kFlatWaveformLevel));
    m_nextSegmentIndex = 0;
    m_roads.resetLiveSubtitles();
    m_pendingLiveSegmentPersists.clear();
    m_pendingLiveSegmentStore.reset();
    m_lastLiveSegmentPersistAt.reset();
    m_transcriptRevisionGlossary = LongSessionRevisionGlossarySnapshot::empty();
    m_transcriptRevisionEnabled = false;
    m_preContextualLiveText.clear();
    m_transcriptStore = store;

    // The session on disk: a new directory, or the continuation's journal.
    std::optional<QString> creationError;
    if (!continuationStore) {
        const QDateTime now = m_clock.wallNow();
        auto created = store->create(now, recordFolderName, audioSource);
        if (!created) {
            creationError = created.error().message(lang);
        } else {
            m_roads.configureTranscriptRevisionGlossary(*store, *created, revisionInput);
            const QString title = LongSessionL10n::defaultLiveTitle(lang, created->startedAt);
            auto titled = store->updateDisplayTitle(title, LongSessionDisplayTitleSource::system);
            if (!titled) {
                creationError = titled.error().message(lang);
            } else {
                m_viewModel.setSessionTitle(title);
                m_newlyCreatedLiveDirectory = store->directory();
                auto claim = ExecuteSafetyGate::claimWorkDirectory(store->directory(),
                    ExecuteSafetyGate::WorkDirectoryPurpose::emptyCapture,
                    QFileInfo(QDir::cleanPath(store->directory())).path(), m_storeEnvironment.files);
                if (!claim)
                    creationError = claim.error().message(lang);
                else
                    m_newlyCreatedLiveCleanup = *claim;
                m_viewModel.setContinuationBaseSeconds(std::nullopt);
            }
        }
    } else {
        auto context = store->beginContinuation(m_clock.wallNow());
        if (!context) {
            creationError = QString();
        } else {
            m_liveContinuation = *context;
            m_nextSegmentIndex = context->nextSegmentIndex;
            m_liveSubtitleState = LongSessionLiveSubtitleState(m_nextSegmentIndex);
            m_elapsedAccumulatedBeforeRun = context->baseDurationSeconds;
            m_viewModel.setElapsedSeconds(context->baseDurationSeconds);
            m_viewModel.setContinuationBaseSeconds(context->baseDurationSeconds);
            m_viewModel.acceptEditedRaw(context->baselineRaw);
            if (const auto manifest = store->load())
                m_roads.configureTranscriptRevisionGlossary(*store, *manifest, revisionInput);
            else
                creationError = manifest.error().message(lang);
        }
    }
    if (creationError) {
        if (!continuationStore) {
            m_viewModel.setSessionBound(false);
            m_viewModel.setActiveSessionDirectory(std::nullopt);
            m_viewModel.setSessionOrigin(LongSessionSessionOrigin::unknown);
            m_viewModel.setSessionTitle(QString());
            m_viewModel.setErrorMessage(
                LongSessionMessage::of<&LongSessionL10n::errCreateRecord>(*creationError));
            m_transcriptStore.reset();
            m_viewModel.setPhase(LongSessionPhase::failed);
        } else {
            m_viewModel.setPhase(LongSessionPhase::failed);
            m_viewModel.setRawEditingAllowed(true);
            m_viewModel.setElapsedSeconds(elapsedBeforeStart);
            m_viewModel.setErrorMessage(LongSessionL10n::continuationCouldNotStart());
            m_viewModel.setContinuationBaseSeconds(std::nullopt);
        }
        m_viewModel.refreshStatusDetail(lang);
        co_await releaseLongLease();
        if (self)
            cleanup();
        co_return;
    }

    // The screen follows the session; the guards and the insights are armed.
    m_viewModel.setActiveSessionDirectory(store->directory());
    m_viewModel.setSessionOrigin(LongSessionSessionOrigin::live);
    m_viewModel.setSessionBound(true);
    QPointer<LongSessionLiveRecording> weak(this);
    m_partialCoalescer = std::make_unique<LongSessionUIUpdateCoalescer>(
        m_clock, kPartialTextIntervalMilliseconds, [weak](const QString& text) {
            if (weak)
                weak->m_viewModel.updatePartialText(text);
        });
    installMemoryPressureHandlers();
    m_recordingStartedAt = m_clock.monotonicNow();
    const bool insightsEnabled = LongSessionSettings(m_settings.defaults()).liveInsightsEnabled();
    const bool opensDevices = m_captureStart.opensDevices();
    if (opensDevices)
        StructureWarmup::suspendForLongSession(m_settings, !insightsEnabled);
    m_roads.prepareLiveInsights(insightsEnabled);
    if (m_liveContinuation)
        m_roads.setDigestedInsightCharCount(int(TextMetrics::graphemeCount(m_liveContinuation->baselineRaw)));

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

    if (stillCurrent()) {
        started = true;
        if (opensDevices)
            m_roads.scheduleLiveASRWarmup();
        startElapsedTimer();
        m_viewModel.refreshStatusDetail(lang);
        const QString engine = m_recognitionConfiguration && m_recognitionConfiguration->engine
            ? toString(*m_recognitionConfiguration->engine)
            : QStringLiteral("unavailable");
        TROVLOG_INFO(Trovlog::session(), "LongSession: live started engine=%s lang=%s", engine,
            m_viewModel.recognitionLanguageRaw());
    }
    cleanup();
}

} // namespace velmora
