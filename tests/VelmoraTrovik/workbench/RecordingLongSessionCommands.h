/*
 * Stands in for the long session's commands and appends the name of each command it gets to
 * `calls`, so a test can check what a view asked for and in which order. Questions are answered
 * from public fields or with fixed values and leave no entry. Commands that return a task mostly
 * go through the small coroutines at the end, which note the name and finish at once. When
 * `screen` is set, commands that only change the display also act on that model's owners, after
 * the name is noted; when it is null, noting is all they do.
 */
#pragma once

#include "VelmoraTrovik/longsession/LongSessionCommands.h"
#include "VelmoraTrovik/longsession/LongSessionFileImportState.h"
#include "VelmoraTrovik/longsession/LongSessionFolderInsightBatchScope.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryPaging.h"
#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/longsession/LongSessionScreenRequests.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionTranscript.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include "VelmoraBase/concurrency/OneShot.h"
#include "support/LongSessionOwnersFixture.h"

#include <QCoro/QCoroTask>
#include <QStringList>

namespace velmora::test {

// Commands of the long session that only note which were called, in order.
// The answers of the questions are fields to set. Given a `screen`, the
// requests that only change what the screen shows change it as the
// coordinator does. A retry of a continuation
// save waits until `retryGate` is fulfilled. (Not a timer's timeout: QCoro's
// wait on a signal hands the slot the signal's private tag by a reference to
// nothing, which the undefined-behaviour sanitizer stops on.)
class RecordingLongSessionCommands final : public LongSessionCommands {
public:
    // The plain and the async form of a command write the same entry: saveRawEdits() and
    // saveRawEditsAsync() both add "saveRawEdits". A test can therefore check that a save was
    // asked for, but not by which form.
    QStringList calls;
    // The answer of hasPendingContinuationSave(). The retry command does not change it, so a test
    // that needs it to turn false sets it.
    bool pendingContinuationSave = false;
    bool canContinue = true;
    // What a batch would take, and whether the last start took the notes.
    FolderInsightBatchScope batchScope;
    // Stays nullopt until a batch is started, so "started without notes" (false) can be told from
    // "never started".
    std::optional<bool> batchIncludedNotes;
    OneShot<bool> retryGate;
    // Not owned. The model has to stay alive as long as commands are called with this set.
    LongSessionSessionModel* screen = nullptr;

