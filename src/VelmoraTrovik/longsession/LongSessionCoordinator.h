#pragma once

#include "VelmoraBase/concurrency/TaskHandle.h"
#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraTrovik/audio/LongSessionAudioSource.h"
#include "VelmoraTrovik/audio/MeetingAudioFailure.h"
#include "VelmoraTrovik/correction/LongSessionTranscriptRevisionPipeline.h"
#include "VelmoraTrovik/correction/UserLearnedCorrectionReviser.h"
#include "VelmoraTrovik/engines/whisper/WhisperPersistentSession.h"
#include "VelmoraTrovik/longsession/LongSessionLiveCaptureLifecycle.h"
#include "VelmoraTrovik/longsession/archive/LongSessionRecordArchiveResults.h"
#include "VelmoraTrovik/longsession/LongSessionLiveSubtitleState.h"
#include "VelmoraTrovik/longsession/LongSessionRecognitionConfiguration.h"
#include "VelmoraTrovik/longsession/LongSessionSegmentOutcome.h"
#include "VelmoraTrovik/longsession/LongSessionSerialTaskQueue.h"
#include "VelmoraTrovik/longsession/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/longsession/insights/LongSessionCloudRollingProgress.h"
#include "VelmoraTrovik/resources/ProductSessionLease.h"
#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"
#include "VelmoraTrovik/values/LongSessionPromptPurpose.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <atomic>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QTimer;

namespace velmora {

class AppSettings;
class AudioPipeline;
class LearnedCorrectionStore;
class LongSessionArchiveHooks;
class LocalHeavyTaskScheduler;
class LongSessionEngineResolver;
class LongSessionLiveSubtitleStream;
class LongSessionSegmentWriter;
class LongSessionUIUpdateCoalescer;
class LongSessionViewModel;
class QwenLiveAsr;
class ShortDictationWarmRecognizerPool;
class SystemMemoryPressureGuard;

// Runs the long-session lifecycle on the main thread: live start and stop,
// continuation, the transition guard that switches background work off,
// engine warm-up and the runtime it shares with short dictation, and the
// read-only questions about live resources and pending work that the quit
// controller, the updater, the records-root switch and the workbench ask.
// It publishes nothing itself: every change the screen shows goes into the
// view model it is given.
//
// Thread rule: main thread only. Callbacks from other threads reach it
// through queued calls; coroutines re-check the coordinator and the
// identity they started under after every suspension. It is built once by
// the composition root and lives as long as the process.
class LongSessionCoordinator final : public QObject {
    Q_OBJECT

public:
    // Why a live start is refused before it touches anything.
    enum class LiveStartRefusal { none, restarting, quitting };

    // Why an audio capture could not start.
    struct CaptureStartError {
        enum class Kind {
            // The start was superseded, stopped or its task cancelled.
            cancelled,
            // The microphone-plus-computer-audio capture failed.
            meeting,
            // Any other failure, with its detail.
            other,
        };
        Kind kind = Kind::other;
        MeetingAudioFailure meetingFailure = MeetingAudioFailure::capture;
        QString detail;

        static CaptureStartError cancelled() { return { Kind::cancelled, {}, {} }; }
        static CaptureStartError meeting(MeetingAudioFailure failure) { return { Kind::meeting, failure, {} }; }
        static CaptureStartError other(QString detail) { return { Kind::other, {}, std::move(detail) }; }
        bool operator==(const CaptureStartError&) const = default;
    };
    using CaptureStartResult = std::expected<void, CaptureStartError>;

    // What a session's frozen recognition glossary is built from.
    struct TranscriptRevisionInput {
        QStringList terms;
        QList<UserLearnedCorrectionReviser::Rule> correctionRules;
        // The session was frozen under the legacy revision policy.
        bool legacy = false;

        bool operator==(const TranscriptRevisionInput&) const = default;
    };

    // What a Whisper warm-up asks for: the model, the Whisper language
    // ("zh", "en" or "auto") and the invocation contract of the server.
    struct WhisperWarmupRequest {
        QUrl modelURL;
        QString language;
        QString invocationContractID;
    };

