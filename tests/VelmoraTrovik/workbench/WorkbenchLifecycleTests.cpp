#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/workbench/LongSessionRecordTexts.h"
#include "VelmoraTrovik/workbench/WorkbenchViewTestSupport.h"

#include "VelmoraRecords/document/LibraryTypes.h"

#include "VelmoraTrovik/markdown/VelmoraFormattedTextEdit.h"
#include "VelmoraTrovik/records/folders/LongSessionFolderProfileSettings.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveResults.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveState.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/LongSessionSettings.h"
#include "VelmoraTrovik/workbench/LongSessionFindBar.h"
#include "VelmoraTrovik/workbench/history/LongSessionHistoryCard.h"
#include "VelmoraTrovik/workbench/history/LongSessionHistoryListPane.h"
#include "VelmoraTrovik/workbench/home/LongSessionHomePage.h"
#include "support/LongSessionPhaseDrive.h"
#include "support/LongSessionOwnersFixture.h"

#include "VelmoraBase/files/FileError.h"

#include <QFileInfo>
#include <QLabel>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "support/LongSessionStructureDrive.h"
#include <cerrno>
#include <functional>
#include <future>

namespace velmora::test {

TEST_F(WorkbenchViewTest, openingAnotherRecordCheckpointsTheOutgoingEditsFirst)
{
    const Store first = finishedSession(QStringLiteral("First words."));
    const Store second = finishedSession(QStringLiteral("Second words."));
    shownView();
    bindToView(first);
    ASSERT_EQ(fields().rawEditDirectory, first.directory());
    typeInView(QStringLiteral("First words, unsaved."));
    ASSERT_TRUE(fields().editorOwnsWorkingDraft);
    view->state().update([](Fields& f) {
        f.rawFindOpen = true;
        f.rawFindQuery = QStringLiteral("words");
        f.workspaceSplitLeft = 0.7;
    });
    viewModel.structure().draftEditSaved(QString());

    bindToView(second);

    EXPECT_EQ(
        journal(first.directory())[QStringLiteral("draft")].toObject()[QStringLiteral("text")].toString(),
        QStringLiteral("First words, unsaved."));
    EXPECT_EQ(fields().rawEditDirectory, second.directory());
    EXPECT_FALSE(fields().editorOwnsWorkingDraft);
    EXPECT_EQ(fields().rawEditDraft, viewModel.formattedRawText());
    EXPECT_FALSE(fields().rawFindOpen);
    EXPECT_TRUE(fields().rawFindQuery.isEmpty());
    EXPECT_EQ(fields().workspaceSplitLeft, 0.54);
    EXPECT_EQ(fields().minimalDocumentTab, LongSessionWorkbenchState::MinimalDocumentTab::raw);
}

// The submitter says a publication met edits made outside: only an edit
// kept aside is said, and only on the record it belongs to.
TEST_F(WorkbenchViewTest, anEditKeptAsideIsSaidOnTheRecordItBelongsTo)
{
    makeSubmitter(true);
    const Store store = finishedSession(QStringLiteral("Spoken."));
    const Store other = finishedSession(QStringLiteral("Other words."));
    shownView();
    bindToView(store);
    const QString keptAside = Error(RecordLibraryError::conflict()).message(settings->appLanguage());
    struct Case {
        const char* name;
        QString directory;
        bool editKeptAside;
        bool said;
    };
    const Case cases[] = {
        { "another record's edit kept aside", other.directory(), true, false },
        { "this record merged with the outside edits", store.directory(), false, false },
        { "this record's edit kept aside", store.directory(), true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::owners(viewModel).transcript().editErrorCleared();
        notifications.post(LongRecordSubmitter::outsideEditsMetNotification(),
            { { QStringLiteral("sessionDirectory"), c.directory },
                { QStringLiteral("editKeptAside"), c.editKeptAside } });
        settle();
        EXPECT_EQ(viewModel.rawEditError() == keptAside, c.said);
    }
}

// The person at the transcript (its editor holding the keyboard) typed
// text that was handed over and met another program's save of the same
// transcript: the file keeps that version, and the typed text, in no record,
// stays in the editor and the journal, through a reload of the record's text
// or of the session's draft, for the next save.
TEST_F(WorkbenchViewTest, anEditKeptAsideStaysInTheEditorAndTheJournalThroughAReload)
{
    const QString keptAside = Error(RecordLibraryError::conflict()).message(settings->appLanguage());
    const QString typed = QStringLiteral("Spoken. Typedword.");
    const QString outside = QStringLiteral("An outside paragraph. Spoken.");
    struct Case {
        const char* name;
        std::function<void(const Store&)> reload;
    };
    const Case cases[] = {
        { "nothing after the notice", {} },
        { "the record's text shown again",
            [&](const Store&) {
                test::owners(viewModel).transcript().transcriptRead(LongSessionRawPresentation(outside, true));
            } },
        { "the session's draft loaded again",
            [&](const Store& store) { viewDrafts().synchronizeRawDraft(outside, store.directory()); } },
    };
    makeSubmitter(true);
    shownView();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Store store = finishedSession(QStringLiteral("Spoken."));
        bindToView(store);
        view->state().update([](Fields& f) { f.rawEditorFocused = true; });
        typeInView(typed);
        viewDrafts().leave();
        ASSERT_TRUE(waitUntil([&] { return !viewDrafts().isLeaving(); }));
        ASSERT_EQ(fields().rawEditBaseline, typed);
        test::owners(viewModel).transcript().editErrorCleared();
        notifications.post(LongRecordSubmitter::outsideEditsMetNotification(),
            { { QStringLiteral("sessionDirectory"), store.directory() },
                { QStringLiteral("editKeptAside"), true } });
        settle();
        EXPECT_EQ(viewModel.rawEditError(), keptAside);
        if (c.reload) {
            c.reload(store);
            settle();
        }
        EXPECT_EQ(fields().rawEditDraft, typed);
        EXPECT_TRUE(fields().editorOwnsWorkingDraft);
        EXPECT_EQ(
            journal(store.directory())[QStringLiteral("draft")].toObject()[QStringLiteral("text")].toString(),
            typed);
    }
}

// The submitter says the record file refused a publication (removed, no
// longer read as the record, its write refused for want of permission or
// space, or the records folder gone from its path): the message is said on
// the record when it is on screen, and for another record where the
// workbench says archive errors; once the refusal is over the record no
// longer says it.
TEST_F(WorkbenchViewTest, aRefusalByTheRecordFileIsSaidWithItsMessage)
{
    makeSubmitter(true);
    const Store store = finishedSession(QStringLiteral("Spoken."));
    const Store other = finishedSession(QStringLiteral("Other words."));
    shownView();
    bindToView(store);
    using ArchiveError = LongSessionRecordArchive::ArchiveError;
    const QString file = QStringLiteral("/records/Meetings/Weekly sync.md");
    struct Case {
        const char* name;
        QString directory;
        Error error;
        bool onTheRecord;
    };
    const Case cases[] = {
        { "this record's file removed", store.directory(), ArchiveError::archivedDocumentMissing, true },
        { "this record's structure changed", store.directory(), ArchiveError::archivedDocumentModified, true },
        { "another record's structure changed", other.directory(), ArchiveError::archivedDocumentModified, false },
        { "this record's folder read-only", store.directory(), FileError::fromErrno(EACCES, FileAccess::write, file),
            true },
        { "the records root full", store.directory(), FileError::fromErrno(ENOSPC, FileAccess::write, file), true },
        { "the records folder gone from its path", store.directory(),
            FileError::make(FileErrorCode::rootMoved, QStringLiteral("/records")), true },
        { "another record's folder read-only", other.directory(),
            FileError::fromErrno(EACCES, FileAccess::write, file), false },
    };
    const auto refused = LongRecordSubmitter::postingArchiveRefusals(notifications);
    const auto over = LongRecordSubmitter::postingArchiveRefusalEnds(notifications);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::owners(viewModel).transcript().editErrorCleared();
        view->state().update([](Fields& f) { f.recordArchiveError.reset(); });
        const QString message = c.error.message(settings->appLanguage());
        refused(c.directory, c.error);
        settle();
        EXPECT_EQ(viewModel.rawEditError() == message, c.onTheRecord);
        const std::optional<LocalizedMessage> alert = fields().recordArchiveError;
        EXPECT_EQ(alert && alert->text(settings->appLanguage()).startsWith(message), !c.onTheRecord);
        over(c.directory);
        settle();
        EXPECT_FALSE(viewModel.rawEditError() == message) << "said after it was over";
    }
}

