/*
 * Exercises LongSessionWorkbenchDialogs without the view: deletions that run between journal
 * tokens, the listing and creation of record folders, and the stored rail order. Folder work runs
 * as tasks, so a test copies the task's handle and waits on it before it reads the state fields
 * and the settings. Several tests cancel the tasks or destroy the dialogs while a listing is
 * pending or running, to hold the rule that a task uses neither the dialogs nor the records
 * services after they are gone.
 */
#include "VelmoraTrovik/workbench/WorkbenchRecordTestSupport.h"

#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/settings/LongSessionSettings.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThreadPool>

#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>

namespace velmora::test {

namespace Archive = LongSessionRecordArchive;

class WorkbenchDialogTest : public WorkbenchRecordTest {
protected:
    // Makes a new settings object over the same defaults on each call, so a test sees what the
    // dialogs have stored in the meantime.
    LongSessionSettings folders() { return LongSessionSettings(*settingsStore.defaults); }

    // Creates the folders through the archive and past the dialogs, so the list in the state knows
    // nothing of them until a reload.
    void makeFolders(const QStringList& names)
    {
        for (const QString& name : names)
            ASSERT_TRUE(Archive::createConfiguredFolder(name, recordsRoot(), records));
    }
    // Reloads and waits for the reload to end.
    void reload()
    {
        dialogs->refreshRecordFolderNames();
        // The handle is there as soon as the refresh call returns. It is copied, since a later
        // refresh puts another one in its place.
        const TaskHandle task = *dialogs->recordFolderRefreshTask();
        ASSERT_TRUE(waitUntil([&] { return task.isFinished(); }));
    }
    // Puts the text in the draft field, where createAndSelectRecordFolder() takes the name from,
    // then waits for the creation and for a reload if there is one. A refused name may leave no
    // reload behind, hence the optional handle.
    void createFromPrompt(const QString& typed)
    {
        state.update([&](Fields& f) { f.recordFolderDraft = typed; });
        dialogs->createAndSelectRecordFolder();
        const TaskHandle task = *dialogs->recordFolderCreationTask();
        ASSERT_TRUE(waitUntil([&] { return task.isFinished(); }));
        // The reload the creation starts.
        if (const auto refresh = dialogs->recordFolderRefreshTask()) {
            const TaskHandle reloadTask = *refresh;
            ASSERT_TRUE(waitUntil([&] { return reloadTask.isFinished(); }));
        }
    }
};

// ---- Deletions ----

TEST_F(WorkbenchDialogTest, finishingADeletionTellsTheJournalWhetherTheFolderWentAway)
{
    // The two sessions get the same draft and a token each. They differ only in whether the folder
    // still exists when the deletion is finished, so that alone decides the outcome.
    const Store gone = finishedSession();
    const Store kept = finishedSession();
    // The drafts go in before the tokens, because a session that is being deleted takes no more
    // checkpoints.
    for (const Store* store : { &gone, &kept })
        ASSERT_TRUE(
            submitter->checkpointDraft(QStringLiteral("t"), QStringLiteral("b"), store->directory(), {}, {}));
    const Result<QUuid> goneToken = submitter->beginDeletion(gone.directory());
    const Result<QUuid> keptToken = submitter->beginDeletion(kept.directory());
    ASSERT_TRUE(goneToken && keptToken);
    // Removes the folder by hand between beginning and finishing, in the place of the real
    // deletion.
    ASSERT_TRUE(QDir(gone.directory()).removeRecursively());

    dialogs->finishPendingSubmissionDeletion(gone.directory(), *goneToken);
    dialogs->finishPendingSubmissionDeletion(kept.directory(), *keptToken);

    // The deleted session's work is dropped and its token stays, so nothing
    // of it is ever published again; the kept one is taken up again.
    const QJsonObject goneJournal = journal(gone.directory());
    EXPECT_TRUE(goneJournal.contains(QStringLiteral("deletionToken")));
    EXPECT_FALSE(goneJournal.contains(QStringLiteral("draft")));
    const QJsonObject keptJournal = journal(kept.directory());
    EXPECT_FALSE(keptJournal.contains(QStringLiteral("deletionToken")));
    EXPECT_TRUE(keptJournal.contains(QStringLiteral("draft")));
    EXPECT_FALSE(state.fields().recordArchiveError);
}

TEST_F(WorkbenchDialogTest, deletingAPastRecordRunsBetweenTheJournalsTokens)
{
    const Store store = finishedSession();
    // The token is taken before this call returns, while the folder goes later. That is why the
    // checkpoint below is refused without any wait, but the removal has to be waited for.
    dialogs->deleteHistoricalSessionWithPendingSubmission(itemOf(store));
    // While the deletion runs, nothing of the session is taken.
    EXPECT_FALSE(
        submitter->checkpointDraft(QStringLiteral("t"), QStringLiteral("b"), store.directory(), {}, {}));
    ASSERT_TRUE(waitUntil([&] { return !QFileInfo::exists(store.directory()); }));
    EXPECT_TRUE(journal(store.directory()).contains(QStringLiteral("deletionToken")));
    EXPECT_FALSE(state.fields().recordArchiveError);
}

TEST_F(WorkbenchDialogTest, aJournalThatRefusesTheDeletionKeepsTheRecordAndSaysSo)
{
    const Store store = finishedSession();
    // With journal writes failing, no token can be stored, so the deletion stops before it touches
    // the folder. The error is set before the call returns, and no wait is needed.
    failJournalWrites = true;
    dialogs->deleteHistoricalSessionWithPendingSubmission(itemOf(store));
    EXPECT_EQ(
        state.fields().recordArchiveError, LocalizedMessage::of<&LongSessionL10n::transcriptNotYetSavable>());
    EXPECT_TRUE(QFileInfo::exists(store.directory()));
}

TEST_F(WorkbenchDialogTest, deletingTheOpenRecordWithNothingBoundDoesNothing)
{
    ASSERT_FALSE(coordinator->transcriptStore());
    dialogs->discardCurrentSessionWithPendingSubmission();
    // A journal folder that is missing and one that is empty both pass; only an entry written with
    // no session bound would fail.
    EXPECT_FALSE(QDir(journalDirectory()).exists() && !QDir(journalDirectory()).isEmpty());
    EXPECT_FALSE(state.fields().recordArchiveError);
}

// ---- The folder list ----

TEST_F(WorkbenchDialogTest, aReloadKeepsTheFolderForNewSessionsValid)
{
    // The folders on disk, whether the default folder shows and the stored name are the start of a
    // case; the expected fields are those two settings after one reload.
    struct Case {
        const char* name;
        QStringList folders;
        bool showsDefault;
        QString stored;
        QString expectedStored;
        bool expectedShowsDefault;
    };
    // With Alpha and Beta on disk, the default hidden and "Gone" stored, the choice moves to
    // Alpha, the first in the list. With Beta stored and present, nothing changes. With no
    // folders, the name is emptied and the default folder is shown again, as new sessions would
    // otherwise have no visible folder to go to.
    const std::vector<Case> cases {
        { "no folders: the default folder", {}, false, QStringLiteral("Gone"), QString(), true },
        { "default hidden, stored folder gone", { QStringLiteral("Alpha"), QStringLiteral("Beta") }, false,
            QStringLiteral("Gone"), QStringLiteral("Alpha"), false },
        { "default shown, stored folder gone", { QStringLiteral("Beta") }, true, QStringLiteral("Gone"),
            QStringLiteral("Beta"), true },
        { "nothing to do", { QStringLiteral("Alpha"), QStringLiteral("Beta") }, true, QStringLiteral("Beta"),
            QStringLiteral("Beta"), true },
    };
    for (const Case& c : cases) {
        // The cases share one fixture, so the root is emptied and made again; folders of the case
        // before would otherwise turn up in the list.
        ASSERT_TRUE(QDir(recordsRoot()).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(recordsRoot()));
        makeFolders(c.folders);
        folders().setShowsDefaultRecordFolder(c.showsDefault);
        folders().setRecordFolderNameStorage(c.stored);
        reload();
        EXPECT_EQ(state.fields().recordFolderNames, c.folders) << c.name;
        EXPECT_EQ(folders().recordFolderNameStorage(), c.expectedStored) << c.name;
        EXPECT_EQ(folders().showsDefaultRecordFolder(), c.expectedShowsDefault) << c.name;
    }
}

TEST_F(WorkbenchDialogTest, twoQuickReloadsApplyOnlyTheSecond)
{
    makeFolders({ QStringLiteral("Alpha") });
    // Nothing lets the event loop run between the two requests, so the first cannot apply its
    // answer before the second cancels it.
    dialogs->refreshRecordFolderNames();
    const TaskHandle first = *dialogs->recordFolderRefreshTask();
    makeFolders({ QStringLiteral("Beta") });
    dialogs->refreshRecordFolderNames();
    const TaskHandle second = *dialogs->recordFolderRefreshTask();
    EXPECT_TRUE(first.isCancelled());
    // Both are waited for, the cancelled one too, so that a list it applied late would show in the
    // check below.
    ASSERT_TRUE(waitUntil([&] { return first.isFinished() && second.isFinished(); }));
    EXPECT_EQ(
        state.fields().recordFolderNames, (QStringList { QStringLiteral("Alpha"), QStringLiteral("Beta") }));
}

// A listing of the records root made before the starter folders existed,
// whose answer comes back after they were made and chosen on another
// thread, as at a first start: the folders are listed again, so the default
// folder stays hidden and the chosen folder stays chosen.
TEST_F(WorkbenchDialogTest, aListingMadeBeforeTheFolderChoicesChangedIsListedAgain)
{
    // These are the values that a listing of an empty root leads to, as in the case without
    // folders above. If the old answer were applied, the settings would fall back to them, which
    // is what the checks at the end would catch.
    folders().setShowsDefaultRecordFolder(true);
    folders().setRecordFolderNameStorage(QString());
    dialogs->refreshRecordFolderNames();
    const TaskHandle task = *dialogs->recordFolderRefreshTask();
    // The listing starts and ends on its worker, and its answer waits for
    // the main thread.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    // Waits for the pool without running the event loop, so the listing is done but its answer is
    // not delivered. A waitUntil() here could deliver it before the folders are made.
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(10000));
    // If the task had finished already, the changes below would come after its answer and the test
    // would show nothing.
    ASSERT_FALSE(task.isFinished());
    // What the starter folders' seeding does meanwhile.
    makeFolders({ QStringLiteral("Work"), QStringLiteral("Personal") });
    // The stored order is not the alphabetical one: by name, Personal would come first. The final
    // list thus also shows that the saved order is followed.
    folders().setFolderOrderData(R"(["Work","Personal"])");
    folders().setRecordFolderNameStorage(QStringLiteral("Work"));
    folders().setShowsDefaultRecordFolder(false);