    struct Operations {
        // Asks for microphone access; required.
        std::function<QCoro::Task<bool>()> microphonePermissionRequester;
        // Whether computer audio can be captured (a sound server with a
        // monitor of the default output); required.
        std::function<bool()> systemAudioAvailability;
        // Makes the persistent Qwen helper of an adopted configuration; required.
        LongSessionRecognitionConfiguration::MakeLiveAsr makeLiveAsr;
        // The server configuration a Whisper warm-up prepares: the installed
        // command-line program, the server beside it and the backend chosen
        // for it; nothing when either program is missing. Required.
        std::function<std::optional<WhisperPersistentSession::Configuration>(const WhisperWarmupRequest&)>
            whisperServerConfiguration;
        // Shows the engine picker beside the long-session window; optional.
        std::function<void()> onEngineSelectionRequired;
        // Why a live start must be refused at this moment: an update restart
        // or a hand-off to the installer, a quit, or nothing; required.
        std::function<LiveStartRefusal()> liveStartRefusal;
        // Shows a short notice for `seconds` (the toast of the dictation
        // shortcut); optional, nothing is shown without it.
        std::function<void(const QString& text, double seconds)> presentToast;
        // Shows a non-blocking open dialog for one audio file with `message`
        // and calls `chosen` with the file, or with nothing when the user
        // cancels; optional, no file is offered without it.
        std::function<void(const QString& message, std::function<void(std::optional<QString> path)> chosen)>
            chooseAudioFile;
    };

    // Replacement points for tests; the production path has none set.
    struct Hooks {
        // Supplies the store of a fresh session; with it the engine
        // readiness check and the record-folder lookup are skipped.
        std::function<LongSessionTranscriptStore()> liveTranscriptStoreFactory;
        // Replaces the audio capture start; with it the structure warm-up
        // suspension and the recogniser warm-up are skipped.
        std::function<QCoro::Task<CaptureStartResult>(QUuid captureID)> audioCaptureStart;
        // Replaces the pronunciation-resource preparation.
        std::function<QCoro::Task<>()> contextualPreparation;
        // Replaces the live-insights setting for a continuation.
        std::optional<bool> continuationInsightsEnabled;
    };

    struct Dependencies {
        // Outlives the coordinator.
        LongSessionViewModel& viewModel;
        // The application's settings; the long-session group is read over
        // their defaults.
        AppSettings& settings;
        const LongSessionEngineResolver& engineResolver;
        LearnedCorrectionStore& learnedCorrections;
        // The long session's own guard; its handlers are installed by the
        // live start.
        SystemMemoryPressureGuard& memoryGuard;
        // The environment every session store is built with; outlives the coordinator.
        const LongSessionTranscriptStore::Environment& storeEnvironment;
        Clock& clock;
        ProductSessionLease& lease;
        ShortDictationWarmRecognizerPool& warmPool;
        LocalHeavyTaskScheduler& heavyTasks;
        // The Qwen helper used until a configuration is adopted; required.
        std::shared_ptr<QwenLiveAsr> liveAsr;
        // The Whisper server session, kept for the coordinator's life; required.
        std::shared_ptr<WhisperPersistentSession> whisperSession;
        Operations operations;
        Hooks hooks {};
        // The record archive, the records submission and the records sync;
        // required, outlives the coordinator.
        LongSessionArchiveHooks* archiveHooks = nullptr;
    };

    // Stops the process when a required dependency is missing.
    explicit LongSessionCoordinator(Dependencies dependencies);
    ~LongSessionCoordinator() override;

    LongSessionViewModel& viewModel() const { return m_viewModel; }

    // Live recording.
    // Starts a live session, or continues the finished session of
    // `continuationStore`. Every outcome reaches the screen through the view
    // model, the quit and update refusal through a toast.
    QCoro::Task<> startLive(std::optional<LongSessionPromptPurpose> promptPurpose,
        std::optional<LongSessionTranscriptStore> continuationStore, LongSessionAudioSource audioSource);
    // True when recording may go on: access granted and `captureID` still
    // current. A refusal leaves the phase failed with its message.
    QCoro::Task<bool> requestMicrophonePermissionForLiveStart(AppLanguage lang, std::optional<QUuid> captureID);
    // Ends live capture: the last segment is handed to recognition, the
    // lease released, the queue drained, then the session completed.
    QCoro::Task<> stopLive();
    // Tries again to close a continuation whose save failed.
    QCoro::Task<> retryContinuationSave();
    // Lets the user pick an audio file and starts its transcription.
    void chooseAndTranscribeFile();