// The window with its home page and record page over the real coordinator,
// on the home page with its list of records.
class WorkbenchHomeCardTest : public WorkbenchViewTest {
protected:
    void showWithHome()
    {
        makeView();
        LongSessionWorkbenchView::HomeDependencies home;
        home.screen = &viewModel.screen();
        home.navigation = &navigation;
        home.commands = coordinator.get();
        home.clock = &clock;
        home.configuredFolderNames = [] { return std::optional<QStringList>(QStringList()); };
        home.isSessionEngineReady = [] { return true; };
        home.historyItem = [this](const QString& directory) {
            return Store::historyItem(directory, true, false, environment);
        };
        view->installHome(std::move(home));
        navigation.setPage(WorkbenchPage::home);
        view->resize(1000, 760);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        settle();
    }
    void loadHistory()
    {
        const TaskHandle load = test::owners(viewModel).history().reloadAsked();
        EXPECT_TRUE(waitUntil([&] {
            settle();
            return load.isFinished();
        }));
        settle();
    }
    LongSessionHistoryListPane& homeList() const
    {
        return *qobject_cast<LongSessionHistoryListPane*>(view->homePage()->dashboardHistoryList());
    }
};
// The record file of a listed record refused its record (another program
// removed it, or changed it so that it no longer reads as the record): the
// record's card on the home list says the archive's message, once, and only
// that card; it goes when the file takes the record again.
TEST_F(WorkbenchHomeCardTest, ARecordWhoseFileRefusesItSaysSoOnItsCardUntilTheFileTakesItAgain)
{
    using ArchiveError = LongSessionRecordArchive::ArchiveError;
    struct Case {
        const char* name;
        Error error;
    };
    const QString file = QStringLiteral("/records/Weekly sync.md");
    const Case cases[] = {
        { "the record file removed by another program", ArchiveError::archivedDocumentMissing },
        { "its structure changed by another editor", ArchiveError::archivedDocumentModified },
        { "its folder made read-only", FileError::fromErrno(EACCES, FileAccess::write, file) },
        { "the records root full", FileError::fromErrno(ENOSPC, FileAccess::write, file) },
        { "the records folder gone from its path",
            FileError::make(FileErrorCode::rootMoved, QStringLiteral("/records")) },
    };
    const Store refused = finishedSession(QStringLiteral("the refused record's words"));
    const Store other = finishedSession(QStringLiteral("another record's words"));
    ASSERT_NO_FATAL_FAILURE(showWithHome());
    loadHistory();
    ASSERT_EQ(homeList().cards().size(), 2);
    const auto cardOf = [&](const Store& store) -> LongSessionHistoryCard* {
        for (LongSessionHistoryCard* card : homeList().cards()) {
            if (card->item().directory == store.directory())
                return card;
        }
        return nullptr;
    };
    // The labels of the home list that show `message`, on the cards of the
    // records named.
    const auto shownOn = [&](const QString& message) {
        QStringList where;
        for (const QLabel* label : homeList().findChildren<QLabel*>()) {
            // A line cut short at the card's width still names the whole
            // message.
            if (!label->isVisibleTo(&homeList())
                || !(label->text().contains(message) || label->accessibleName() == message))
                continue;
            for (const QObject* up = label; up; up = up->parent()) {
                if (const auto* card = qobject_cast<const LongSessionHistoryCard*>(up)) {
                    where.append(card->item().directory);
                    break;
                }
            }
        }
        return where;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString message = c.error.message(AppLanguage::en);
        const auto post = [&] {
            LongRecordSubmitter::postingArchiveRefusals(notifications)(refused.directory(), c.error);
            settle();
        };
        post();
        EXPECT_EQ(shownOn(message), QStringList { refused.directory() });
        LongSessionHistoryCard* card = cardOf(refused);
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->archiveNotice()->accessibleName(), message);
        ASSERT_NE(cardOf(other), nullptr);
        EXPECT_FALSE(cardOf(other)->archiveNotice()->isVisibleTo(cardOf(other)));
        // Said again (a retry after a restart): still once.
        post();
        EXPECT_EQ(shownOn(message), QStringList { refused.directory() });
        // The list read again keeps it on the record's card.
        loadHistory();
        EXPECT_EQ(shownOn(message), QStringList { refused.directory() });

        notifications.post(LongRecordSubmitter::archiveRefusalEndedNotification(),
            { { QStringLiteral("sessionDirectory"), refused.directory() } });
        settle();
        EXPECT_EQ(shownOn(message), QStringList());
        ASSERT_NE(cardOf(refused), nullptr);
        EXPECT_FALSE(cardOf(refused)->archiveNotice()->isVisibleTo(cardOf(refused)));
        view->state().update([](LongSessionWorkbenchState::Fields& f) { f.recordArchiveError.reset(); });
        settle();
    }
}

