#pragma once

#include "VelmoraTrovik/longsession/LongSessionMessage.h"
#include "VelmoraTrovik/values/LongSessionAudioSource.h"
#include "VelmoraTrovik/values/LongSessionEngine.h"
#include "VelmoraTrovik/values/LongSessionMode.h"
#include "VelmoraTrovik/values/LongSessionPromptPurpose.h"
#include "VelmoraTrovik/values/StructureMode.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>

namespace velmora {

class AppSettings;
struct LongSessionFolderInsightBatchScope;
struct LongSessionHistoryItem;
struct LongSessionTranscriptStore;

// What the long-session window asks of the session behind it: recording,
// importing a file, opening and browsing stored sessions, notes, edits,
// clean-up and insights, and the questions about work still under way it
// asks before it lets the user on. The window holds this and the view model
// it reads; every outcome reaches the screen through that view model, never
// as a return value to keep.
//
// Implemented by the long-session coordinator, which outlives every window.
// Main thread only.
class LongSessionCommands {
public:
    using HistoryItem = LongSessionHistoryItem;

    virtual ~LongSessionCommands() = default;

    // ---- Recording

    // Starts a live session, or continues the finished session of
    // `continuationStore`. The quit and update refusal is shown as a toast.
    virtual QCoro::Task<> startLive(std::optional<LongSessionPromptPurpose> promptPurpose,
        std::optional<LongSessionTranscriptStore> continuationStore, LongSessionAudioSource audioSource)
        = 0;
    // Pauses a live recording: the capture stops, its last segment goes to
    // recognition and the lease is given back; the session stays bound.
    virtual QCoro::Task<> pauseLive() = 0;
    // Takes the lease again and restarts capture for the paused session;
    // a failure leaves it paused with the reason in errorMessage.
    virtual QCoro::Task<> resumeLive() = 0;
    // Ends live capture: the last segment is handed to recognition, the
    // lease released, the queue drained, then the session completed.
    virtual QCoro::Task<> stopLive() = 0;
    // Tries again to close a continuation whose save failed.
    virtual QCoro::Task<> retryContinuationSave() = 0;
    // Whether the session on screen may be recorded into again.
    virtual bool canContinueRecording() const = 0;
    // Records more into the session on screen.
    virtual QCoro::Task<> continueRecording() = 0;
    // Opens `item` and records more into it once it is shown.
    virtual QCoro::Task<> continueRecording(HistoryItem item) = 0;

    // ---- Importing an audio file

    // Lets the user pick an audio file and starts its transcription.
    virtual void chooseAndTranscribeFile() = 0;
    // The same file dialog; the chosen file is only staged for the import
    // page's confirmation.
    virtual void chooseFileForImportConfirmation() = 0;
    // Stages `path` for confirmation, or refuses it with a message.
    virtual void stageImportForConfirmation(const QString& path) = 0;
    // Starts the transcription of the staged file; the staged file is used
    // up even when the run then declines to start.
    virtual void startPendingImport() = 0;
    // The user's cancel while a file is transcribed.
    virtual void cancelFileTranscription() = 0;
    // Transcribes what an interrupted import left uncovered.
    virtual void beginResumeFileTranscription() = 0;

    // ---- Stored sessions