    // Pending-work queries, read at the time of the call.
    // A capture identity, an audio pipeline, a meeting capture or a segment writer.
    bool hasLiveCaptureResources() const;
    bool hasPendingFileTranscription() const;
    // A continuation that could not be closed: no capture left and the phase
    // failed or incomplete.
    bool hasPendingContinuationSave() const;
    bool hasPendingBackgroundAnalysisWork() const;
    bool hasPendingRecordsRootWork() const;
    // Finished live segments not yet written to their session.
    bool hasPendingLiveSegmentPersists() const { return !m_pendingLiveSegmentPersists.isEmpty(); }

    // The long-session window is closing, or the application quits: live
    // capture and file work stop and the session lease is given back.
    QCoro::Task<> handleWindowWillClose(bool isApplicationQuit);
    // Ends the periodic pass that keeps sessions in step with their records.
    void cancelRecordArchiveMonitoring();

    // Writes the finished live segments waiting for their store; on failure
    // they stay for a later try.
    void flushLiveSegmentPersists();
    // Starts `operation` as the file transcription unless a mode switch, a
    // continuation, live capture or a live screen is in the way.
    void beginFileTranscriptionTask(std::function<QCoro::Task<>()> operation);

    // Ends an open of a past session still in progress; its late result is
    // dropped.
    void cancelHistoricalSessionOpen();
    // Stops insight and structure work at once; late results are dropped.
    void cancelInsights();
    void cancelStructure();

    // Live insights and the elapsed time.
    // Resets the rolling-insight state for a new run.
    void prepareLiveInsights(bool enabled);
    // A running insight phase becomes paused and is stored.
    void pauseInsightsForMemoryPressure();
    // (Re)starts the one-second timer of the shown recording time.
    void startElapsedTimer();

    // Engines.
    void adoptRecognitionConfiguration(const LongSessionRecognitionConfiguration& configuration);
    // Fire and forget; supersedes the previous warm-up.
    void scheduleASRWarmup(const QString& invocationContractID);
    // Claims the recognition runtime against short dictation: while the claim
    // stands the warm pool hands out no recogniser, and before a short
    // dictation's final recognition it makes both engines of this
    // coordinator exit.
    QCoro::Task<> registerLongRuntimeOwner();
    // Withdraws that claim (the session-end paths).
    void withdrawLongRuntimeOwner();

    // The invocation contracts the engines run under.
    static QString liveInvocationContractID();
    static QString fileInvocationContractID();
    // "zh" and "en" stay, everything else is "auto".
    static QString whisperWarmupLanguage(const QString& recognitionLanguageRaw);

    // The cancel flag one structure run shares with its work.
    struct StructureCancelBox {
        std::atomic<bool> cancelled { false };
    };
    // A cloud final-insight job of one session.
    struct CloudFinalInsightJob {
        QString rawText;
        std::optional<TaskHandle> task;
    };

    // Segment recognition: the outcome of one live segment or part of one.
    using SegmentOutcome = LongSessionSegmentOutcome;
    using SegmentEmptyReason = LongSessionSegmentEmptyReason;

private:
    friend struct LongSessionCoordinatorTestProbe;

    // Live start: capture and its failure.
    QCoro::Task<CaptureStartResult> startAudioCaptureWithRetry(QUuid captureID);
    // One capture start attempt.
    QCoro::Task<CaptureStartResult> startAudioCaptureOnce(QUuid captureID);
    QCoro::Task<> handleCaptureStartFailure(CaptureStartError error, QUuid captureID, AppLanguage lang);
    static QString captureStartFailureMessage(const CaptureStartError& error, AppLanguage lang);
    // Stops the meeting capture, the pipeline and the subtitle stream; the
    // segment writer stays for its caller.
    void stopLiveAudioCapture();
    QCoro::Task<> releaseLongLease();
    void installMemoryPressureHandlers();