// Records not on screen whose files refuse them are named by the alert
// that says so while it is up: one by its title, a few by theirs, more by
// their count and where each says why; a refusal told once the alert was
// closed starts a new one.
TEST_F(WorkbenchHomeCardTest, theCouldNotSaveAlertNamesTheRecordsItIsAbout)
{
    const QStringList titles { QStringLiteral("Weekly sync"), QStringLiteral("Budget review"),
        QStringLiteral("Design crit"), QStringLiteral("Hiring loop") };
    std::vector<Store> stores;
    for (const QString& title : titles) {
        stores.push_back(finishedSession(title + QStringLiteral(" words.")));
        ASSERT_TRUE(stores.back().updateManifest([&](Manifest& m) -> Result<Store::ManifestChange> {
            m.displayTitle = title;
            return Store::ManifestChange::write;
        }));
    }
    ASSERT_NO_FATAL_FAILURE(showWithHome());
    loadHistory();
    const Error error = FileError::fromErrno(EACCES, FileAccess::write, QStringLiteral("/records/a.md"));
    const auto refuse = [&](const Store& store) {
        LongRecordSubmitter::postingArchiveRefusals(notifications)(store.directory(), error);
        settle();
    };
    const auto alert = [&](AppLanguage language) {
        return fields().recordArchiveError.value_or(LocalizedMessage()).text(language);
    };
    for (const AppLanguage language : { AppLanguage::zhCN, AppLanguage::zhTW, AppLanguage::en }) {
        SCOPED_TRACE(toString(language).toStdString());
        settings->setAppLanguageRaw(toString(language));
        view->state().update([](LongSessionWorkbenchState::Fields& f) { f.recordArchiveError.reset(); });
        const QString message = error.message(language);
        refuse(stores[0]);
        EXPECT_EQ(alert(language), LongSessionRecordTexts::refusedRecordNamed(language, message, titles[0]));
        // Told again: still the one record.
        refuse(stores[0]);
        EXPECT_EQ(alert(language), LongSessionRecordTexts::refusedRecordNamed(language, message, titles[0]));
        refuse(stores[1]);
        refuse(stores[2]);
        EXPECT_EQ(alert(language), LongSessionRecordTexts::refusedRecordsNamed(language, message, titles.first(3)));
        for (const QString& title : titles.first(3))
            EXPECT_TRUE(alert(language).contains(title)) << alert(language).toStdString();
        refuse(stores[3]);
        EXPECT_EQ(alert(language), LongSessionRecordTexts::refusedRecordsCounted(language, 4));
        EXPECT_TRUE(alert(language).contains(u'4'));
        // Closed, then another refusal: an alert of its own.
        view->state().update([](LongSessionWorkbenchState::Fields& f) { f.recordArchiveError.reset(); });
        refuse(stores[3]);
        EXPECT_EQ(alert(language), LongSessionRecordTexts::refusedRecordNamed(language, message, titles[3]));
    }
}