    // The repeated listing runs within the same task, so this one handle covers both.
    ASSERT_TRUE(waitUntil([&] { return task.isFinished(); }));
    EXPECT_FALSE(folders().showsDefaultRecordFolder());
    EXPECT_EQ(folders().recordFolderNameStorage(), QStringLiteral("Work"));
    EXPECT_EQ(state.fields().recordFolderNames, (QStringList { QStringLiteral("Work"), QStringLiteral("Personal") }));
}

// A listing asked for right before the window goes, as at a quick quit: the
// task's first turn comes after the dialogs are gone and reads nothing of
// them (the sanitizer build sees any read of the freed dialogs).
TEST_F(WorkbenchDialogTest, aListingAskedForJustBeforeTheDialogsGoEndsWithoutThem)
{
    // With the default hidden and no folders, an applied listing would turn the default folder on.
    // That it is still hidden at the end shows that the answer was dropped.
    folders().setShowsDefaultRecordFolder(false);
    dialogs->refreshRecordFolderNames();
    const TaskHandle task = *dialogs->recordFolderRefreshTask();
    dialogs.reset();
    ASSERT_TRUE(waitUntil([&] { return task.isFinished(); }));
    EXPECT_FALSE(folders().showsDefaultRecordFolder());
    EXPECT_TRUE(state.fields().recordFolderNames.isEmpty());
}