    // Live stop and completion.
    QCoro::Task<> completeLiveSessionAfterDrain(AppLanguage lang);
    QCoro::Task<> completeContinuationAfterDrain(AppLanguage lang, bool allowAutomaticInsights);
    QString drainProgressLabel(AppLanguage lang) const;
    // Records in the continuation journal how far the continuation has
    // recorded; nothing without a continuation.
    void checkpointContinuationCapture();
    // Starts the final insight summary of the shown session.
    void runFinalInsightSummary(bool force, bool continuingPending);
    // Stores the insight state of the bound session in its manifest.
    void persistInsights();

    // Transcript revision.
    QCoro::Task<> prepareTranscriptRevisionResources();
    void configureTranscriptRevisionGlossary(const LongSessionTranscriptStore& store,
        const LongSessionTranscriptStore::Manifest& manifest, std::optional<TranscriptRevisionInput> input);
    void resetLiveSubtitles();
    TranscriptRevisionInput transcriptRevisionInput(
        const LongSessionTranscriptStore& store, const LongSessionTranscriptStore::Manifest& manifest) const;
    TranscriptRevisionInput newTranscriptRevisionInput(const QString& folderName) const;
    QList<UserLearnedCorrectionReviser::Rule> currentLearnedCorrectionRules(const QString& sessionDirectory) const;

    // File transcription.
    QCoro::Task<> transcribeFile(QString path);

    // Transition guard.
    std::optional<QUuid> beginFileTransition(bool allowPendingContinuationDeletion);
    void endFileTransition(const QUuid& id);
    QCoro::Task<bool> cancelAndWaitForFileTranscription(QUuid transitionID);
    void requestEngineSelection(AppLanguage lang, bool reportsError);
    // Shuts the Qwen helper down and stops the Whisper servers, two seconds
    // at most for each.
    QCoro::Task<> stopEnginesAndWait();

    // Revision and live support.
    // Ends the elapsed-time timer (its pending tick in m_elapsedTimer); the
    // shown time stays as it is.
    void invalidateElapsedTimer();
    // Arms the next tick of the elapsed-time timer.
    void scheduleElapsedTick();
    void handleMemoryWarning();
    void handleMemoryCritical();
    void handleMemoryEmergency();
    // Stop, capture start failure and continuation close.
    // One capture start attempt: the test hook when set, else the live road's
    // start; a stale identity gives a cancellation at once.
    QCoro::Task<CaptureStartResult> attemptAudioCaptureStart(QUuid captureID);
    // Closes the writer's current segment and waits until every segment it
    // handed on has been delivered; gives the closed segment's file, if any.
    static QCoro::Task<std::optional<QString>> finishSegmentWriter(std::shared_ptr<LongSessionSegmentWriter> writer);
    // The end of long-session work: the warm-up is cancelled, both engines
    // exit (two seconds at most each) and the runtime claim is withdrawn.
    QCoro::Task<> releaseRecognitionRuntimes();