    // Rereads the history rows of the long-session base folder in the
    // background; they arrive as the view model's history items.
    virtual void requestHistoryCatalogLoad() = 0;
    // The history page scrolled to its end: the next page of the selected
    // folder's list, or of the full list.
    virtual QCoro::Task<> loadMoreBrowsingHistory() = 0;
    // A folder tab (none: all history).
    virtual void selectHistoryFolder(const std::optional<QString>& name) = 0;
    // A day of the history calendar; the opened row is cleared.
    virtual void selectHistoryDate(const QDateTime& date) = 0;
    // A row of the history list chosen (none: the choice cleared).
    virtual void selectHistoryItem(const std::optional<HistoryItem>& item) = 0;
    // Whether an open of `item` may start now; a refusal leaves its message.
    virtual bool canOpenHistoricalSession(const std::optional<HistoryItem>& item) = 0;
    // Drops an open of a past session still under way; what it reads later
    // is thrown away.
    virtual void cancelHistoricalSessionOpen() = 0;
    // The list of recent records takes the workbench's page; its rows are
    // not reloaded here.
    virtual void showHistoryList() = 0;
    // The import page is about to show: file mode, the history list closed
    // and the last error cleared.
    virtual void prepareFileImportPage() = 0;
    // Opens a past session onto the workbench; the session is read in the
    // background and shown when that open is still the current one.
    virtual void openHistoricalSessionFromHistoryCard(
        const HistoryItem& item, bool cancelRunningInsights, bool recoverPreviousAnalysis)
        = 0;
    // Moves the records of `items` into the record folder `folder` (empty:
    // no named folder). False when refused or failed, with the reason in
    // historyError.
    virtual QCoro::Task<bool> moveHistoricalSessionsAsync(
        QList<HistoryItem> items, QString folder, std::optional<QString> archiveBaseDirectory)
        = 0;
    // The record folder chosen while a live session without a record yet
    // records; its manifest is written off the main thread.
    virtual QCoro::Task<> updatePendingRecordFolder(QString name) = 0;
    // Sets the bound session's title; a blank title goes back to the
    // default one of the session's origin.
    virtual void renameSession(const QString& title) = 0;
    // The same, its file work on the store's writer; resumes once the
    // screen shows what was stored.
    virtual QCoro::Task<> renameSessionAsync(QString title) = 0;
    // Moves a past session's record and then its folder to the trash.
    virtual QCoro::Task<> deleteHistoricalSession(HistoryItem item) = 0;
    // Stops all work on the session on screen, moves its record and folder
    // to the trash and clears the workbench; failures land in historyError.
    virtual QCoro::Task<> discardCurrentSession() = 0;
    // The store of the session bound to the screen; none while nothing is.
    virtual const std::optional<LongSessionTranscriptStore>& transcriptStore() const = 0;
    // The user confirmed that the records root is gone: its sessions go to
    // the trash.
    virtual QCoro::Task<> confirmRecordsRootDeletion() = 0;
    // Re-opens the session on screen from its record when it is `directory`
    // and nothing runs on it.
    virtual void refreshRecordPresentationIfDisplayed(const QString& sessionDirectory) = 0;
    // One pass that keeps the sessions in step with their records.
    virtual void reconcileRecordArchiveMappings(
        std::optional<QString> baseDirectory, QString sessionsBaseDirectory, bool forceReloadHistory)
        = 0;

    // ---- Manual notes and edits

    // The gate the views read; createManualNote() checks it again. The
    // note's folder is made off the main thread; true once it is bound.
    virtual bool canCreateManualNote() const = 0;
    virtual QCoro::Task<bool> createManualNote(std::optional<QString> folderName) = 0;
    // Removes the bound note when it and the editor's draft are both empty.
    virtual bool discardEmptyManualNoteIfNeeded(
        const std::optional<QString>& expectedDirectory, const QString& currentDraft)
        = 0;
    // Saves from the editor of `expectedDirectory`; true when saved. Any
    // other directory is refused. The store's part runs inline, after the
    // edits already asked of the store's writer: the quit's leave only.
    virtual bool saveRawEdits(const QString& text, const std::optional<QString>& expectedDirectory) = 0;
    virtual bool saveStructuredEdits(const QString& text, const std::optional<QString>& expectedDirectory)
        = 0;
    // The saves and the removal of an empty note of a leave: the same, their
    // file work on the store's writer, resuming with the answer once the
    // screen shows it. A session no longer bound when the work comes back
    // leaves the screen alone.
    virtual QCoro::Task<bool> saveRawEditsAsync(QString text, std::optional<QString> expectedDirectory) = 0;
    // The AI draft becomes the transcript, its file work on the store's
    // writer likewise.
    virtual QCoro::Task<bool> promoteStructuredToRawAsync(
        QString text, std::optional<QString> expectedDirectory)
        = 0;
    virtual QCoro::Task<bool> saveStructuredEditsAsync(QString text, std::optional<QString> expectedDirectory)
        = 0;
    // The editor sets `keysTyped` once the person typed text into the note
    // while its removal runs; the removal is then not made, or taken back
    // with the note as it was, so that the keys reach it. None: nothing is
    // typed meanwhile.
    virtual QCoro::Task<bool> discardEmptyManualNoteIfNeededAsync(std::optional<QString> expectedDirectory,
        QString currentDraft, std::shared_ptr<const std::atomic<bool>> keysTyped)
        = 0;

    // ---- Clean-up and insights

