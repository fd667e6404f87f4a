#pragma once

#include "VelmoraTrovik/longsession/LongSessionCoordinator.h"
#include "VelmoraTrovik/longsession/LongSessionFileImportContext.h"
#include "VelmoraTrovik/longsession/LongSessionMessage.h"
#include "VelmoraTrovik/longsession/LongSessionRoadFactories.h"
#include "VelmoraTrovik/longsession/LongSessionRoadSeams.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <expected>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class AppSettings;
class GateFileManager;
class LearnedCorrectionStore;
class LocalHeavyTaskScheduler;
class LongSessionEngineResolver;
class LongSessionEngines;
class LongSessionGenerationProvenanceSource;
class LongSessionFileImport;
class LongSessionInsightsRoad;
class LongSessionLiveRecording;
class LongSessionLiveRevision;
class LongSessionLiveSegmentRecognition;
class LongSessionLiveSegments;
class LongSessionPronunciationPreparation;
class LongSessionFileImportState;
class LongSessionHistoryPaging;
class LongSessionInsights;
class LongSessionSessionBinding;
class LongSessionSessionModel;
class LongSessionStructureState;
class LongSessionTranscript;
class LongSessionSessionDiscard;
class LongSessionSessionOwners;
class LongSessionSessionHousekeeping;
class LongSessionStoreWriter;
class LongSessionStoredSessions;
class LongSessionStructureRoad;
class LongSessionTransitionGuard;
class LongSessionWindowClose;
class ShortDictationWarmRecognizerPool;
class SystemMemoryPressureGuard;
class TaskKeeper;
class WhisperPersistentSession;
struct LongSessionCaptureStartError;
struct LongSessionRecognitionConfiguration;
struct LongSessionSegmentEmptyReason;
struct LongSessionSegmentOutcome;
struct LongSessionStoreContinuationCapture;
struct LongSessionStoreSegmentWrite;
struct LongSessionStoreStoredSegments;
struct LongSessionTranscriptRevisionInput;
struct LongSessionTransitionGuardContext;
struct LongSessionWindowCloseContext;
struct WhisperSelectedBackendCandidateResult;
enum class LongSessionHistoryListOnDiscard;

// The long-session coordinator itself: LongSessionCoordinator and the
// window's LongSessionCommands routed to the roads, the owners it holds and
// gives to the roads' constructors, and the shared steps, each defined in the
// LongSessionCoordinator*.cpp file of its road. It holds the roads through
// pointers, so this header names them without their declarations and each
// unit includes the roads it calls. Only longsession/ and tests include
// this; everything else holds a LongSessionCoordinator or
// LongSessionCommands.
//
// Thread rule: main thread only, as for LongSessionCoordinator.
class LongSessionRoadCoordinator final : public LongSessionCoordinator {
public:
    using CaptureStartError = LongSessionCaptureStartError;
    using CaptureStartResult = std::expected<void, LongSessionCaptureStartError>;
    using SegmentEmptyReason = LongSessionSegmentEmptyReason;
    using SegmentOutcome = LongSessionSegmentOutcome;
    using TranscriptRevisionInput = LongSessionTranscriptRevisionInput;

    // What tests replace, each given to the road that uses it; none: the
    // application's own.
    struct Seams {
        // A fresh session's store and the live capture start.
        LongSessionLiveRecordingSeams live;
        std::shared_ptr<LongSessionLiveSegmentRecognition> segmentRecognition;
        std::shared_ptr<LongSessionPronunciationPreparation> pronunciation;
        // The file road's engine choice and slice recognition.
        LongSessionFileImportSeams fileImport;
    };

    // Stops the process when a required dependency is missing. Tests give
    // their seams through LongSessionCoordinatorTestAccess. `provenance`
    // replaces the store's own provenance recorder.
    explicit LongSessionRoadCoordinator(Dependencies dependencies,
        std::unique_ptr<LongSessionGenerationProvenanceSource> provenance = nullptr, Seams seams = {});
    ~LongSessionRoadCoordinator() override;