    // Stored sessions: the archive hooks, moving, reconciling with the
    // records, deleting and discarding.
public:
    // Moves the records of `items` into the record folder `folder` (empty:
    // no named folder); a session without a record gets one written there.
    // False when refused (live session, open continuation, no rows) or
    // failed, with the reason in historyError.
    QCoro::Task<bool> moveHistoricalSessionsAsync(QList<LongSessionTranscriptStore::HistoryItem> items,
        QString folder, std::optional<QString> archiveBaseDirectory);
    // Runs a reconcile pass every `intervalSeconds` (at least 0.05 s) on the
    // monotonic clock, the first one interval after the start; once per
    // coordinator. Without a base directory the records sync's change
    // callback also asks for passes.
    void startRecordArchiveMonitoring(
        double intervalSeconds, std::optional<QString> baseDirectory, QString sessionsBaseDirectory);
    // One pass now; while one runs, the request waits (one at most, the
    // newest directories, the reload flags joined).
    void reconcileRecordArchiveMappings(
        std::optional<QString> baseDirectory, QString sessionsBaseDirectory, bool forceReloadHistory);
    void applyRecordArchiveReconciliation(
        const LongSessionRecordArchive::ReconcileResult& result, bool forceReloadHistory);
    // Reloads the history and re-opens the session on screen when it is
    // among `sessionIDs` and nothing runs on it.
    void applyRecordArchiveUpdates(const QList<QUuid>& sessionIDs);
    void refreshRecordPresentationIfDisplayed(const QString& sessionDirectory);
    // The user confirmed that the records root is gone: its sessions go to
    // the trash.
    QCoro::Task<> confirmRecordsRootDeletion();
    // Moves a past session's record and then its folder to the trash; the
    // session on screen goes through discardCurrentSession().
    QCoro::Task<> deleteHistoricalSession(LongSessionTranscriptStore::HistoryItem item);
    // Checks that the record may go, stops all work on the session on
    // screen, moves its record and folder to the trash and clears the
    // workbench; failures land in historyError.
    QCoro::Task<> discardCurrentSession();
    // Queues a derived update of the record of one of this application's
    // sessions; other folders are left alone.
    void publishDerivedArchiveIfNeeded(const QString& sessionDirectory);
    // The user text of a failed deletion step.
    QString recordDeletionFailure(const Error& error, bool documentWasTrashed) const;

private:
    // The deletion hooks, run on the worker pool.
    QCoro::Task<Result<void>> runArchiveDeletionValidator(QString sessionDirectory);
    QCoro::Task<Result<LongSessionRecordArchive::TrashResult>> runArchivedDocumentTrasher(
        QString sessionDirectory);
    QCoro::Task<Result<void>> runSessionTrasher(QString sessionDirectory);
    // Cancels the cloud final-insight job of a session and waits for its end.
    QCoro::Task<> cancelAndWaitForCloudInsight(QString sessionDirectory);
    struct RecordArchivePass {
        LongSessionRecordArchive::ReconcileResult result;
        LongSessionRecordArchive::RootAvailability availability
            = LongSessionRecordArchive::RootAvailability::available;
    };
    // The reconcile and the availability of one pass, on the worker pool.
    QCoro::Task<RecordArchivePass> runRecordArchivePass(
        std::optional<QString> baseDirectory, QString sessionsBaseDirectory);
    void scheduleRecordArchiveMonitorTick();
    QCoro::Task<> runRecordArchiveMonitorTick(CancellationToken token);
    // Clears the session from the workbench after its removal.
    void clearWorkbenchAfterSessionRemoval();
    // Shows a re-read session row again in place of the one on screen.
    void reopenDisplayedSession(const LongSessionTranscriptStore::HistoryItem& item);
    // The long-session base folder whose sessions the history lists.
    QString sessionsBaseDirectory() const;

    LongSessionViewModel& m_viewModel;
    AppSettings& m_settings;
    const LongSessionEngineResolver& m_engineResolver;
    LearnedCorrectionStore& m_learnedCorrections;
    SystemMemoryPressureGuard& m_memoryGuard;
    const LongSessionTranscriptStore::Environment& m_storeEnvironment;
    Clock& m_clock;
    ProductSessionLease& m_lease;
    ShortDictationWarmRecognizerPool& m_warmPool;
    LocalHeavyTaskScheduler& m_heavyTasks;
    Operations m_operations;
    Hooks m_hooks;

    std::optional<TaskHandle> m_folderInsightBatchTask;

    // Session, lease and timing. The shown time runs on the monotonic clock;
    // stored dates are wall-clock dates.
    std::optional<ProductSessionLeaseToken> m_longLeaseToken;
    std::optional<Clock::CallId> m_elapsedTimer;
    std::optional<Clock::TimePoint> m_recordingStartedAt;
    double m_elapsedAccumulatedBeforeRun = 0;

    // Capture.
    std::shared_ptr<AudioPipeline> m_audioPipeline;
    std::function<void()> m_stopMeetingCapture;
    LongSessionAudioSource m_liveAudioSource = LongSessionAudioSource::microphone;
    std::shared_ptr<LongSessionSegmentWriter> m_segmentWriter;
    std::shared_ptr<LongSessionLiveSubtitleStream> m_liveSubtitleStream;
    LongSessionLiveSubtitleState m_liveSubtitleState;
    LongSessionLiveCaptureLifecycle m_liveCaptureLifecycle;
    // Hands one finished segment file to recognition.
    std::function<void(const QString& segmentPath)> m_liveSegmentDelivery;
    LongSessionSerialTaskQueue m_transcriptionQueue;

    // Recognition engines.
    std::shared_ptr<QwenLiveAsr> m_liveAsr;
    std::optional<LongSessionRecognitionConfiguration> m_recognitionConfiguration;
    std::shared_ptr<WhisperPersistentSession> m_whisperSession;
    std::optional<TaskHandle> m_asrWarmupTask;
    const QUuid m_shortWarmPoolSuspensionID = QUuid::createUuid();