// A record made again after its submission journal did not read says so on
// its own card, whether the window was shown before it was told or after;
// the other record's card says nothing.
TEST_F(WorkbenchHomeCardTest, ARecordRebuiltAfterItsJournalDidNotReadSaysSoOnItsCard)
{
    const Store rebuilt = finishedSession(QStringLiteral("the rebuilt record's words"));
    const Store other = finishedSession(QStringLiteral("another record's words"));
    ASSERT_NO_FATAL_FAILURE(showWithHome());
    loadHistory();
    ASSERT_EQ(homeList().cards().size(), 2);
    LongRecordSubmitter::postingRecordRebuilds(notifications)(rebuilt.directory());
    settle();
    const QString word = LongSessionRecordTexts::recordRebuilt(AppLanguage::en);
    for (LongSessionHistoryCard* card : homeList().cards()) {
        const bool isRebuilt = card->item().directory == rebuilt.directory();
        EXPECT_EQ(card->archiveNotice()->isVisibleTo(card), isRebuilt) << card->item().directory.toStdString();
        if (isRebuilt) {
            EXPECT_EQ(card->archiveNotice()->accessibleName(), word);
        }
    }
    loadHistory();
    for (LongSessionHistoryCard* card : homeList().cards()) {
        if (card->item().directory == rebuilt.directory()) {
            EXPECT_EQ(card->archiveNotice()->accessibleName(), word) << "kept when the list is read again";
        }
    }
}

TEST_F(WorkbenchViewTest, theSplitReturnsToTheStoredDefault)
{
    const Store first = finishedSession();
    const Store second = finishedSession();
    shownView();
    struct Case {
        const char* stored;
        qreal lastWidth;
        qreal left;
        qreal restored;
    };
    const Store* next = &first;
    for (const Case& c :
        { Case { "collapsed", 200, 36.0 / 286, 0.54 }, Case { "collapsed", 1200, 0.03, 0.54 },
            Case { "expanded", 1200, 0.72, 0.72 }, Case { "sideways", 1200, 0.54, 0.54 } }) {
        settings->setWorkspaceSplitDefaultStorage(QString::fromLatin1(c.stored));
        view->state().update([&](Fields& f) { f.workspaceLastTotalWidth = c.lastWidth; });
        bindToView(*next);
        next = next == &first ? &second : &first;
        EXPECT_DOUBLE_EQ(fields().workspaceSplitLeft, c.left) << c.stored << " " << c.lastWidth;
        EXPECT_DOUBLE_EQ(fields().workspaceSplitRestoredLeft, c.restored) << c.stored;
    }
}

TEST_F(WorkbenchViewTest, storeTextReplacesAnUntouchedDraftButNeverAnEditedOne)
{
    const Store store = finishedSession(QStringLiteral("Spoken."));
    shownView();
    bindToView(store);
    test::owners(viewModel).transcript().transcriptRead(
        LongSessionRawPresentation(QStringLiteral("Spoken, revised by the store."), true));
    settle();
    EXPECT_EQ(fields().rawEditDraft, QStringLiteral("Spoken, revised by the store."));

    typeInView(QStringLiteral("Typed by the user."));
    test::owners(viewModel).transcript().transcriptRead(
        LongSessionRawPresentation(QStringLiteral("Another store revision."), true));
    settle();
    EXPECT_EQ(fields().rawEditDraft, QStringLiteral("Typed by the user."));
    EXPECT_TRUE(fields().editorOwnsWorkingDraft);
}

// The state file of the session's record, naming the record's content by
// `hash`.
static void writeRecordState(const QString& directory, const QString& file, const QString& hash)
{
    LongSessionRecordArchive::ArchiveState state;
    state.filePath = file;
    state.contentSHA256 = hash;
    ASSERT_TRUE(LongSessionRecordArchive::saveState(
        state, QDir(directory).filePath(LongSessionRecordArchive::stateFileName())));
}

// Every transcript turn of a live session moves its draft on from the text in
// memory: the record baseline read when the draft was loaded is held through
// them (a read per turn would take the state file's new hash), and neither
// the turns nor the session's end read the submitter's journal on this
// thread. The end takes the record as it stands then, read on a worker.
TEST_F(WorkbenchViewTest, aLiveSessionsTurnsFollowTheTranscriptInMemoryAndHoldTheLoadedBaseline)
{
    makeSubmitter(true);
    const Store store = finishedSession(QStringLiteral("Spoken."));
    const QString recordFile = recordsRoot() + QStringLiteral("/Spoken.md");
    const auto heldHash = [&] {
        return fields().rawEditArchiveBaseline ? fields().rawEditArchiveBaseline->contentHash : QString();
    };
    writeRecordState(store.directory(), recordFile, QStringLiteral("loaded"));
    shownView();
    bindToView(store);
    ASSERT_EQ(heldHash(), QStringLiteral("loaded"));
    const int readsAtLoad = mainThreadJournalReads.load();
    ASSERT_GT(readsAtLoad, 0);

    test::drivePhase(viewModel, LongSessionPhase::recording);
    settle();
    writeRecordState(store.directory(), recordFile, QStringLiteral("written since"));
    QString text = QStringLiteral("Spoken.");
    for (int turn = 1; turn <= 40; ++turn) {
        text += QStringLiteral(" Turn %1.").arg(turn);
        test::owners(viewModel).transcript().transcriptRead(LongSessionRawPresentation(text, true));
        settle();
        ASSERT_EQ(fields().rawEditDraft, text) << turn;
        ASSERT_EQ(fields().rawEditBaseline, text) << turn;
        ASSERT_EQ(heldHash(), QStringLiteral("loaded")) << turn;
    }
    EXPECT_FALSE(fields().editorOwnsWorkingDraft);
    EXPECT_EQ(mainThreadJournalReads.load(), readsAtLoad);

    test::drivePhase(viewModel, LongSessionPhase::completed);
    settle();
    ASSERT_TRUE(viewDrafts().recordBaselineRead());
    EXPECT_TRUE(waitUntil([&] { return viewDrafts().recordBaselineRead()->isFinished(); }));
    settle();
    EXPECT_EQ(heldHash(), QStringLiteral("written since"));
    EXPECT_EQ(fields().rawEditDraft, viewModel.formattedRawText());
    EXPECT_EQ(mainThreadJournalReads.load(), readsAtLoad);
}