    const LongSessionSessionModel& sessionModel() const override;
    const std::optional<LongSessionTranscriptStore>& transcriptStore() const override;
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
    void dismissRawEditError() override;
    void showMode(LongSessionMode mode) override;
    void closeHistoryList() override;
    void showHistoryMonth(const QDateTime& date) override;
    void reloadHistoryFolder(const std::optional<QString>& name) override;
    void requestFirstHistoryCatalogLoad() override;
    void clearPendingImport() override;
    void selectRecognitionLanguage(const QString& raw) override;
    void selectReadyEngine(LongSessionEngine engine) override;
    void followLiveInsightsSetting(bool enabled) override;
    void dismissFolderInsightBatch() override;

    // Live recording, by the live road.
    QCoro::Task<> startLive(std::optional<LongSessionPromptPurpose> promptPurpose,
        std::optional<LongSessionTranscriptStore> continuationStore,
        LongSessionAudioSource audioSource) override;
    QCoro::Task<> stopLive() override;
    QCoro::Task<> retryContinuationSave() override;
    // Lets the user pick an audio file and starts its transcription.
    void chooseAndTranscribeFile() override;

    // Pending-work queries, read at the time of the call.
    bool hasLiveCaptureResources() const override;
    bool hasPendingFileTranscription() const override;
    // A continuation that could not be closed, as the live road says.
    bool hasPendingContinuationSave() const override;
    bool hasPendingBackgroundAnalysisWork() const override;
    bool hasPendingRecordsRootWork() const override;
    // Finished live segments not yet written to their session, with no
    // capture left to write them, as the live road says.
    bool hasUnwrittenRecordsWithoutCapture() const override;

    // The long-session window is closing, or the application quits: live
    // capture and file work stop and the session lease is given back.
    QCoro::Task<> handleWindowWillClose(bool isApplicationQuit) override;
    // Ends the periodic pass that keeps sessions in step with their records.
    void cancelRecordArchiveMonitoring() override;

    // Ends an open of a past session still in progress; its late result is
    // dropped.
    void cancelHistoricalSessionOpen() override;
    void showHistoryList() override;
    void prepareFileImportPage() override;
    void cancelStructure() override;

    QCoro::Task<> pauseLive() override;
    QCoro::Task<> resumeLive() override;

private:
    friend struct LongSessionCoordinatorTestProbe;
    friend struct LongSessionCoordinatorTestAccess;

    // What the transition guard reads of the others' pending work, each
    // from its owner.
    LongSessionTransitionGuardContext transitionGuardContext();

    // What the live road awaits of the others' work, each from its owner,
    // and where what it says goes.
    LongSessionLiveRecordingContext liveRecordingContext();
    void wireLiveRecordingEvents();

    // What the window's close asks of the roads, each from its owner.
    LongSessionWindowCloseContext windowCloseContext();

    // Live segments, by their road.
    // What the live segments road reads of the others' state, each from
    // its owner, and where what it says goes.
    LongSessionLiveSegmentsContext liveSegmentsContext();
    void wireLiveSegmentsEvents();

