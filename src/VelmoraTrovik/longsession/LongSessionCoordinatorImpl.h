#pragma once

#include "VelmoraTrovik/longsession/LongSessionBoundSession.h"
#include "VelmoraTrovik/longsession/LongSessionCoordinator.h"
#include "VelmoraTrovik/longsession/LongSessionCoordinatorDependencies.h"
#include "VelmoraTrovik/longsession/LongSessionCoordinatorState.h"
#include "VelmoraTrovik/longsession/LongSessionGenerationProvenanceSource.h"
#include "VelmoraTrovik/longsession/LongSessionInsightsHost.h"
#include "VelmoraTrovik/longsession/LongSessionInsightsRoad.h"
#include "VelmoraTrovik/longsession/LongSessionLiveRecording.h"
#include "VelmoraTrovik/longsession/LongSessionMessage.h"
#include "VelmoraTrovik/longsession/LongSessionStructureRoad.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace velmora {

// The long-session coordinator itself: LongSessionCoordinator and the
// window's LongSessionCommands over the state it keeps, and the steps of
// every road, each defined in the LongSessionCoordinator*.cpp file of its
// road. Only longsession/ and tests include this; everything else holds a
// LongSessionCoordinator or LongSessionCommands.
//
// Thread rule: main thread only, as for LongSessionCoordinator.
class LongSessionCoordinatorImpl final : public LongSessionCoordinator,
                                         private LongSessionCoordinatorState,
                                         private LongSessionBoundSession,
                                         private LongSessionInsightsHost,
                                         private LongSessionLiveRecordingRoads {
public:
    using LongSessionCoordinatorState::CaptureStartError;
    using LongSessionCoordinatorState::CaptureStartResult;
    using LongSessionCoordinatorState::DiskManifestStamp;
    using LongSessionCoordinatorState::FileSliceASROutcome;
    using LongSessionCoordinatorState::Hooks;
    using LongSessionCoordinatorState::ImportAudioError;
    using LongSessionCoordinatorState::PreparedFileImport;
    using LongSessionCoordinatorState::PreparedHistoricalSession;
    using LongSessionCoordinatorState::SegmentEmptyReason;
    using LongSessionCoordinatorState::SegmentOutcome;
    using LongSessionCoordinatorState::TranscriptRevisionInput;

    // Stops the process when a required dependency is missing. Tests give
    // their replacement points through LongSessionCoordinatorTestAccess.
    // `provenance` replaces the store's own provenance recorder.
    explicit LongSessionCoordinatorImpl(Dependencies dependencies,
        std::unique_ptr<LongSessionGenerationProvenanceSource> provenance = nullptr, Hooks hooks = {});
    ~LongSessionCoordinatorImpl() override;

    const LongSessionViewModel& viewModel() const override { return m_viewModel; }
    const std::optional<LongSessionTranscriptStore>& transcriptStore() const override
    {
        return m_transcriptStore;
    }
    void requestHistoryCatalogLoad() override;
    // The history page's own requests.
    QCoro::Task<> loadMoreBrowsingHistory() override;
    void selectHistoryFolder(const std::optional<QString>& name) override;
    void selectHistoryDate(const QDateTime& date) override;
    void selectHistoryItem(const std::optional<HistoryItem>& item) override;

    // What the window shows of the session.
    void showError(LongSessionMessage message) override;
    void dismissError() override;
    void showRawEditError(LongSessionMessage message) override;
    void showMode(LongSessionMode mode) override;
    void closeHistoryList() override;
    void showHistoryMonth(const QDateTime& date) override;
    void reloadHistoryFolder(const std::optional<QString>& name) override;
    void requestFirstHistoryCatalogLoad() override;
    void clearPendingImport() override;
    void setSessionTitleEditing(bool editing) override;
    void selectRecognitionLanguage(const QString& raw) override;
    void followLiveInsightsSetting(bool enabled) override;
    void dismissFolderInsightBatch() override;
    void copyTranscript() override;
    void copyStructuredDraft() override;
    void copyPrimaryText() override;

    // Live recording, by the live road.
    QCoro::Task<> startLive(std::optional<LongSessionPromptPurpose> promptPurpose,
        std::optional<LongSessionTranscriptStore> continuationStore,
        LongSessionAudioSource audioSource) override
    {
        return m_live.startLive(promptPurpose, std::move(continuationStore), audioSource);
    }
    QCoro::Task<> stopLive() override { return m_live.stopLive(); }
    QCoro::Task<> retryContinuationSave() override { return m_live.retryContinuationSave(); }
    // Lets the user pick an audio file and starts its transcription.
    void chooseAndTranscribeFile() override;

    // Pending-work queries, read at the time of the call.
    bool hasLiveCaptureResources() const override { return m_live.hasLiveCaptureResources(); }
    bool hasPendingFileTranscription() const override;
    // A continuation that could not be closed: no capture left and the phase
    // failed or incomplete.
    bool hasPendingContinuationSave() const override;
    bool hasPendingBackgroundAnalysisWork() const override;
    bool hasPendingRecordsRootWork() const override;
    // Finished live segments not yet written to their session.
    bool hasPendingLiveSegmentPersists() const override { return !m_pendingLiveSegmentPersists.isEmpty(); }

    // The long-session window is closing, or the application quits: live
    // capture and file work stop and the session lease is given back.
    QCoro::Task<> handleWindowWillClose(bool isApplicationQuit) override;
    // Ends the periodic pass that keeps sessions in step with their records.
    void cancelRecordArchiveMonitoring() override;

    // Writes the finished live segments waiting for their store; on failure
    // they stay for a later try.
    void flushLiveSegmentPersists();
    // Starts `operation` as the file transcription unless a mode switch, a
    // continuation, live capture or a live screen is in the way.
    void beginFileTranscriptionTask(std::function<QCoro::Task<>()> operation);

    // Ends an open of a past session still in progress; its late result is
    // dropped.
    void cancelHistoricalSessionOpen() override;
    void showHistoryList() override;
    void prepareFileImportPage() override;
    void cancelStructure() override { m_structure.cancel(); }
    // Stops insight work at once; late results are dropped.
    void cancelInsights() override { m_insights.cancelInsights(); }

    // Live insights and the elapsed time.
    // Resets the rolling-insight state for a new run.
    void prepareLiveInsights(bool enabled) override { m_insights.prepareLiveInsights(enabled); }
    // A running insight phase becomes paused and is stored.
    void pauseInsightsForMemoryPressure() override { m_insights.pauseInsightsForMemoryPressure(); }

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

    QCoro::Task<> pauseLive() override { return m_live.pauseLive(); }
    QCoro::Task<> resumeLive() override { return m_live.resumeLive(); }

private:
    friend struct LongSessionCoordinatorTestProbe;
    friend struct LongSessionCoordinatorTestAccess;

    // The live road's asks of the rest of the coordinator.
    void scheduleLiveASRWarmup() override;

    // Stores the insight state of the bound session in its manifest.
    void persistInsights() override { m_insights.persistInsights(); }
    QCoro::Task<> finalizeRollingInsights(const AppSettings& settings) override
    {
        return m_insights.finalizeRollingInsights(settings);
    }
    void finishInsightsForIncompleteTranscription() override { m_insights.finishInsightsForIncompleteTranscription(); }
    void restoreContinuationInsights(
        const std::optional<LongSessionInsightState>& insights, const QString& rawText) override
    {
        m_insights.restoreContinuationInsights(insights, rawText);
    }
    void setDigestedInsightCharCount(int count) override { m_insights.setDigestedCharCount(count); }

    // Transcript revision.
    QCoro::Task<> prepareTranscriptRevisionResources();
    void configureTranscriptRevisionGlossary(const LongSessionTranscriptStore& store,
        const LongSessionTranscriptStore::Manifest& manifest, std::optional<TranscriptRevisionInput> input);
    void resetLiveSubtitles();
    TranscriptRevisionInput transcriptRevisionInput(
        const LongSessionTranscriptStore& store, const LongSessionTranscriptStore::Manifest& manifest) const;
    TranscriptRevisionInput newTranscriptRevisionInput(const QString& folderName) const;
    QList<UserLearnedCorrectionReviser::Rule> currentLearnedCorrectionRules(
        const QString& sessionDirectory) const;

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

    // Window close and teardown.
    // Both engines step aside: the Qwen helper exits, then the Whisper
    // servers are stopped; two seconds at most for each.
    static QCoro::Task<> stopEngines(
        std::shared_ptr<QwenLiveAsr> liveAsr, std::shared_ptr<WhisperPersistentSession> whisper);
    // The file work of a quit: under a file transition (the one in place, or
    // one reserved here and ended on the way out) structuring, insights and
    // the file transcription stop, and the lease goes back when the
    // transcription was cancelled.
    QCoro::Task<> cancelFileWorkForQuit();

    // Recognises one closed live segment through the heavy-task lane, with
    // at most one retry and the split of a looping segment; never fails.
    QCoro::Task<SegmentOutcome> transcribeWithWatchdog(
        QString segmentPath, int index, CancellationToken cancel = {});
    // Recognises one prepared WAV file with the configured engine and sorts
    // what it returns into one outcome. The caller holds the lane.
    QCoro::Task<SegmentOutcome> transcribePreparedAudio(QString audioPath, QString diagnosticSegmentPath,
        int segmentIndex, bool allowsModelPreview, std::optional<QString> continuityTailOverride,
        CancellationToken cancel = {});
    void logWhisperBackend(
        const WhisperService::SelectedBackendCandidateResult& result, const QString& scope);
    // A looping segment cut in two at a quiet point and recognised half by
    // half; none when it cannot be split.
    QCoro::Task<std::optional<SegmentOutcome>> recoverDecoderLoopByBisecting(
        QString segmentPath, int segmentIndex, SegmentOutcome initialFailure, CancellationToken cancel = {});
    // The one outcome of a split segment from the outcomes of its halves.
    static SegmentOutcome joinBisectOutcomes(const SegmentOutcome& left, const SegmentOutcome& right,
        const SegmentOutcome& initialFailure, const QString& segmentPath);
    // One half of a split segment through the lane, without model preview.
    QCoro::Task<SegmentOutcome> runScheduledLiveSubsegment(QString audioPath, QString diagnosticSegmentPath,
        int segmentIndex, QUuid expectedGeneration, std::optional<QString> continuityTailOverride,
        QString label, CancellationToken cancel = {});
    // The pre-contextual text of the segment just before, when this segment
    // overlaps it in the same capture.
    std::optional<QString> previousPublishedSegment(
        int index, const std::optional<QUuid>& overlapSeriesID, std::optional<int> overlapMilliseconds) const;
    LiveRevision reviseLiveTranscript(
        const QString& engineText, const std::optional<QString>& previousPublishedSegment);
    // After a text outcome and before it is published: the seam and the
    // pre-contextual tail move on.
    void advanceLiveRevisionSeam(const LiveRevision& revision, bool continuesOverlapSeam, int index,
        const std::optional<QUuid>& overlapSeriesID);
    // Any other outcome: the next segment is revised against nothing.
    void clearLiveRevisionSeam() { m_liveRevisionSeam.reset(); }

    // Live segment delivery.
    void enqueueSegment(QString segmentPath, QUuid generation, LongSessionTranscriptStore store,
        QUuid overlapSeriesID, std::optional<int> overlapMilliseconds);
    static QCoro::Task<> runLiveSegmentJob(
        QPointer<LongSessionCoordinatorImpl> self, LiveSegmentJob job, LongSessionTranscriptStore store);
    // Fills in what `outcome` makes of a live segment's record (text, status,
    // validation); a text is revised against `previous`, and its revision
    // returned.
    std::optional<LiveRevision> recordLiveSegmentOutcome(LongSessionTranscriptStore::SegmentRecord& record,
        const SegmentOutcome& outcome, const std::optional<QString>& previous);
    void publishLiveSegmentOutcome(const LiveSegmentJob& job, const SegmentOutcome& outcome,
        const std::optional<LiveRevision>& revision, const QString& status,
        const std::optional<LongSessionStoreWriter::StoredSegments>& flushed);
    // Queues a finished record, already journaled, with the segment file to
    // remove once it is stored; the batch to write when the throttle lets a
    // write go now.
    std::optional<LongSessionStoreWriter::SegmentWrite> queueLiveSegmentPersist(
        LongSessionTranscriptStore::SegmentRecord record, const LongSessionTranscriptStore& store,
        std::optional<QString> segmentAudio = std::nullopt);
    // The batch of every pending record; none when nothing can be written.
    std::optional<LongSessionStoreWriter::SegmentWrite> pendingLiveSegmentWrite() const;
    // Takes the outcome of a written batch: its records and files leave the
    // pending lists, a failure is logged and the records stay for a later
    // try. The stored manifest once nothing is pending any more.
    std::optional<LongSessionStoreWriter::StoredSegments> settleLiveSegmentWrite(
        const LongSessionStoreWriter::SegmentWrite& write,
        Result<LongSessionStoreWriter::StoredSegments> written);
    // Empty-session discard and insight steps.
    // Unbinds a session in which nothing was recognised; a live recording's
    // own new, never-written directory is removed, and so is a new file
    // import's folder. A file run the user cancelled says so.
    QCoro::Task<> discardEmptyRecognizedSession(AppLanguage lang, bool isFile, bool cancelled = false);

    // Stored sessions: the archive hooks, moving, reconciling with the
    // records, deleting and discarding.
public:
    // Moves the records of `items` into the record folder `folder` (empty:
    // no named folder); a session without a record gets one written there.
    // False when refused (live session, open continuation, no rows) or
    // failed, with the reason in historyError.
    QCoro::Task<bool> moveHistoricalSessionsAsync(QList<LongSessionTranscriptStore::HistoryItem> items,
        QString folder, std::optional<QString> archiveBaseDirectory) override;
    // Runs a reconcile pass every `intervalSeconds` (at least 0.05 s) on the
    // monotonic clock, the first one interval after the start; once per
    // coordinator. Without a base directory the records sync's change
    // callback also asks for passes.
    void startRecordArchiveMonitoring(
        double intervalSeconds, std::optional<QString> baseDirectory, QString sessionsBaseDirectory) override;
    // One pass now; while one runs, the request waits (one at most, the
    // newest directories, the reload flags joined).
    void reconcileRecordArchiveMappings(std::optional<QString> baseDirectory, QString sessionsBaseDirectory,
        bool forceReloadHistory) override;
    void applyRecordArchiveReconciliation(
        const LongSessionRecordArchive::ReconcileResult& result, bool forceReloadHistory);
    // Reloads the history and re-opens the session on screen when it is
    // among `sessionIDs` and nothing runs on it.
    void applyRecordArchiveUpdates(const QList<QUuid>& sessionIDs);
    void refreshRecordPresentationIfDisplayed(const QString& sessionDirectory) override;
    // The user confirmed that the records root is gone: its sessions go to
    // the trash.
    QCoro::Task<> confirmRecordsRootDeletion() override;
    // Moves a past session's record and then its folder to the trash; the
    // session on screen goes through discardCurrentSession().
    QCoro::Task<> deleteHistoricalSession(LongSessionTranscriptStore::HistoryItem item) override;
    // Checks that the record may go, stops all work on the session on
    // screen, moves its record and folder to the trash and clears the
    // workbench; failures land in historyError.
    QCoro::Task<> discardCurrentSession() override;
    // Queues a derived update of the record of one of this application's
    // sessions; other folders are left alone.
    void publishDerivedArchiveIfNeeded(const QString& sessionDirectory) override;
    // The session has just become terminal: its record is made from the
    // store below the window, whether a window shows it or not.
    QCoro::Task<> publishFinishedRecord(QString sessionDirectory);
    bool isOwnSessionDirectory(const QString& sessionDirectory) const;
    // The user text of a failed deletion step.
    static LongSessionMessage recordDeletionFailure(const Error& error, bool documentWasTrashed);

private:
    // The deletion hooks, run on the worker pool.
    QCoro::Task<Result<void>> runArchiveDeletionValidator(QString sessionDirectory);
    QCoro::Task<Result<LongSessionRecordArchive::TrashResult>> runArchivedDocumentTrasher(
        QString sessionDirectory);
    QCoro::Task<Result<void>> runSessionTrasher(QString sessionDirectory);
    // The reconcile and the availability of one pass, on the worker pool.
    QCoro::Task<RecordArchivePass> runRecordArchivePass(
        std::optional<QString> baseDirectory, QString sessionsBaseDirectory);
    void scheduleRecordArchiveMonitorTick();
    QCoro::Task<> runRecordArchiveMonitorTick(CancellationToken token);
    // The long-session base folder whose sessions the history lists.
    QString sessionsBaseDirectory() const;

    // ---- Stored sessions: opening, edits, manual notes and continuing ----
public:
    // Opens a past session onto the workbench: the guard runs now, the
    // session is read on the worker pool and shown when that open is still
    // the current one.
    void openHistoricalSessionFromHistoryCard(
        const HistoryItem& item, bool cancelRunningInsights, bool recoverPreviousAnalysis) override;
    // The same open read and shown at once, on the main thread.
    void openHistoricalSession(
        const HistoryItem& item, bool cancelRunningInsights, bool recoverPreviousAnalysis) override;
    // Whether an open of `item` may start now; a refusal leaves its message.
    bool canOpenHistoricalSession(const std::optional<HistoryItem>& item) override;
    // `directory` is the session on screen and a file transcription, an
    // insight generation or live capture runs on it.
    bool isBackgroundWorkActive(const QString& directory) const override;

    // Saves of the bound session's texts from the editor of
    // `expectedDirectory`; true when saved. Any other directory is refused.
    bool saveRawEdits(const QString& text, const std::optional<QString>& expectedDirectory) override;
    // The AI draft becomes the transcript.
    bool promoteStructuredToRaw(
        const QString& text, const std::optional<QString>& expectedDirectory) override;
    bool saveStructuredEdits(const QString& text, const std::optional<QString>& expectedDirectory) override;
    QCoro::Task<bool> saveRawEditsAsync(QString text, std::optional<QString> expectedDirectory) override;
    QCoro::Task<bool> saveStructuredEditsAsync(
        QString text, std::optional<QString> expectedDirectory) override;

    // Manual notes and continuing a finished session. The gates are what the
    // views read; the actions check them again and return quietly when shut.
    bool canCreateManualNote() const override;
    bool createManualNote(const std::optional<QString>& folderName) override;
    // Removes the bound note when it and the editor's draft are both empty.
    bool discardEmptyManualNoteIfNeeded(
        const std::optional<QString>& expectedDirectory, const QString& currentDraft) override;
    QCoro::Task<bool> discardEmptyManualNoteIfNeededAsync(
        std::optional<QString> expectedDirectory, QString currentDraft) override;
    bool canContinueRecording() const override;
    // Records more into the session on screen.
    QCoro::Task<> continueRecording() override;
    // Opens `item` and records more into it once it is shown.
    QCoro::Task<> continueRecording(HistoryItem item) override;
    // A manual note's is always personal; otherwise the one on screen.
    std::optional<LongSessionPromptPurpose> effectiveInsightPromptPurpose() const override
    {
        return m_insights.effectiveInsightPromptPurpose();
    }

private:
    // `navigate`: the screen goes to the session; a refresh of the session
    // already bound stays on the page the person is on.
    bool beginHistoricalSessionOpen(
        const HistoryItem& item, bool cancelRunningInsights, bool navigate = true);
    QCoro::Task<> runHistoricalSessionOpen(
        HistoryItem item, bool recoverPreviousAnalysis, QUuid openID, CancellationToken token);
    // Blocks on file I/O; runs on the worker pool and never fails.
    static PreparedHistoricalSession prepareHistoricalSession(const HistoryItem& item,
        bool recoverPreviousAnalysis, const LongSessionTranscriptStore::Environment& env,
        LongSessionPostMeetingAnalysis* analysis = nullptr);
    void bindHistoricalSession(const PreparedHistoricalSession& prepared, bool recoverPreviousAnalysis);
    bool commitRawEdit(const QString& text, const std::optional<QString>& expectedDirectory,
        bool recordCorrections, const RawEditPersist& persist);
    // Teaches the learned-correction store what the user changed, in the
    // background; nothing unless automatic correction is on.
    void recordLearnedCorrections(
        const QString& previous, const QString& edited, const QString& sessionDirectory);
    // The workbench forgets the session on screen; the store binding stays
    // for the caller to clear.
    void clearWorkbenchSessionStateAfterDiscard();

    void closeSettledSegmentJournal();
    // ---- File import: staging, set-up and session housekeeping ----
public:
    // The same file dialog as chooseAndTranscribeFile(); the chosen file is
    // only staged for the import page's confirmation.
    void chooseFileForImportConfirmation() override;
    // Stages `path` for confirmation, or refuses it with a message.
    void stageImportForConfirmation(const QString& path) override;
    // Starts the transcription of the staged file; the staged file is used
    // up even when the run then declines to start.
    void startPendingImport() override;
    // The user's cancel while a file is transcribed.
    void cancelFileTranscription() override;
    // Sets the bound session's title; a blank title goes back to the
    // default one of the session's origin.
    void renameSession(const QString& title) override;
    QCoro::Task<> renameSessionAsync(QString title) override;
    // Copies `source` to "velmora-import-<UUID>.<ext>" in `workFolder`
    // (mode 0600, never over an existing file); blocks on file I/O.
    static Result<QString> materializeImportAudio(
        const QString& source, const QString& workFolder, GateFileManager& files);
    // The file's length in seconds when it is finite and positive.
    static std::optional<double> audioDurationSeconds(const QString& path);
    // The session's own copy of the source (made straight from a readable
    // regular file, else through a private copy that is removed on every way
    // out), its length and the slices into the session's "segments" folder.
    // Blocks; runs on the worker pool and stops at `cancel`.
    static Result<PreparedFileImport> prepareFileImport(const QString& sourceURL,
        const LongSessionTranscriptStore& store, const QString& workFolder, GateFileManager& files,
        const CancellationToken& cancel);

    static bool isReadableRegularFile(const QString& path);
    // How much room an import that failed for lack of it needs, and how
    // much its file system has left.
    struct DiskShortfall {
        qint64 neededBytes = 0;
        qint64 availableBytes = 0;

        bool operator==(const DiskShortfall&) const = default;
    };
    // None when `error` is no disk-full failure.
    static std::optional<DiskShortfall> importDiskShortfall(
        const Error& error, const QString& sourceURL, const QString& sessionsBase);
    // The same for a write of the store in `directory`, which replaces its
    // manifest and transcript whole beside the old ones.
    static std::optional<DiskShortfall> storeDiskShortfall(const Error& error, const QString& directory);

    // What the start-up housekeeping of interrupted imports did.
    struct InterruptedImportSweep {
        // Private copies of imported files, and staging files of copies.
        int copiesRemoved = 0;
        // Session folders of imports that never got a slice recognised and
        // kept nothing to resume from.
        int foldersRemoved = 0;
        // Slice files no segment record names, in folders kept for a resume.
        int slicesRemoved = 0;
        // Folders that hold the session's copy of the source: listed as
        // interrupted and offered for a resume.
        QStringList resumable;
        // Folders the deletion gate kept: closed as failed imports.
        QStringList closed;
        // Live recordings a crash left open, closed with the duration their
        // records show: "complete", or "incomplete" while a segment waits.
        QStringList liveClosed;

        bool operator==(const InterruptedImportSweep&) const = default;
    };
    // Removes what imports a crash interrupted left behind: copies in
    // `workFolder`, and below `sessionsBase` the open import folders without
    // a recognised slice, except `keptDirectory`. Blocks on file I/O.
    static InterruptedImportSweep sweepInterruptedImports(const QString& workFolder,
        const QString& sessionsBase, const LongSessionTranscriptStore::Environment& env,
        const std::optional<QString>& keptDirectory);
    // The segments of a closed live recording that a crash cut off before
    // their recognition and whose kept audio lies in the session's own
    // segments folder, in index order.
    static QList<LongSessionTranscriptStore::SegmentRecord> interruptedLiveSegments(
        const LongSessionTranscriptStore::Manifest& manifest, const QString& directory);
    // Recognises those segments of `store` one by one into their records, as
    // the file transcription task; the session is complete once none waits.
    // Without a ready engine nothing happens, and `askForEngine` asks for one.
    QCoro::Task<> recogniseInterruptedLiveSegments(LongSessionTranscriptStore store, bool askForEngine);
    // The sweep over this application's folders, off the main thread; the
    // history reloads when a folder went or stays for a resume.
    QCoro::Task<> tidyInterruptedImports() override;

private:
    // Shows the audio file dialog unless a session is active; `chosen` gets
    // the picked file while the coordinator lives.
    void presentAudioFileChooser(std::function<void(LongSessionCoordinatorImpl& self, QString path)> chosen);
    // The token of the file run whose body is running now.
    CancellationToken currentFileTranscriptionToken() const;
    // The two endings the set-up reaches by itself.
    void finishCancelledFilePreparation(const LongSessionTranscriptStore& store);
    void finishFileSessionCleanup();
    // The preparation failed, or the manifest could not be marked running.
    void failFilePreparation(
        const LongSessionTranscriptStore& store, const QString& message, std::optional<double> duration);
    // Removes the folder a new file import created when it keeps nothing
    // (no text, no record), through the import's claim; true when it is gone.
    bool removeNewFileSessionDirectory(const QString& directory);
    // A title the store did not save: logged and said on the screen.
    void reportFailedRename();
    // The title a session shows without one of its own: its origin's default.
    void showDefaultTitle(const QDateTime& date, LongSessionSessionOrigin origin);
    // Sets up the glossary that revises the transcript of `store`; false
    // when the run was cancelled or another session took over meanwhile.
    QCoro::Task<bool> prepareTranscriptRevisionGlossary(
        LongSessionTranscriptStore store, LongSessionTranscriptStore::Manifest manifest);
    // ---- File transcription: slice queue, slice recognition, resume and finalisation ----
public:
    // The workbench's resume button: transcribes what an interrupted import
    // left uncovered, as the file transcription task.
    void beginResumeFileTranscription() override;

private:
    // Recognises `queue` one slice at a time into records of `store`, with
    // one retry per slice and the split of a long slice that hit the token
    // limit. Without `cancel` the running file transcription's is used.
    QCoro::Task<> runFileSliceQueue(LongSessionTranscriptStore store, QString localURL,
        QList<LongSessionFileSlice> queue, QDateTime started, int initialCompletedCount, int plannedTotalHint,
        std::optional<CancellationToken> cancel = std::nullopt);
    // One slice through the heavy-task lane; never fails.
    QCoro::Task<FileSliceASROutcome> transcribeOneFileSlice(
        LongSessionFileSlice slice, QString sourceURL, int attempt, CancellationToken cancel = {});
    // The engine step of one slice; the caller holds the lane.
    QCoro::Task<FileSliceASROutcome> transcribeOneFileSliceWithRuntime(
        LongSessionFileSlice slice, QString sourceURL, int attempt, CancellationToken cancel = {});
    FileSliceASROutcome validatedFileCandidate(
        const RecognitionCandidate& candidate, const RecognitionLanguagePolicy& policy, int attempt);
    // The body of the resume.
    QCoro::Task<> resumeFileTranscription();
    // Judges the finished run of `store`: complete, incomplete or discarded.
    QCoro::Task<> finalizeFileTranscription(
        LongSessionTranscriptStore store, QString localURL, double sourceDuration);
    // The user's cancel or the task's: the flag is set when either is seen.
    bool noteFileTranscriptionCancellation(const CancellationToken& cancel);
    // ---- Transcript clean-up run ----
public:
    // The clean-up road's start; a newer start or cancelStructure() makes
    // the running one stale.
    void startStructure(
        AppSettings& settings, bool isAutomatic, std::optional<StructureMode> modeOverride) override
    {
        m_structure.start(settings, isAutomatic, std::move(modeOverride));
    }
    // The provenance recorder of `store` from the coordinator's source.
    Result<LongSessionGenerationProvenance::Recorder> requiredGenerationProvenanceRecorder(
        const LongSessionTranscriptStore& store, const QString& operation) const;
    // Stores the record folder chosen while a live session of a session
    // without a record yet records; never reports, only logs.
    void updatePendingRecordFolder(const QString& name) override;

    // ---- Insights: forwarded to their road ----
public:
    void selectInsightPromptPurpose(LongSessionPromptPurpose purpose, const AppSettings& settings) override
    {
        m_insights.selectInsightPromptPurpose(purpose, settings);
    }
    void runFinalInsightSummary(const AppSettings& settings, bool force, bool continuingPending) override
    {
        m_insights.finalInsights().runFinalInsightSummary(settings, force, continuingPending);
    }
    void continueFinalInsightSummary() override { m_insights.finalInsights().continueFinalInsightSummary(); }
    void retryInsightOverview() override { m_insights.finalInsights().retryInsightOverview(); }
    void cancelInsightsByUser() override { m_insights.cancelInsightsByUser(); }
    void prepareHistoricalInsightPromptSelection(const HistoryItem& item) override
    {
        m_insights.finalInsights().prepareHistoricalInsightPromptSelection(item);
    }
    FolderInsightBatchScope folderInsightBatchScope(const std::optional<QString>& folder) const override
    {
        return m_insights.folderBatch().scope(folder);
    }
    void startFolderInsightBatch(const std::optional<QString>& folder, bool includeNotes) override
    {
        m_insights.folderBatch().start(folder, includeNotes);
    }
    void stopFolderInsightBatch() override { m_insights.folderBatch().stop(); }

private:
    // ---- The bound session as the roads read it ----
    QUuid boundSessionGeneration() const override { return m_sessionGeneration; }
    bool isContinuationRecording() const override { return m_liveContinuation.has_value(); }

    // ---- Roads ----
    const std::unique_ptr<LongSessionGenerationProvenanceSource> m_provenance;
    LongSessionStructureRoad m_structure;
    LongSessionInsightsRoad m_insights;
    LongSessionLiveRecording m_live { *this, *this };
};

} // namespace velmora