TEST_F(WorkbenchDialogTest, aNewFolderIsCreatedNormalizedAndSelected)
{
    // The blanks and the tab at the ends are dropped and the inner run becomes one blank, so the
    // folder, the setting and the list all say "Team notes".
    createFromPrompt(QStringLiteral("  Team   notes\t "));
    EXPECT_FALSE(state.fields().recordArchiveError);
    EXPECT_EQ(folders().recordFolderNameStorage(), QStringLiteral("Team notes"));
    EXPECT_TRUE(state.fields().recordFolderDraft.isEmpty());
    EXPECT_EQ(state.fields().recordFolderNames, QStringList { QStringLiteral("Team notes") });
}

TEST_F(WorkbenchDialogTest, aBlankOrTakenNameKeepsWhatWasTyped)
{
    makeFolders({ QStringLiteral("Taken") });
    // Three blanks leave nothing once normalized and are refused as invalid; "Taken" is a valid
    // name, but its folder is already there.
    const std::vector<std::pair<QString, QString>> cases {
        { QStringLiteral("   "), QStringLiteral("Invalid record folder name.") },
        { QStringLiteral("Taken"), QStringLiteral("A folder with this name already exists.") },
    };
    for (const auto& [typed, message] : cases) {
        // Cleared so that the error found after each case is that case's own.
        state.update([](Fields& f) { f.recordArchiveError.reset(); });
        createFromPrompt(typed);
        ASSERT_TRUE(state.fields().recordArchiveError) << typed.toStdString();
        EXPECT_EQ(state.fields().recordArchiveError->text(AppLanguage::en), message) << typed.toStdString();
        // The draft keeps the text as typed, blanks included; only a successful creation empties
        // it.
        EXPECT_EQ(state.fields().recordFolderDraft, typed);
        EXPECT_TRUE(folders().recordFolderNameStorage().isEmpty());
    }
}