    // ---- Stored sessions: forwarded to their road ----
public:
    QCoro::Task<bool> moveHistoricalSessionsAsync(QList<LongSessionTranscriptStore::HistoryItem> items,
        QString folder, std::optional<QString> archiveBaseDirectory) override;
    void startRecordArchiveMonitoring(
        double intervalSeconds, std::optional<QString> baseDirectory, QString sessionsBaseDirectory) override;
    void reconcileRecordArchiveMappings(std::optional<QString> baseDirectory, QString sessionsBaseDirectory,
        bool forceReloadHistory) override;
    void refreshRecordPresentationIfDisplayed(const QString& sessionDirectory) override;
    void recordsRootChecked(bool unavailable) override;
    QCoro::Task<> confirmRecordsRootDeletion() override;
    QCoro::Task<> deleteHistoricalSession(LongSessionTranscriptStore::HistoryItem item) override;
    QCoro::Task<> discardCurrentSession() override;
    void openHistoricalSessionFromHistoryCard(
        const HistoryItem& item, bool cancelRunningInsights, bool recoverPreviousAnalysis) override;
    // The same open read and shown at once, on the main thread.
    void openHistoricalSession(
        const HistoryItem& item, bool cancelRunningInsights, bool recoverPreviousAnalysis);
    bool canOpenHistoricalSession(const std::optional<HistoryItem>& item) override;
    bool isBackgroundWorkActive(const QString& directory) const override;
    bool saveRawEdits(const QString& text, const std::optional<QString>& expectedDirectory) override;
    bool saveStructuredEdits(const QString& text, const std::optional<QString>& expectedDirectory) override;
    bool canCreateManualNote() const override;
    QCoro::Task<bool> createManualNote(std::optional<QString> folderName) override;
    bool discardEmptyManualNoteIfNeeded(
        const std::optional<QString>& expectedDirectory, const QString& currentDraft) override;
    bool canContinueRecording() const override;
    QCoro::Task<> continueRecording() override;
    QCoro::Task<> continueRecording(HistoryItem item) override;
    QCoro::Task<bool> saveRawEditsAsync(QString text, std::optional<QString> expectedDirectory) override;
    QCoro::Task<bool> promoteStructuredToRawAsync(
        QString text, std::optional<QString> expectedDirectory) override;
    QCoro::Task<bool> saveStructuredEditsAsync(
        QString text, std::optional<QString> expectedDirectory) override;
    QCoro::Task<bool> discardEmptyManualNoteIfNeededAsync(std::optional<QString> expectedDirectory,
        QString currentDraft, std::shared_ptr<const std::atomic<bool>> keysTyped) override;
    // A manual note's is always personal; otherwise the one on screen.
    std::optional<LongSessionPromptPurpose> effectiveInsightPromptPurpose() const override;

private:
    // What the stored-sessions road reads of the others' state and awaits of
    // their work, each from its owner, and where what it says goes.
    LongSessionStoredSessionsContext storedSessionsContext();
    void wireStoredSessionsEvents();

    // ---- File import and resume: forwarded to their road ----
public:
    // The same file dialog as chooseAndTranscribeFile(); the chosen file is
    // only staged for the import page's confirmation.
    void chooseFileForImportConfirmation() override;
    void stageImportForConfirmation(const QString& path) override;
    void startPendingImport() override;
    void cancelFileTranscription() override;
    void beginResumeFileTranscription() override;
    QCoro::Task<> tidyInterruptedImports() override;
    // Sets the bound session's title, by LongSessionSessionHousekeeping; a
    // blank title goes back to the default one of the session's origin.
    void renameSession(const QString& title) override;
    QCoro::Task<> renameSessionAsync(QString title) override;

private:
    // What the file road reads of the others' state and the work of theirs
    // it awaits, each from its owner, and where what it says goes.
    LongSessionFileImportContext fileImportContext();
    // What the live revision asks of the file road, from its owner: the
    // cancel of the file run under way.
    std::function<CancellationToken()> fileTranscriptionTokenOfFileRoad();
    void wireFileImportEvents();
    // ---- Transcript clean-up run ----
public:
    // The clean-up road's start; a newer start or cancelStructure() makes
    // the running one stale.
    void startStructure(
        AppSettings& settings, bool isAutomatic, std::optional<StructureMode> modeOverride) override;
    // Stores the record folder chosen while a live session of a session
    // without a record yet records, by LongSessionSessionHousekeeping; never
    // reports, only logs.
    QCoro::Task<> updatePendingRecordFolder(QString name) override;

