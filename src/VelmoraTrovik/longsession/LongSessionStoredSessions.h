#pragma once

#include "VelmoraBase/concurrency/InFlightWork.h"
#include "VelmoraBase/concurrency/TaskHandle.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/core/Error.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryListPresence.h"
#include "VelmoraTrovik/longsession/LongSessionInsightsHost.h"
#include "VelmoraTrovik/longsession/LongSessionMessage.h"
#include "VelmoraTrovik/longsession/LongSessionRoadOwners.h"
#include "VelmoraTrovik/longsession/LongSessionStoredSessionsContext.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionHotwords.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class LongSessionHistoryPaging;
namespace LongSessionRecordArchive {
enum class TrashResult;
struct ReconcileResult;
} // namespace LongSessionRecordArchive

class AppSettings;
class LearnedCorrectionStore;
class LongSessionInsights;
class LongSessionArchiveHooks;
class LongSessionEngines;
class LongSessionFileImportState;
class LongSessionLiveSegments;
class LongSessionManualNotes;
class LongSessionNewSessionStore;
class LongSessionPostMeetingAnalysis;
class LongSessionOwnerFanOut;
class LongSessionSessionBinding;
class LongSessionSessionModel;
class LongSessionTranscript;
class LongSessionStoreWriter;
class LongSessionStructureState;
struct LongSessionContinuationContext;
struct LongSessionCoordinatorDependencies;
struct LongSessionDiskManifestStamp;
struct LongSessionHistoryItem;
struct LongSessionManifest;
struct LongSessionPreparedHistoricalSession;
struct LongSessionSegmentRecord;
struct LongSessionStoreEnvironment;
struct LongSessionTranscriptStore;

// The stored-sessions road of the long session: opening a past session onto
// the workbench, the history page's requests, saving the user's edits of the
// session on screen, manual notes and continuing a finished session, and the
// sessions' records (moving, deleting, the passes that keep sessions in step
// with their records). It owns the open in progress, the record-archive
// passes, the learning step of an edit and the manual notes
// (LongSessionManualNotes), and binds the session it opens, and lets go of
// one it deletes, through the session binding. It reads the others' state
// through LongSessionStoredSessionsContext and says what happened through
// its signals, which the coordinator wires once.
//
// Thread rule: main thread only.
class LongSessionStoredSessions final : public QObject, public LongSessionInsightsHost {
    Q_OBJECT

public:
    using HistoryItem = LongSessionHistoryItem;

    // What an open saw of "manifest.json", and a past session read off the
    // main thread (LongSessionPreparedHistoricalSession.h).
    using DiskManifestStamp = LongSessionDiskManifestStamp;
    using PreparedHistoricalSession = LongSessionPreparedHistoricalSession;
    using RawEditPersist = std::function<Result<LongSessionManifest>(
        const LongSessionTranscriptStore& store, const QDateTime& editedAt)>;

    // `services` are the coordinator's dependencies and `owners` the owners
    // of the session's state it tells, and the set as their fan-out (among them the binding of the store this road
    // binds and lets go, with a live start's new folder, which a new note
    // forgets as it starts the session's revision over); `segments` is the
    // road that owns the live records still waiting for their write,
    // `engines` the owner of the recognition's partial text, `storeWriter`
    // the writer of the sessions' files and `archiveHooks` reach the records.
    // All six outlive the road; `context` reads the others' state.
    // `newSessionStore` places a new note; none: the application's own new
    // folders.
    LongSessionStoredSessions(LongSessionCoordinatorDependencies& services, LongSessionStoredSessionsOwners owners,
        LongSessionLiveSegments& segments, LongSessionEngines& engines, LongSessionStoreWriter& storeWriter,
        LongSessionStoredSessionsContext context, LongSessionArchiveHooks& archiveHooks,
        std::shared_ptr<LongSessionNewSessionStore> newSessionStore = nullptr);
    // Ends the periodic pass and waits for the passes still reading the
    // hooks on a worker.
    ~LongSessionStoredSessions() override;

    // ---- History page ----
    void requestHistoryCatalogLoad();
    QCoro::Task<> loadMoreBrowsingHistory();
    void selectHistoryFolder(const std::optional<QString>& name);
    void selectHistoryDate(const QDateTime& date);
    void selectHistoryItem(const std::optional<HistoryItem>& item);