    // A QCoro task runs as soon as it is called, up to its first real wait, so the name is noted
    // even when the caller drops the task. The arguments are not recorded.
    QCoro::Task<> startLive(std::optional<LongSessionPromptPurpose>, std::optional<LongSessionTranscriptStore>,
        LongSessionAudioSource) override
    {
        note("startLive");
        co_return;
    }
    // Not a coroutine itself: it hands on the task made by noted(). The same holds for the other
    // one-line commands that return a task.
    QCoro::Task<> pauseLive() override { return noted("pauseLive"); }
    QCoro::Task<> resumeLive() override { return noted("resumeLive"); }
    QCoro::Task<> stopLive() override { return noted("stopLive"); }
    QCoro::Task<> retryContinuationSave() override
    {
        // Noted before the wait, so a test can see that the retry was asked for while it is still
        // held at the gate.
        note("retryContinuationSave");
        co_await retryGate.wait();
    }
    bool canContinueRecording() const override { return canContinue; }
    QCoro::Task<> continueRecording() override { return noted("continueRecording"); }
    // Has its own entry, so continuing a chosen history item can be told from continuing the
    // current record.
    QCoro::Task<> continueRecording(HistoryItem) override { return noted("continueRecording(item)"); }
    void chooseAndTranscribeFile() override { note("chooseAndTranscribeFile"); }
    void chooseFileForImportConfirmation() override { note("chooseFileForImportConfirmation"); }
    void stageImportForConfirmation(const QString&) override { note("stageImportForConfirmation"); }
    void startPendingImport() override { note("startPendingImport"); }
    void cancelFileTranscription() override { note("cancelFileTranscription"); }
    void beginResumeFileTranscription() override { note("beginResumeFileTranscription"); }
    void requestHistoryCatalogLoad() override { note("requestHistoryCatalogLoad"); }
    QCoro::Task<> loadMoreBrowsingHistory() override { return noted("loadMoreBrowsingHistory"); }
    void selectHistoryFolder(const std::optional<QString>&) override { note("selectHistoryFolder"); }
    void selectHistoryDate(const QDateTime&) override { note("selectHistoryDate"); }
    void selectHistoryItem(const std::optional<HistoryItem>&) override { note("selectHistoryItem"); }
    // A question, not a command: it says yes for any item, also for nullopt, and adds nothing to
    // `calls`.
    bool canOpenHistoricalSession(const std::optional<HistoryItem>&) override { return true; }
    void cancelHistoricalSessionOpen() override { note("cancelHistoricalSessionOpen"); }
    void showHistoryList() override { note("showHistoryList"); }
    void prepareFileImportPage() override { note("prepareFileImportPage"); }
    void openHistoricalSessionFromHistoryCard(const HistoryItem&, bool, bool) override
    {
        note("openHistoricalSessionFromHistoryCard");
    }
    // Reports success without moving anything, so the caller goes on as after a completed move.
    QCoro::Task<bool> moveHistoricalSessionsAsync(QList<HistoryItem>, QString, std::optional<QString>) override
    {
        note("moveHistoricalSessionsAsync");
        co_return true;
    }
    QCoro::Task<> updatePendingRecordFolder(QString) override { return noted("updatePendingRecordFolder"); }
    void renameSession(const QString&) override { note("renameSession"); }
    // Writes the same entry as renameSession(); the new title itself is not kept.
    QCoro::Task<> renameSessionAsync(QString) override { return noted("renameSession"); }
    QCoro::Task<> deleteHistoricalSession(HistoryItem) override { return noted("deleteHistoricalSession"); }
    QCoro::Task<> discardCurrentSession() override { return noted("discardCurrentSession"); }
    bool canCreateManualNote() const override { return true; }
    QCoro::Task<bool> createManualNote(std::optional<QString>) override
    {
        note("createManualNote");
        co_return true;
    }
    // Says that no note was discarded and leaves no entry, as does the async form below, so these
    // checks do not get in between the commands a test compares.
    bool discardEmptyManualNoteIfNeeded(const std::optional<QString>&, const QString&) override { return false; }
    // note() returns nothing, so the comma operator runs it first and then yields true as the
    // result.
    bool saveRawEdits(const QString&, const std::optional<QString>&) override { return note("saveRawEdits"), true; }
    bool saveStructuredEdits(const QString&, const std::optional<QString>&) override
    {
        return note("saveStructuredEdits"), true;
    }
    QCoro::Task<bool> saveRawEditsAsync(QString, std::optional<QString>) override
    {
        // answered() notes the name and gives the fixed result, here a successful save. A test of
        // a failing save cannot get that from this class.
        return answered("saveRawEdits", true);
    }
    QCoro::Task<bool> promoteStructuredToRawAsync(QString, std::optional<QString>) override
    {
        return answered("promoteStructuredToRaw", true);
    }
    QCoro::Task<bool> saveStructuredEditsAsync(QString, std::optional<QString>) override
    {
        return answered("saveStructuredEdits", true);
    }
    QCoro::Task<bool> discardEmptyManualNoteIfNeededAsync(
        std::optional<QString>, QString, std::shared_ptr<const std::atomic<bool>>) override
    {
        // The co_return is what makes this a coroutine returning a task. The shared flag that is
        // passed in is not read.
        co_return false;
    }
    void startStructure(AppSettings&, bool, std::optional<StructureMode>) override { note("startStructure"); }
    void cancelStructure() override { note("cancelStructure"); }
    void selectInsightPromptPurpose(LongSessionPromptPurpose, const AppSettings&) override
    {
        note("selectInsightPromptPurpose");
    }
    void prepareHistoricalInsightPromptSelection(const HistoryItem&) override
    {
        note("prepareHistoricalInsightPromptSelection");
    }
    void runFinalInsightSummary(const AppSettings&, bool force, bool continuingPending) override
    {
        // The one entry that carries its arguments. With force true and continuingPending false it
        // reads "runFinalInsightSummary(force,fresh)"; with the two reversed it reads
        // "runFinalInsightSummary(keep,continuing)".
        calls << QStringLiteral("runFinalInsightSummary(%1,%2)")
                     .arg(force ? u"force" : u"keep", continuingPending ? u"continuing" : u"fresh");
    }
    void continueFinalInsightSummary() override { note("continueFinalInsightSummary"); }
    void retryInsightOverview() override { note("retryInsightOverview"); }
    void cancelInsightsByUser() override { note("cancelInsightsByUser"); }
    FolderInsightBatchScope folderInsightBatchScope(const std::optional<QString>&) const override
    {
        // The same scope for any folder, as the folder's name is ignored.
        return batchScope;
    }
    void startFolderInsightBatch(const std::optional<QString>&, bool includeNotes) override
    {
        note("startFolderInsightBatch");
        // Kept beside the entry in `calls`, which holds the name only. A second start overwrites
        // the value.
        batchIncludedNotes = includeNotes;
    }
    void stopFolderInsightBatch() override { note("stopFolderInsightBatch"); }
    void showError(LongSessionMessage message) override
    {
        // Noted whether or not there is a screen. The message is moved only when there is one to
        // show it.
        note("showError");
        if (screen)
            test::owners(*screen).binding().errorReported(std::move(message));
    }
    void dismissError() override
    {
        note("dismissError");
        if (screen)
            test::owners(*screen).binding().errorCleared();
    }
    void showRawEditError(LongSessionMessage message) override
    {
        note("showRawEditError");
        // Errors of the raw edit go through the screen's requests, whereas showError() reports
        // straight to the binding.
        if (screen)
            requests().showRawEditError(std::move(message));
    }
    void dismissRawEditError() override
    {
        note("dismissRawEditError");
        if (screen)
            requests().dismissRawEditError();
    }
    void showMode(LongSessionMode mode) override
    {
        note("showMode");
        if (screen)
            test::owners(*screen).binding().modeSwitched(mode);
    }
    void closeHistoryList() override
    {
        note("closeHistoryList");
        // Asks the binding to hide the list. showHistoryList() has no such step, so it never opens
        // the list on the screen.
        if (screen)
            test::owners(*screen).binding().askHistoryList(false);
    }
    void showHistoryMonth(const QDateTime& date) override
    {
        note("showHistoryMonth");
        if (screen)
            requests().showHistoryMonth(date);
    }
    void reloadHistoryFolder(const std::optional<QString>& name) override
    {
        note("reloadHistoryFolder");
        if (screen)
            requests().reloadHistoryFolder(name);
    }
    void requestFirstHistoryCatalogLoad() override
    {
        note("requestFirstHistoryCatalogLoad");
        if (screen)
            requests().requestFirstHistoryCatalogLoad();
    }
    void clearPendingImport() override
    {
        note("clearPendingImport");
        // Drops the staged file from the screen's import state. Staging is only noted, so a test
        // puts the file there itself.
        if (screen)
            test::owners(*screen).fileImport().stagedImportDropped();
    }
    void selectRecognitionLanguage(const QString& raw) override
    {
        note("selectRecognitionLanguage");
        if (screen)
            test::owners(*screen).binding().recognitionLanguageChosen(raw);
    }
    void selectReadyEngine(LongSessionEngine engine) override
    {
        note("selectReadyEngine");
        // Takes the engine as given; whether it is ready is not checked here.
        if (screen)
            test::owners(*screen).binding().engineChosen(engine);
    }
    void followLiveInsightsSetting(bool enabled) override
    {
        note("followLiveInsightsSetting");
        if (screen)
            requests().followLiveInsightsSetting(enabled);
    }
    void dismissFolderInsightBatch() override
    {
        note("dismissFolderInsightBatch");
        if (screen)
            requests().dismissFolderInsightBatch();
    }
    // This and the fixed answers below describe a session with nothing running, so a view finds no
    // capture, file or background work to wait for or warn about.
    bool hasLiveCaptureResources() const override { return false; }
    bool hasPendingFileTranscription() const override { return false; }
    bool hasPendingContinuationSave() const override { return pendingContinuationSave; }
    bool hasPendingBackgroundAnalysisWork() const override { return false; }
    bool isBackgroundWorkActive(const QString&) const override { return false; }
    std::optional<LongSessionPromptPurpose> effectiveInsightPromptPurpose() const override { return std::nullopt; }
    // The interface returns a reference, so the empty value has to be a member; a reference to a
    // local one would dangle.
    const std::optional<LongSessionTranscriptStore>& transcriptStore() const override { return noStore; }
    QCoro::Task<> confirmRecordsRootDeletion() override { return noted("confirmRecordsRootDeletion"); }
    void refreshRecordPresentationIfDisplayed(const QString&) override
    {
        note("refreshRecordPresentationIfDisplayed");
    }
    void reconcileRecordArchiveMappings(std::optional<QString>, QString, bool) override
    {
        note("reconcileRecordArchiveMappings");
    }

private:
    // No method assigns it, so transcriptStore() stays empty for the object's whole life.
    std::optional<LongSessionTranscriptStore> noStore;
    void note(const char* name) { calls << QString::fromLatin1(name); }
    // The pointer is kept in the coroutine, not the text, so pass string literals, which outlive
    // any task.
    QCoro::Task<> noted(const char* name)
    {
        note(name);
        co_return;
    }
    // Like noted(), for commands whose caller waits for a yes or no.
    QCoro::Task<bool> answered(const char* name, bool answer)
    {
        note(name);
        co_return answer;
    }
    // The screen's requests as the coordinator makes them, over `screen`.
    LongSessionScreenRequests requests()
    {
        // Dereferences `screen`, so callers check it first. The owners are held in a member
        // because the returned object is built from parts of them and is used after this function
        // ends. The next call replaces them, so use the result at once and do not store it.
        m_owners = LongSessionOwnersTestFixture::heldOwnersOf(*screen);
        return LongSessionScreenRequests(
            *screen, m_owners->history(), m_owners->transcript(), m_owners->insights());
    }
    // Empty until requests() is first called.
    std::unique_ptr<LongSessionSessionOwners> m_owners;
};

} // namespace velmora::test