    // ---- Insights: forwarded to their road ----
public:
    void selectInsightPromptPurpose(LongSessionPromptPurpose purpose, const AppSettings& settings) override;
    void runFinalInsightSummary(const AppSettings& settings, bool force, bool continuingPending) override;
    void continueFinalInsightSummary() override;
    void retryInsightOverview() override;
    void cancelInsightsByUser() override;
    void prepareHistoricalInsightPromptSelection(const HistoryItem& item) override;
    FolderInsightBatchScope folderInsightBatchScope(const std::optional<QString>& folder) const override;
    void startFolderInsightBatch(const std::optional<QString>& folder, bool includeNotes) override;
    void stopFolderInsightBatch() override;

private:
    // ---- What it was given and the session it binds ----
    // Held apart so that this header only declares the dependencies record;
    // the constructor's unit includes it and destroys it, so that the
    // destructor's unit does without it.
    struct DependenciesDeleter {
        void operator()(Dependencies* services) const;
    };
    const std::unique_ptr<Dependencies, DependenciesDeleter> m_services;
    LongSessionSessionModel& m_sessionModel;
    AppSettings& m_settings;
    const LongSessionEngineResolver& m_engineResolver;
    LearnedCorrectionStore& m_learnedCorrections;
    SystemMemoryPressureGuard& m_memoryGuard;
    const LongSessionStoreEnvironment& m_storeEnvironment;
    Clock& m_clock;
    ShortDictationWarmRecognizerPool& m_warmPool;
    LocalHeavyTaskScheduler& m_heavyTasks;
    TaskKeeper& m_teardownTasks;
    LongSessionCoordinatorOperations& m_operations;
    GateFileManager& m_files;
    std::shared_ptr<WhisperPersistentSession>& m_whisperSession;
    // The owners of the session's state, each over its own slice of the
    // session model, built here (and, for the tests, in their one fixture);
    // each is given to the roads that tell it what happened.
    const std::unique_ptr<LongSessionSessionOwners> m_owners;
    // Which store the roads work on, under which generation, the live
    // continuation of it, how it is revised and a live start's new folder:
    // the roads that bind a session or let it go write it through its
    // functions, the others read it through its view.
    LongSessionSessionBinding& m_binding;
    // The one writer of the session's transcript and segments.
    LongSessionTranscript& m_transcript;
    // The one writer of the clean-up's slice: the clean-up's road, the
    // stored sessions and the live roads' reports.
    LongSessionStructureState& m_structureState;
    // The insights' one writer.
    LongSessionInsights& m_insightsState;
    // The one writer of the file import's slice: the file road, the stored
    // sessions and notes, the discard and the screen's dismissal of a staged
    // file.
    LongSessionFileImportState& m_fileImportState;
    // The history browser's one writer.
    LongSessionHistoryPaging& m_historyPaging;
    // Writes the live records, the journal and a session's files off the
    // main thread, for the roads it is given to; it outlives the roads.
    const std::unique_ptr<LongSessionStoreWriter> m_storeWriter;
    const std::unique_ptr<LongSessionEngines> m_engines;
    const std::unique_ptr<LongSessionLiveRevision> m_revision;
    // The transition guard, which owns the claim of the one mode switch at a
    // time; the file road reads the claim.
    const std::unique_ptr<LongSessionTransitionGuard> m_transitionGuard;

    // ---- Roads ----
    const std::unique_ptr<LongSessionGenerationProvenanceSource> m_provenance;
    // Built and destroyed by LongSessionRoadFactories.h. The segments road
    // comes first: the live and stored-sessions roads and the discard ask
    // it of its state.
    const LongSessionRoadPointer<LongSessionLiveSegments> m_segments;
    const LongSessionRoadPointer<LongSessionStoredSessions> m_stored;
    const LongSessionRoadPointer<LongSessionStructureRoad> m_structure;
    const LongSessionRoadPointer<LongSessionInsightsRoad> m_insights;
    const LongSessionRoadPointer<LongSessionLiveRecording> m_live;
    const LongSessionRoadPointer<LongSessionFileImport> m_fileImport;

    // ---- Pieces of its own ----
    // Made after the roads the discard calls, and so gone before them.
    const std::unique_ptr<LongSessionSessionDiscard> m_discard;
    const std::unique_ptr<LongSessionSessionHousekeeping> m_housekeeping;
    // The window's close and the quit, in their order.
    const std::unique_ptr<LongSessionWindowClose> m_windowClose;
};

} // namespace velmora