    // Starts a clean-up of the transcript on screen; a newer start or
    // cancelStructure() makes the running one stale.
    virtual void startStructure(
        AppSettings& settings, bool isAutomatic, std::optional<StructureMode> modeOverride)
        = 0;
    virtual void cancelStructure() = 0;
    // The meeting or personal choice of the insight panel.
    virtual void selectInsightPromptPurpose(LongSessionPromptPurpose purpose, const AppSettings& settings)
        = 0;
    // The insight button of a history card: opens the session and starts
    // its final insights once its purpose is settled.
    virtual void prepareHistoricalInsightPromptSelection(const HistoryItem& item) = 0;
    // Starts the final insights of the session on screen with `settings`;
    // `force` runs them again over existing final notes, `continuingPending`
    // resumes an unfinished personal cloud summary. Refused quietly while
    // the session cannot be analysed now. `settings` outlives the run.
    virtual void runFinalInsightSummary(const AppSettings& settings, bool force, bool continuingPending) = 0;
    // Continues an unfinished personal cloud summary; nothing otherwise.
    virtual void continueFinalInsightSummary() = 0;
    // Regenerates the overview and summary of the final insights.
    virtual void retryInsightOverview() = 0;
    // The cancel of the insight panel; what was produced so far stays.
    virtual void cancelInsightsByUser() = 0;
    // What a batch over `folder` (none: every folder) would take: its
    // records, and how many of them are notes a person wrote. Read from the
    // session folders as they are, without writing.
    using FolderInsightBatchScope = LongSessionFolderInsightBatchScope;
    virtual FolderInsightBatchScope folderInsightBatchScope(const std::optional<QString>& folder) const = 0;
    // Runs the post-meeting analysis over every record of `folder` (none:
    // every folder), one after another; notes a person wrote only with
    // `includeNotes`.
    virtual void startFolderInsightBatch(const std::optional<QString>& folder, bool includeNotes) = 0;
    virtual void stopFolderInsightBatch() = 0;

    // ---- What the window shows of the session

    // The window's own refusal (an unsupported drop, an import while live)
    // as the screen's error line.
    virtual void showError(LongSessionMessage message) = 0;
    // The user closed the error line.
    virtual void dismissError() = 0;
    // Why the transcript editor cannot save now, under the transcript.
    virtual void showRawEditError(LongSessionMessage message) = 0;
    // What it said no longer holds: the line goes.
    virtual void dismissRawEditError() = 0;
    // Live recording or file import, for the page the window turns to.
    virtual void showMode(LongSessionMode mode) = 0;
    // The history list gives the page back.
    virtual void closeHistoryList() = 0;
    // The history calendar turned to the month of `date`; not a choice of a
    // day, so the opened row and the day's rows stay.
    virtual void showHistoryMonth(const QDateTime& date) = 0;
    // The folder tab again after the folders changed: its list is read anew.
    virtual void reloadHistoryFolder(const std::optional<QString>& name) = 0;
    // The window is shown: the history catalog is read unless it was already.
    virtual void requestFirstHistoryCatalogLoad() = 0;
    // The staged import file is taken back.
    virtual void clearPendingImport() = 0;
    // The recognition language picked ("zh", "en" or "mixed"), stored for
    // later recordings.
    virtual void selectRecognitionLanguage(const QString& raw) = 0;
    // An engine made ready elsewhere (the engine picker, the usage guide) is
    // chosen for long sessions and stored in the settings; the error line
    // clears and the status line follows.
    virtual void selectReadyEngine(LongSessionEngine engine) = 0;
    // The live insights switch as the settings now hold it.
    virtual void followLiveInsightsSetting(bool enabled) = 0;
    // The ended folder insight batch's notice is put away.
    virtual void dismissFolderInsightBatch() = 0;

    // ---- Work under way, read at the time of the call

    // A capture identity, an audio pipeline, a meeting capture or a segment writer.
    virtual bool hasLiveCaptureResources() const = 0;
    virtual bool hasPendingFileTranscription() const = 0;
    // A continuation that could not be closed.
    virtual bool hasPendingContinuationSave() const = 0;
    virtual bool hasPendingBackgroundAnalysisWork() const = 0;
    // `directory` is the session on screen and a file transcription, an
    // insight generation or live capture runs on it.
    virtual bool isBackgroundWorkActive(const QString& directory) const = 0;
    // A manual note's is always personal; otherwise the one on screen.
    virtual std::optional<LongSessionPromptPurpose> effectiveInsightPromptPurpose() const = 0;
};

} // namespace velmora