TEST_F(WorkbenchDialogTest, aReloadOrCreationCancelledBeforeItRunsTouchesNothing)
{
    // Both start on a later turn. Going away cancels them, and then the
    // dialogs may be gone by the time they run: a cancelled one must not
    // even ask for the language.
    int languageAsked = 0;
    // A second set of dialogs over the fixture's environment, with a callback that counts how
    // often the language is asked for.
    LongSessionWorkbenchDialogs counted(LongSessionWorkbenchDialogs::Environment { state, viewModel, *coordinator,
        *submitter, records, *settings, [&] {
            ++languageAsked;
            return AppLanguage::en;
        } });
    state.update([](Fields& f) { f.recordFolderDraft = QStringLiteral("Late"); });
    counted.refreshRecordFolderNames();
    counted.createAndSelectRecordFolder();
    TaskHandle refresh = *counted.recordFolderRefreshTask();
    TaskHandle creation = *counted.recordFolderCreationTask();
    refresh.cancel();
    creation.cancel();
    // Cancelling only marks the tasks; the count means something once both have had their turn and
    // ended.
    ASSERT_TRUE(waitUntil([&] { return refresh.isFinished() && creation.isFinished(); }));
    EXPECT_EQ(languageAsked, 0);
    EXPECT_EQ(Archive::configuredFolderNames(recordsRoot(), records), QStringList());
    EXPECT_FALSE(state.fields().recordArchiveError);
    EXPECT_EQ(state.fields().recordFolderDraft, QStringLiteral("Late"));
}

// Dialogs that go before their reload's turn, and whose memory is then
// taken for something else (as when the window closes with the application
// going down): the reload ends without reading any of it.
TEST_F(WorkbenchDialogTest, aReloadWhoseDialogsWentBeforeItsTurnReadsNothingOfThem)
{
    // Storage owned by the test lets it overwrite the memory after the destructor has run. A plain
    // byte array has no alignment beyond that of a byte, so alignas is needed for the placement
    // new.
    alignas(LongSessionWorkbenchDialogs) std::byte place[sizeof(LongSessionWorkbenchDialogs)];
    auto* gone = new (place) LongSessionWorkbenchDialogs(LongSessionWorkbenchDialogs::Environment {
        state, viewModel, *coordinator, *submitter, records, *settings, [] { return AppLanguage::en; } });
    gone->refreshRecordFolderNames();
    const TaskHandle refresh = *gone->recordFolderRefreshTask();
    // An object made by placement new is destroyed by an explicit call. From here on only the
    // copied handle may be used.
    gone->~LongSessionWorkbenchDialogs();
    std::memset(place, 0, sizeof place);
    ASSERT_TRUE(waitUntil([&] { return refresh.isFinished(); }));
    EXPECT_FALSE(state.fields().recordArchiveError);
}