    // ---- Opening a past session ----
    // Whether an open of `item` may start now; a refusal leaves its message.
    bool canOpenHistoricalSession(const std::optional<HistoryItem>& item);
    // Opens a past session onto the workbench: the guard runs now, the
    // session is read on the store's writer and shown when that open is
    // still the current one and no other session was bound meanwhile.
    void openHistoricalSessionFromHistoryCard(
        const HistoryItem& item, bool cancelRunningInsights, bool recoverPreviousAnalysis);
    // The same open read and shown at once, on the main thread.
    void openHistoricalSession(
        const HistoryItem& item, bool cancelRunningInsights, bool recoverPreviousAnalysis);
    // The card's open, done once it is over (shown, outlived or refused).
    QCoro::Task<> openHistoricalSessionAsync(
        HistoryItem item, bool cancelRunningInsights, bool recoverPreviousAnalysis) override;
    // Ends an open still in progress; its late result is dropped.
    void cancelHistoricalSessionOpen();
    // An open of a past session or a deletion runs.
    bool hasOpenOrDeletionUnderWay() const;
    // `directory` is the session on screen and a file transcription, an
    // insight generation or live capture runs on it.
    bool isBackgroundWorkActive(const QString& directory) const override;

    // ---- Edits of the session on screen ----
    // Saves of the bound session's texts from the editor of
    // `expectedDirectory`; true when saved. Any other directory is refused.
    // The store's part runs here, after the edits already asked of the
    // store's writer, which it waits for: the quit's leave, whose flush
    // follows at once, is the one caller.
    bool saveRawEdits(const QString& text, const std::optional<QString>& expectedDirectory);
    bool saveStructuredEdits(const QString& text, const std::optional<QString>& expectedDirectory);
    // The same saves with their store work as jobs on the store's writer,
    // behind the jobs asked before; the screen follows once it is done, if
    // the folder is still the bound one. Every save outside the quit.
    QCoro::Task<bool> saveRawEditsAsync(QString text, std::optional<QString> expectedDirectory);
    QCoro::Task<bool> saveStructuredEditsAsync(QString text, std::optional<QString> expectedDirectory);
    // The AI draft becomes the transcript, the same way.
    QCoro::Task<bool> promoteStructuredToRawAsync(QString text, std::optional<QString> expectedDirectory);

    // ---- Manual notes and continuing a finished session ----
    // The gates are what the views read; the actions check them again and
    // return quietly when shut.
    bool canCreateManualNote() const;
    QCoro::Task<bool> createManualNote(std::optional<QString> folderName);
    // Removes the bound note when it and the editor's draft are both empty.
    bool discardEmptyManualNoteIfNeeded(
        const std::optional<QString>& expectedDirectory, const QString& currentDraft);
    QCoro::Task<bool> discardEmptyManualNoteIfNeededAsync(std::optional<QString> expectedDirectory,
        QString currentDraft, std::shared_ptr<const std::atomic<bool>> keysTyped);
    bool canContinueRecording() const;
    // Records more into the session on screen.
    QCoro::Task<> continueRecording();
    // Opens `item` and records more into it once it is shown.
    QCoro::Task<> continueRecording(HistoryItem item);

    // ---- Records: moving, deleting, keeping in step ----
    // Moves the records of `items` into the record folder `folder` (empty:
    // no named folder); a session without a record gets one written there.
    // False when refused (live session, open continuation, no rows) or
    // failed, with the reason in historyError.
    QCoro::Task<bool> moveHistoricalSessionsAsync(
        QList<LongSessionHistoryItem> items, QString folder, std::optional<QString> archiveBaseDirectory);
    // The file work of that move, on the calling thread (a worker): each
    // session in order either has its linked record moved with the others
    // or, linked to none, its record made from its store (as every road
    // makes it) and written into `destination`. The first failure stops it;
    // a session with no record that can be made yet fails with
    // notYetArchived.
    struct HistoryMove {
        QStringList sessionDirectories;
        std::optional<QString> destination;
        std::optional<QString> archiveBaseDirectory;
        QString sessionsBaseDirectory;
        AppLanguage language = AppLanguage::en;
        QStringList preferredLanguages;
    };
    static Result<void> moveHistoricalSessionFiles(LongSessionArchiveHooks& hooks,
        const LongSessionStoreEnvironment& store, const HistoryMove& move);
    // Runs a reconcile pass every `intervalSeconds` (at least 0.05 s) on the
    // monotonic clock, the first one interval after the start; once per
    // road. Without a base directory the records sync's change callback
    // also asks for passes.
    void startRecordArchiveMonitoring(
        double intervalSeconds, std::optional<QString> baseDirectory, QString sessionsBaseDirectory);
    // Ends the periodic pass.
    void cancelRecordArchiveMonitoring();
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
    QCoro::Task<> deleteHistoricalSession(LongSessionHistoryItem item);
    // Checks that the record may go, stops all work on the session on
    // screen, moves its record and folder to the trash and clears the
    // workbench; failures land in historyError.
    QCoro::Task<> discardCurrentSession();
    // Queues a derived update of the record of one of this application's
    // sessions; other folders are left alone.
    void publishDerivedArchiveIfNeeded(const QString& sessionDirectory) override;
    // The session has just become terminal: its record is made from the
    // store below the window, whether a window shows it or not.
    QCoro::Task<> publishFinishedRecord(QString sessionDirectory);
    bool isOwnSessionDirectory(const QString& sessionDirectory) const;
    // The user text of a failed deletion step.
    static LongSessionMessage recordDeletionFailure(const Error& error, bool documentWasTrashed);

Q_SIGNALS:
    // An open is about to replace the session on screen: the clean-up made
    // for the session before is stale, and so are the insights running
    // when `cancelRunningInsights`.
    void openReplacingSession(bool cancelRunningInsights);
    // A past session is being bound: its insights are restored, while the
    // screen is filled (before its phase is set).
    void historicalSessionBinding(const LongSessionHistoryItem& item, bool recoverPreviousAnalysis);
    // The past session in `directory` is bound and shown.
    void historicalSessionShown(const QString& directory);
    // The bound session is a live recording opened from the history; a
    // crash may have cut segments off it.
    void liveSessionOpened(
        const LongSessionTranscriptStore& store, const LongSessionManifest& manifest);
    // An edit of the transcript of `directory` begins; `changed` when its
    // text differs from the one it replaces.
    void transcriptEditBegun(const QString& directory, bool changed);
    // The edited transcript replaced the one the insights digested.
    void editedTranscriptAccepted();
    // The session on screen is discarded: the workbench forgets it; its
    // store binding is already cleared or cleared by the road next.
    void sessionDiscarded(LongSessionHistoryListOnDiscard historyList);
    // The transition the road began through the context is over.
    void fileTransitionEnded(const QUuid& id);

private:
    friend struct LongSessionCoordinatorTestProbe;