// A record baseline read on a worker is taken only by the untouched draft it
// was read for: one the person typed into meanwhile, another record's draft
// loaded meanwhile, or the same session recording again meanwhile (a live
// session holds the baseline it had) keeps its own.
TEST_F(WorkbenchViewTest, aRecordBaselineReadBackLateIsTakenOnlyByTheSameUntouchedDraft)
{
    makeSubmitter(true);
    const Store store = finishedSession(QStringLiteral("Spoken."));
    const Store other = finishedSession(QStringLiteral("Other words."));
    writeRecordState(other.directory(), recordsRoot() + QStringLiteral("/Other.md"), QStringLiteral("other"));
    shownView();
    struct Case {
        const char* name;
        std::function<void()> meanwhile;
        QString directory;
        QString hash;
    };
    const Case cases[] = {
        { "the person typed", [&] { typeInView(QStringLiteral("Spoken, typed while it was read.")); },
            store.directory(), QStringLiteral("loaded") },
        { "another record loaded",
            [&] { bindToView(other); },
            other.directory(), QStringLiteral("other") },
        { "the session recording again",
            [&] {
                test::drivePhase(viewModel, LongSessionPhase::recording);
                settle();
            },
            store.directory(), QStringLiteral("loaded") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeRecordState(store.directory(), recordsRoot() + QStringLiteral("/Spoken.md"), QStringLiteral("loaded"));
        bindToView(store);
        ASSERT_EQ(fields().rawEditArchiveBaseline->contentHash, QStringLiteral("loaded"));
        test::drivePhase(viewModel, LongSessionPhase::recording);
        settle();
        writeRecordState(
            store.directory(), recordsRoot() + QStringLiteral("/Spoken.md"), QStringLiteral("written since"));

        // Every worker of the pool held: the read waits behind them.
        QThreadPool* pool = QThreadPool::globalInstance();
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        for (int i = 0; i < pool->maxThreadCount(); ++i)
            pool->start([released] { released.wait(); });
        test::drivePhase(viewModel, LongSessionPhase::completed);
        settle();
        ASSERT_TRUE(viewDrafts().recordBaselineRead());
        c.meanwhile();
        EXPECT_FALSE(viewDrafts().recordBaselineRead()->isFinished());
        release.set_value();
        EXPECT_TRUE(waitUntil([&] { return viewDrafts().recordBaselineRead()->isFinished(); }));
        settle();

        ASSERT_TRUE(fields().rawEditArchiveBaseline);
        EXPECT_EQ(fields().rawEditArchiveBaseline->contentHash, c.hash);
        EXPECT_EQ(fields().rawEditDirectory, c.directory);
        // The next case starts from no session bound and nothing owned.
        view->state().update([](Fields& f) {
            f.rawEditBaseline = f.rawEditDraft;
            f.editorOwnsWorkingDraft = false;
        });
        probe.bindHistoricalSession(probe.prepareHistoricalSession(itemOf(other)));
        settle();
    }
}

TEST_F(WorkbenchViewTest, theProcessingPillArmsAndSettlesOnTheClock)
{
    shownView();
    using Outcome = LongSessionWorkbenchState::ProcessingPillOutcome;
    test::driveStructure(viewModel.structure(), StructureUIPhase::running);
    settle();
    EXPECT_TRUE(fields().structurePillArmed);
    test::driveStructure(viewModel.structure(), StructureUIPhase::completed);
    settle();
    EXPECT_EQ(fields().processingPillOutcome, Outcome::structureDone);
    clock.advance(std::chrono::milliseconds(2400));
    settle();
    EXPECT_EQ(fields().processingPillOutcome, Outcome::structureDone);
    clock.advance(std::chrono::milliseconds(200));
    settle();
    EXPECT_FALSE(fields().processingPillOutcome);

    // An insight run that pauses stays armed; a later completion shows.
    test::owners(viewModel).insights().roundStarted();
    test::owners(viewModel).insights().roundsResumed();
    settle();
    test::owners(viewModel).insights().roundEnded();
    test::owners(viewModel).insights().roundsPausedForMemory();
    settle();
    EXPECT_TRUE(fields().insightPillArmed);
    EXPECT_FALSE(fields().processingPillOutcome);
    test::owners(viewModel).insights().roundsCompletedForFinalRun();
    settle();
    EXPECT_EQ(fields().processingPillOutcome, Outcome::insightDone);

    // A failure stays until something else replaces it.
    test::owners(viewModel).insights().roundStarted();
    settle();
    EXPECT_TRUE(fields().insightPillArmed);
    EXPECT_FALSE(fields().processingPillOutcome);
    test::owners(viewModel).insights().roundEnded();
    test::owners(viewModel).insights().roundFailed(LongSessionMessage(QStringLiteral("The model is gone.")));
    settle();
    clock.advance(std::chrono::seconds(10));
    settle();
    EXPECT_EQ(fields().processingPillOutcome, Outcome::insightFailed);
    // A structuring that ends partial shows nothing.
    test::driveStructure(viewModel.structure(), StructureUIPhase::running);
    settle();
    test::driveStructure(viewModel.structure(), StructureUIPhase::partial);
    settle();
    EXPECT_FALSE(fields().processingPillOutcome);
    EXPECT_FALSE(fields().structurePillArmed);
}

TEST_F(WorkbenchViewTest, eachQuitNotificationPersistsTheOpenRecord)
{
    makeSubmitter(true);
    const Store store = finishedSession(QStringLiteral("Spoken."));
    shownView();
    bindToView(store);
    for (const QString& name : { QStringLiteral("Velmora.GracefulQuitWillFlush"),
             QStringLiteral("Velmora.WillNavigateWorkbenchToHome") }) {
        typeInView(QStringLiteral("Edited before ") + name);
        const std::size_t before = publishedCandidates().size();
        const int mainThreadWrites = mainThreadJournalWrites;
        notifications.post(name);
        // The quit's leave has handed the record over when its notification
        // returns, for the flush that follows; the other once its journal
        // write came back. Neither writes the journal on the main thread.
        if (name != QStringLiteral("Velmora.GracefulQuitWillFlush")) {
            ASSERT_TRUE(view->recordPage()->drafts()->isLeaving());
            ASSERT_TRUE(waitUntil([&] { return !view->recordPage()->drafts()->isLeaving(); }));
        }
        EXPECT_EQ(mainThreadJournalWrites, mainThreadWrites) << name.toStdString();
        EXPECT_EQ(publishedCandidates().size(), before + 1) << name.toStdString();
        EXPECT_FALSE(fields().editorOwnsWorkingDraft);
        EXPECT_EQ(fields().rawEditBaseline, QStringLiteral("Edited before ") + name);
    }
}

TEST_F(WorkbenchViewTest, closingItsOwnWindowSavesAndAnotherWindowNothing)
{
    makeSubmitter(true);
    const Store store = finishedSession(QStringLiteral("Spoken."));
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    makeView();
    layout->addWidget(view.get());
    window.resize(1200, 800);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    settle();
    bindToView(store);
    typeInView(QStringLiteral("Edited, then a settings window closed."));
    // Binding the finished session handed it over once already.
    const std::size_t before = publishedCandidates().size();

    QWidget settingsWindow;
    settingsWindow.show();
    settingsWindow.close();
    settle();
    EXPECT_EQ(publishedCandidates().size(), before);
    EXPECT_TRUE(fields().editorOwnsWorkingDraft);

    window.close();
    ASSERT_TRUE(waitUntil([&] { return !view->recordPage()->drafts()->isLeaving(); }));
    EXPECT_EQ(publishedCandidates().size(), before + 1);
    EXPECT_EQ(fields().rawEditBaseline, QStringLiteral("Edited, then a settings window closed."));
    layout->removeWidget(view.get());
    view->setParent(nullptr);
}

TEST_F(WorkbenchViewTest, theTimersRunWhileShownAndTheMinuteSaveUsesTheClock)
{
    const Store store = finishedSession(QStringLiteral("Spoken."));
    shownView();
    bindToView(store);
    LongSessionWorkbenchLifecycle& lifecycle = *view->recordPage()->lifecycle();
    EXPECT_TRUE(lifecycle.checkpointTimer()->isActive());
    EXPECT_EQ(lifecycle.checkpointTimer()->interval(), 2000);
    EXPECT_EQ(lifecycle.updateTimer()->interval(), 3600 * 1000);
    ASSERT_TRUE(lifecycle.autosaveTask());

    typeInView(QStringLiteral("Saved by the minute."));
    clock.advance(std::chrono::seconds(59));
    settle();
    EXPECT_NE(fields().rawEditBaseline, QStringLiteral("Saved by the minute."));
    clock.advance(std::chrono::seconds(1));
    EXPECT_TRUE(
        waitUntil([&] { return fields().rawEditBaseline == QStringLiteral("Saved by the minute."); }));

    view->hide();
    settle();
    EXPECT_FALSE(lifecycle.checkpointTimer()->isActive());
    EXPECT_FALSE(lifecycle.updateTimer()->isActive());
    EXPECT_FALSE(lifecycle.autosaveTask());
}

namespace {

// The saves outside a leave that store the raw draft: the minute's autosave
// of what was typed, and find's replace.
struct StoreSaveCase {
    const char* name;
    bool byFind;
};
constexpr StoreSaveCase kStoreSaveCases[] { { "the minute's autosave", false }, { "find's replace", true } };

} // namespace

// The saves outside a leave make no file step on the main thread: while the
// store's writer is held the main thread turns, the edit stays on screen and
// nothing is stored; once let go the edit is stored, and what was typed
// meanwhile stays the person's until the next save stores it.
TEST_F(WorkbenchViewTest, theAutosaveAndFindsReplaceStoreTheDraftOnTheStoresWriter)
{
    for (const StoreSaveCase& c : kStoreSaveCases) {
        SCOPED_TRACE(c.name);
        const Store store = finishedSession(QStringLiteral("cat sat."));
        shownView();
        bindToView(store);
        const QString edited = QStringLiteral("dog sat.");
        const int mainThreadStepsBefore = mainThreadStoreSteps;
        const int stepsBefore = storeSteps;

        std::optional<StoreWriterHold> hold;
        hold.emplace(probe.storeWriter());
        if (c.byFind) {
            panel().toggleRawFind();
            settle();
            LongSessionFindBar& find = *view->recordPage()->findBar();
            find.setQuery(QStringLiteral("cat"));
            view->state().update([](Fields& f) { f.rawFindReplacement = QStringLiteral("dog"); });
            settle();
            find.replaceCurrent();
        } else {
            typeInView(edited);
            clock.advance(std::chrono::seconds(60));
        }
        // The save has taken the draft and waits for the writer.
        ASSERT_TRUE(waitUntil([&] { return viewDrafts().lastSave() && !viewDrafts().lastSave()->isFinished(); }));
        EXPECT_TRUE(hold->mainThreadTurnsWhileHeld());
        EXPECT_EQ(fields().rawEditDraft, edited);
        EXPECT_NE(fields().rawEditBaseline, edited);
        EXPECT_EQ(view->rawFormatBridge().textView()->toPlainText(), edited);
        EXPECT_EQ(viewModel.rawEditError(), std::nullopt);
        EXPECT_FALSE(QFileInfo::exists(store.editedRawURL()));
        const QString more = edited + QStringLiteral(" Typed while it was stored.");
        typeInView(more);
        ASSERT_TRUE(hold->release());
        ASSERT_TRUE(viewDrafts().lastSave());
        ASSERT_TRUE(waitUntil([&] { return viewDrafts().lastSave()->isFinished(); }));
        settle();
        EXPECT_EQ(fileText(store.editedRawURL()), edited);
        EXPECT_EQ(fields().rawEditBaseline, edited);
        EXPECT_EQ(fields().rawEditDraft, more);
        EXPECT_TRUE(fields().editorOwnsWorkingDraft);

        // The next save stores what was typed meanwhile.
        view->recordPage()->lifecycle()->runSaveSequence();
        ASSERT_TRUE(waitUntil([&] { return fields().rawEditBaseline == more; }));
        EXPECT_EQ(fileText(store.editedRawURL()), more);
        EXPECT_EQ(viewModel.rawEditError(), std::nullopt);
        EXPECT_GT(storeSteps, stepsBefore);
        EXPECT_EQ(mainThreadStoreSteps, mainThreadStepsBefore);
    }
}

// A save outlived by another binding stores nothing: asked while the store's
// writer is held, and another record bound before it is let go, it writes
// into neither session, and the record now shown keeps its own draft. The
// edit stays in the journal, checkpointed as the other record was bound.
TEST_F(WorkbenchViewTest, aSaveOutlivedByAnotherBindingStoresNothing)
{
    for (const StoreSaveCase& c : kStoreSaveCases) {
        SCOPED_TRACE(c.name);
        const Store first = finishedSession(QStringLiteral("cat sat."));
        const Store second = finishedSession(QStringLiteral("Another record."));
        shownView();
        bindToView(first);
        const QString edited = QStringLiteral("dog sat.");

        std::optional<StoreWriterHold> hold;
        hold.emplace(probe.storeWriter());
        if (c.byFind) {
            panel().toggleRawFind();
            settle();
            LongSessionFindBar& find = *view->recordPage()->findBar();
            find.setQuery(QStringLiteral("cat"));
            view->state().update([](Fields& f) { f.rawFindReplacement = QStringLiteral("dog"); });
            settle();
            find.replaceCurrent();
        } else {
            typeInView(edited);
            clock.advance(std::chrono::seconds(60));
        }
        ASSERT_TRUE(waitUntil([&] { return viewDrafts().lastSave() && !viewDrafts().lastSave()->isFinished(); }));
        EXPECT_TRUE(hold->mainThreadTurnsWhileHeld());
        bindToView(second);
        const QString shown = fields().rawEditDraft;
        ASSERT_TRUE(hold->release());
        ASSERT_TRUE(viewDrafts().lastSave());
        ASSERT_TRUE(waitUntil([&] { return viewDrafts().lastSave()->isFinished(); }));
        settle();

        EXPECT_FALSE(QFileInfo::exists(first.editedRawURL()));
        EXPECT_FALSE(QFileInfo::exists(second.editedRawURL()));
        EXPECT_EQ(fields().rawEditDirectory, second.directory());
        EXPECT_EQ(fields().rawEditDraft, shown);
        EXPECT_EQ(fields().rawEditBaseline, shown);
        EXPECT_FALSE(fields().editorOwnsWorkingDraft);
        EXPECT_EQ(
            journal(first.directory())[QStringLiteral("draft")].toObject()[QStringLiteral("text")].toString(),
            edited);
    }
}

TEST_F(WorkbenchViewTest, anEmptyRecordsRootGetsTheStarterFoldersWithTheGuideInThePersonalOne)
{
    shownView();
    ASSERT_TRUE(view->recordPage()->lifecycle()->starterFolderTask());
    const TaskHandle task = *view->recordPage()->lifecycle()->starterFolderTask();
    ASSERT_TRUE(waitUntil([&] { return task.isFinished(); }));
    EXPECT_FALSE(fields().recordArchiveError);
    const QString guide
        = base() + u'/' + StarterGuideDocument::sessionUUID().toString(QUuid::WithoutBraces).toUpper();
    ASSERT_TRUE(QFileInfo(guide).isDir());
    const Manifest manifest = loaded(storeAt(guide));
    ASSERT_TRUE(manifest.recordFolderName);
    ASSERT_TRUE(waitUntil([&] { return fields().recordFolderNames.contains(*manifest.recordFolderName); }));
    EXPECT_GE(fields().recordFolderNames.size(), 2);
}

TEST_F(WorkbenchViewTest, embeddedSettingsShowInTheStandardWindowAndTheSimpleOneReturnsWhereItFits)
{
    LongSessionSettings(*settingsStore.defaults).setDisplayModeStorage(QStringLiteral("minimal"));
    shownView();
    ASSERT_FALSE(appliedDisplayModes.empty());
    EXPECT_EQ(appliedDisplayModes.back(), LongSessionDisplayMode::minimal);

    const int dismissals = onboardingDismissals;
    navigation.setPage(WorkbenchPage::workspace);
    settle();
    // A page change closes the short-dictation card, and so do the
    // embedded settings.
    EXPECT_EQ(onboardingDismissals, dismissals + 1);
    setOverlayRequest(SettingsOverlayRequest {});
    EXPECT_EQ(onboardingDismissals, dismissals + 2);
    EXPECT_EQ(appliedDisplayModes.back(), LongSessionDisplayMode::standard);
    setOverlayRequest(std::nullopt);
    EXPECT_EQ(appliedDisplayModes.back(), LongSessionDisplayMode::minimal);

    // On the home page the simple window does not come back.
    navigation.setPage(WorkbenchPage::home);
    settle();
    setOverlayRequest(SettingsOverlayRequest {});
    setOverlayRequest(std::nullopt);
    EXPECT_EQ(appliedDisplayModes.back(), LongSessionDisplayMode::standard);

    // A change of the stored mode is applied at once.
    LongSessionSettings(*settingsStore.defaults).setDisplayModeStorage(QStringLiteral("standard"));
    Q_EMIT settings->settingsChanged();
    settle();
    EXPECT_EQ(appliedDisplayModes.back(), LongSessionDisplayMode::standard);
}

TEST_F(WorkbenchViewTest,
    choosingAFolderInTheRecordStartDialogTakesItsPurposeAndLeavingTheHomePageClosesTheMuseum)
{
    LongSessionFolderProfile diary;
    diary.defaultPromptPurpose = LongSessionPromptPurpose::personal;
    ASSERT_TRUE(
        setLongSessionFolderProfile(*settings, settingsStore.folders, diary, QStringLiteral("Diary")));
    shownView();
    // The window, once shown, seeds the starter folders and lists the folders
    // on disk, both on workers; either may choose the folder for new sessions,
    // and a listing that comes back drops a chosen name it does not hold (as
    // the test's folders, which exist only as names). Both are over before
    // the test chooses its own.
    ASSERT_TRUE(view->recordPage()->lifecycle()->starterFolderTask());
    const auto over = [](const std::optional<TaskHandle>& task) { return !task || task->isFinished(); };
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return over(view->recordPage()->lifecycle()->starterFolderTask())
            && over(view->recordPage()->dialogs()->recordFolderRefreshTask());
    }));
    view->state().update([](Fields& f) { f.showsDiziRedizo = true; });
    navigation.setPage(WorkbenchPage::recordingConfirmation);
    settle();
    EXPECT_FALSE(fields().showsDiziRedizo);

    struct Case {
        const char* folder;
        const char* lastPurpose;
        LongSessionPromptPurpose expected;
    };
    for (const Case& c : { Case { "Diary", "meeting", LongSessionPromptPurpose::personal },
             Case { "Clients", "personal", LongSessionPromptPurpose::personal },
             Case { "Team", "meeting", LongSessionPromptPurpose::meeting } }) {
        LongSessionSettings folders(*settingsStore.defaults);
        folders.setLastPromptPurposeStorage(QString::fromLatin1(c.lastPurpose));
        folders.setRecordFolderNameStorage(QString::fromLatin1(c.folder));
        Q_EMIT settings->settingsChanged();
        settle();
        EXPECT_EQ(fields().recordingConfirmationPurpose, c.expected) << c.folder;
    }
}

TEST_F(WorkbenchViewTest, aCapturePreviewAttachesNothing)
{
    const Store store = finishedSession(QStringLiteral("Spoken."));
    shownView(true);
    EXPECT_FALSE(view->recordPage()->lifecycle());
    bindToView(store);
    notifications.post(QStringLiteral("Velmora.GracefulQuitWillFlush"));
    settle();
    EXPECT_FALSE(QFile::exists(journalFile(store.directory())));
    EXPECT_NE(view->recordPage()->transcriptPanel(), nullptr);
}

} // namespace velmora::test