TEST_F(WorkbenchDialogTest, goingAwayWaitsForTheListingStillUsingTheRecordsServices)
{
    // Two legacy folders make the listing migrate twice, asking the records
    // services each time; the first question is held until the dialogs are
    // going away.
    ASSERT_TRUE(QDir(recordsRoot()).mkpath(QStringLiteral("Meeting")));
    ASSERT_TRUE(QDir(recordsRoot()).mkpath(QStringLiteral("Personal")));
    // Shared between the listing's thread and the test, so its fields are read and written under
    // lock once the listing has started. askedWhenGone starts at -1, which no count can be.
    struct Worker {
        std::mutex lock;
        std::condition_variable changed;
        bool held = false;
        bool released = false;
        bool servicesGone = false;
        bool usedAfterGone = false;
        int asked = 0;
        int askedWhenGone = -1;
    } worker;
    // The services the dialogs use; their end is noted, and any use after it.
    struct Services {
        Services(Archive::FolderOperationEnvironment made, Worker& w)
            : records(std::move(made)), worker(w) { }
        // Notes how many questions had been asked when the services ended. Had they gone during
        // the first question, the count would be 1 and not 2.
        ~Services()
        {
            const std::scoped_lock guard(worker.lock);
            worker.servicesGone = true;
            worker.askedWhenGone = worker.asked;
        }
        Archive::FolderOperationEnvironment records;
        Worker& worker;
    };
    // Runs on the listing's thread. The first call reports that it is held and waits; the
    // condition variable gives up the lock meanwhile, so the test can set released. Later calls go
    // straight through.
    const auto isCaseSensitive = [w = &worker](const QString&) -> std::expected<bool, FileError> {
        std::unique_lock guard(w->lock);
        if (w->servicesGone)
            w->usedAfterGone = true;
        if (++w->asked == 1) {
            w->held = true;
            w->changed.notify_all();
            w->changed.wait(guard, [w] { return w->released; });
        }
        return true;
    };
    // The optionals let the test end the dialogs first and the services after them, at moments it
    // chooses.
    std::optional<Services> services;
    services.emplace(
        Archive::FolderOperationEnvironment { records.roots, records.files, records.store,
            records.sessionsBaseDirectory, records.recoveryDirectory, isCaseSensitive, records.starterGuide },
        worker);
    std::optional<LongSessionWorkbenchDialogs> held;
    held.emplace(LongSessionWorkbenchDialogs::Environment { state, viewModel, *coordinator, *submitter,
        services->records, *settings, [] { return AppLanguage::en; } });
    held->refreshRecordFolderNames();
    const TaskHandle listing = *held->recordFolderRefreshTask();
    // Going away before the worker has reached its first question could cancel a listing that
    // never began, and then there would be nothing to wait for.
    ASSERT_TRUE(waitUntil([&] {
        const std::scoped_lock guard(worker.lock);
        return worker.held;
    }));

    {
        const std::scoped_lock guard(worker.lock);
        // Released before the dialogs are reset, not after: their destructor waits for the listing
        // on this thread, so a worker still held would keep it from returning.
        worker.released = true;
    }
    worker.changed.notify_all();
    held.reset();
    // Comes right after the dialogs' end, with no turn of the event loop between, so the
    // destructor alone must have seen the listing through.
    services.reset();

    ASSERT_TRUE(waitUntil([&] { return listing.isFinished(); }));
    const std::scoped_lock guard(worker.lock);
    // Each of the two legacy folders costs one question, so a count of 2 means that the listing
    // had asked both before the services went.
    EXPECT_EQ(worker.askedWhenGone, 2) << "the services went while the listing still ran";
    EXPECT_FALSE(worker.usedAfterGone);
    // Both folders carry their new names, so the migration was carried through and not cut short
    // by the dialogs' going.
    const QStringList left = QDir(recordsRoot()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    EXPECT_EQ(left, (QStringList { QStringLiteral("Meeting_Velmora"), QStringLiteral("Personal_Velmora") }));
}

TEST_F(WorkbenchDialogTest, aNewRailOrderIsStoredAsAJsonArray)
{
    LongSessionWorkbenchDialogs::saveRailFolderOrder(*settings, { QStringLiteral("B"), QStringLiteral("A") });
    EXPECT_EQ(folders().folderOrder(), (QStringList { QStringLiteral("B"), QStringLiteral("A") }));
    // The stored bytes are checked besides the parsed list: a compact array without blanks, in the
    // order given and not sorted.
    EXPECT_EQ(folders().folderOrderData(), QByteArray(R"(["B","A"])"));
}

} // namespace velmora::test