    // Store and continuation.
    std::optional<LongSessionTranscriptStore> m_transcriptStore;
    std::optional<LongSessionTranscriptStore::ContinuationContext> m_liveContinuation;
    std::optional<QUuid> m_continuationFinishingID;
    std::optional<QUuid> m_liveFinishingGeneration;
    QString m_continuationAppendedText;
    std::optional<QDateTime> m_liveCaptureEndedAt;
    std::optional<QString> m_newlyCreatedLiveDirectory;
    std::optional<ExecuteSafetyGate::WorkDirectory> m_newlyCreatedLiveCleanup;

    // Transcript revision.
    LongSessionTranscriptRevisionPipeline::GlossarySnapshot m_transcriptRevisionGlossary
        = LongSessionTranscriptRevisionPipeline::GlossarySnapshot::empty();
    bool m_transcriptRevisionEnabled = false;
    QString m_preContextualLiveText;

    // Segments.
    int m_nextSegmentIndex = 0;
    QList<LongSessionTranscriptStore::SegmentRecord> m_pendingLiveSegmentPersists;
    std::optional<LongSessionTranscriptStore> m_pendingLiveSegmentStore;
    std::optional<Clock::TimePoint> m_lastLiveSegmentPersistAt;
    int m_consecutiveVoicedEmptySegments = 0;
    std::unique_ptr<LongSessionUIUpdateCoalescer> m_partialCoalescer;

    // File transcription and mode transitions.
    bool m_fileTranscriptionCancelRequested = false;
    std::optional<TaskHandle> m_fileTranscriptionTask;
    std::optional<TaskHandle> m_historicalSessionOpenTask;
    std::optional<QUuid> m_historicalSessionOpenID;
    std::optional<QUuid> m_fileTranscriptionRunID;
    std::optional<QUuid> m_fileTransitionID;
    std::optional<QUuid> m_activePartialRequestID;
    QUuid m_sessionGeneration = QUuid::createUuid();

    // Structure and insights.
    std::optional<TaskHandle> m_structureTask;
    std::shared_ptr<StructureCancelBox> m_structureCancelBox;
    QUuid m_structureRunID = QUuid::createUuid();
    std::optional<TaskHandle> m_insightTask;
    // Keyed by the session directory's cleaned path.
    std::map<QString, CloudFinalInsightJob> m_cloudFinalInsightJobs;
    std::optional<QUuid> m_insightFinalizationRunID;
    std::optional<QUuid> m_insightFinalizationAttemptedRunID;
    QUuid m_insightRunID = QUuid::createUuid();
    int m_insightDigestedCharCount = 0;
    std::optional<int> m_insightLastWindowStartChar;
    std::optional<Clock::TimePoint> m_insightLastAttemptAt;
    int m_insightFailedCount = 0;
    std::optional<int> m_insightRejectedWindowEnd;
    bool m_insightHasUnprocessedWindows = false;
    std::optional<LongSessionCloudRollingProgress> m_cloudRollingProgress;

    // Revision and live support.
    // The connections of the memory-pressure handlers to the guard.
    QList<QMetaObject::Connection> m_memoryPressureConnections;

    // Stored sessions: the archive hooks, moving, reconciling with the
    // records, deleting and discarding.
    LongSessionArchiveHooks& m_archiveHooks;
    struct RecordArchiveMonitor {
        Clock::Duration interval;
        std::optional<QString> baseDirectory;
        QString sessionsBaseDirectory;
        // The pending wait before the next pass, or the pass running now.
        std::optional<Clock::CallId> nextTick;
        std::optional<TaskHandle> pass;
    };
    std::optional<RecordArchiveMonitor> m_recordArchiveMonitorTask;
    bool m_recordArchiveMonitorSubscribed = false;
    bool m_isReconcilingRecordArchive = false;
    struct PendingRecordArchiveReconcile {
        std::optional<QString> baseDirectory;
        QString sessionsBaseDirectory;
        bool forceReloadHistory = false;
    };
    std::optional<PendingRecordArchiveReconcile> m_pendingRecordArchiveReconcile;
};

} // namespace velmora