    // The language of the messages, as the settings hold it now; the units
    // that only need it need not see the settings.
    AppLanguage appLanguage() const;

    // The reconcile and the availability one pass found
    // (LongSessionStoredSessionsRecordPasses.cpp).
    struct RecordArchivePass;
    struct RecordArchiveMonitor {
        Clock::Duration interval;
        std::optional<QString> baseDirectory;
        QString sessionsBaseDirectory;
        // The pending wait before the next pass, or the pass running now.
        std::optional<Clock::CallId> nextTick;
        std::optional<TaskHandle> pass;
    };
    struct PendingRecordArchiveReconcile {
        std::optional<QString> baseDirectory;
        QString sessionsBaseDirectory;
        bool forceReloadHistory = false;
    };

    // `navigate`: the screen goes to the session; a refresh of the session
    // already bound stays on the page the person is on.
    bool beginHistoricalSessionOpen(
        const HistoryItem& item, bool cancelRunningInsights, bool navigate = true);
    // The open from a history card once no record waits for its store.
    void openHistoricalSessionFromHistoryCardNow(
        const HistoryItem& item, bool cancelRunningInsights, bool recoverPreviousAnalysis);
    // `generation` is the binding's generation the guard gave the open.
    QCoro::Task<> runHistoricalSessionOpen(HistoryItem item, bool recoverPreviousAnalysis, QUuid openID,
        QUuid generation, CancellationToken token);
    // The open's result is still wanted: the same open, not cancelled, and
    // no other session bound since its guard ran.
    bool historicalSessionOpenStillCurrent(
        const QUuid& openID, const QUuid& generation, const CancellationToken& token) const;
    // Clears the open's state when `openID` is still the open under way.
    void endOutlivedHistoricalSessionOpen(const QUuid& openID);
    // Blocks on file I/O; never fails.
    static PreparedHistoricalSession prepareHistoricalSession(const HistoryItem& item,
        bool recoverPreviousAnalysis, const LongSessionStoreEnvironment& env,
        LongSessionPostMeetingAnalysis* analysis = nullptr);
    // `prepared` with its row read again when "manifest.json" changed since
    // the preparation read it; blocks on file I/O, on any thread.
    static PreparedHistoricalSession refreshedFromDisk(
        PreparedHistoricalSession prepared, const LongSessionStoreEnvironment& env);
    // Binds `prepared` once refreshedFromDisk has run on the calling thread.
    void bindHistoricalSession(const PreparedHistoricalSession& prepared, bool recoverPreviousAnalysis);
    // Binds what refreshedFromDisk gave; reads no file.
    void bindRefreshedHistoricalSession(
        const PreparedHistoricalSession& prepared, bool recoverPreviousAnalysis);
    // "manifest.json" as it is on disk, without any repair; none when it
    // cannot be read or decoded. The preparation and the bind compare what
    // each read.
    static std::optional<LongSessionManifest> readDiskManifest(const QString& directory);
    static DiskManifestStamp stampOf(const LongSessionManifest& manifest);
    // The editor belongs to the bound session: both paths name the same
    // folder once links are followed. An editor that names no folder never
    // matches.
    bool isBoundDirectory(const std::optional<QString>& expectedDirectory) const;
    // The edit's folder is still the one bound to the screen.
    bool stillBound(const LongSessionTranscriptStore& store) const;
    // The pieces both forms of a save share; they differ only in where the
    // store's part runs (inline, or on the store's writer). The gates set
    // the editor's error and give true when they refuse.
    struct RawEditStart;
    struct RawEditWrite;
    bool refusesRawEdit(const std::optional<QString>& expectedDirectory);
    // Ends the work made from the transcript being replaced.
    RawEditStart beginRawEdit(
        const QString& directory, const std::optional<QString>& previous, const QString& text);
    bool finishRawEdit(const QString& text, const QString& directory, const std::optional<QString>& previous,
        const RawEditStart& start, const RawEditWrite& written, bool recordCorrections);
    // The store's part; file work.
    static RawEditWrite writeRawEdit(
        const LongSessionTranscriptStore& store, const RawEditPersist& persist, const QDateTime& editedAt);
    bool commitRawEdit(const QString& text, const std::optional<QString>& expectedDirectory,
        bool recordCorrections, const RawEditPersist& persist);
    QCoro::Task<bool> commitRawEditAsync(QString text, std::optional<QString> expectedDirectory,
        bool recordCorrections, RawEditPersist persist);
    bool refusesStructuredEdit(const std::optional<QString>& expectedDirectory);
    bool finishStructuredEdit(const QString& text, bool saved);
    // The quit's inline save waits here for the edits on the store's
    // writer, so that the session's files are written in the order the
    // edits were asked.
    void waitForEditsOnWriterForQuit();
    // Teaches the learned-correction store what the user changed, in the
    // background; nothing unless automatic correction is on.
    void recordLearnedCorrections(
        const QString& previous, const QString& edited, const QString& sessionDirectory);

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

    const LongSessionStoredSessionsContext m_context;
    LongSessionArchiveHooks& m_archiveHooks;

    // The coordinator's services and the session it binds, shared with the
    // other roads.
    LongSessionSessionModel& m_sessionModel;
    // The owners: a record bound is forgotten by all of them at once.
    LongSessionOwnerFanOut& m_owners;
    LongSessionHistoryPaging& m_historyPaging;
    LongSessionTranscript& m_transcript;
    LongSessionInsights& m_insightsState;
    // The one writer of the clean-up's items: an open binds the stored
    // draft, an edit of the transcript drops it, an edit of the draft saves it.
    LongSessionStructureState& m_structure;
    // The one writer of the file import's items: an open shows a record's
    // file status line, a new note puts the file row away.
    LongSessionFileImportState& m_fileImport;
    // Whether the window shows the history list over the session.
    const LongSessionHistoryListPresence& m_historyList;
    AppSettings& m_settings;
    LearnedCorrectionStore& m_learnedCorrections;
    const LongSessionStoreEnvironment& m_storeEnvironment;
    Clock& m_clock;
    LongSessionStoreWriter& m_storeWriter;
    const LongSessionHistoryFolderName& m_historyFolderName;
    LongSessionPostMeetingAnalysis* const m_postMeetingAnalysis;
    LongSessionSessionBinding& m_binding;
    LongSessionLiveSegments& m_segments;
    // Forgets the partial text of the recognition a newly bound session
    // makes stale.
    LongSessionEngines& m_engines;

    // The open of a past session under way.
    std::optional<TaskHandle> m_historicalSessionOpenTask;
    std::optional<QUuid> m_historicalSessionOpenID;
    // The latest learning step, so that its end can be awaited.
    std::optional<TaskHandle> m_learnedCorrectionsTask;
    // The record-archive passes: the periodic one, the on-demand one with
    // the request that waits for it.
    std::optional<RecordArchiveMonitor> m_recordArchiveMonitorTask;
    bool m_recordArchiveMonitorSubscribed = false;
    bool m_isReconcilingRecordArchive = false;
    // The hooks' work running on workers (the passes, the deletions' steps),
    // which the teardown waits for.
    std::shared_ptr<InFlightWork> m_hookWork = InFlightWork::make();
    std::optional<PendingRecordArchiveReconcile> m_pendingRecordArchiveReconcile;
    // Manual notes and continuing the session on screen.
    const std::unique_ptr<LongSessionManualNotes> m_manualNotes;
    // The edits of the transcript and of the AI draft asked so far: an edit
    // on the store's writer that a later one overtook stores and shows
    // nothing more.
    quint64 m_rawEditsAsked = 0;
    quint64 m_structuredEditsAsked = 0;
    // The edits whose store work is asked of the store's writer and not
    // back yet.
    int m_editsOnWriter = 0;
};

} // namespace velmora
