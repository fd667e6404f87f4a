// Moving records to another record folder over the coordinator and the
// archive stand-in: the destination first offered, the picker, one move at
// a time, the end of select mode, the toasts on the fake clock, and a
// failed move tried again; then three records moved between two folders of
// the application's record archive on the private home.

#include "HistoryTestSupport.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"

#include "VelmoraTrovik/app/LongSessionRecordArchiveBindings.h"
#include "VelmoraTrovik/app/LongSessionRecordArchiveHooks.h"
#include "VelmoraTrovik/longsessionflow/UnusedRecordPublishers.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveState.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordRoot.h"

#include "support/FakeCloudDrive.h"

#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/settings/LongSessionSettings.h"
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"
#include "VelmoraTrovik/workbench/history/LongSessionMoveToFolderDialog.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchDialogs.h"

#include "VelmoraTrovik/workbench/LongSessionHistorySelectionBar.h"
#include "support/LongSessionOwnersFixture.h"

#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QPushButton>
#include <QToolButton>

namespace velmora::test {
namespace {

// Four lists settle the order of choice. A starter folder is known by its name in more than one
// language: 工作 is chosen from the second place although the language is English. Where two starter
// names are present, the one in the app's language wins even when it stands later, so Work beats
// 工作. With no starter name the first folder is taken, and an empty list gives no value at all.
TEST(HistoryMoveRules, ThePreferredDefaultFolderIsAStarterFolderElseTheFirst)
{
    using Dialogs = LongSessionWorkbenchDialogs;
    EXPECT_EQ(Dialogs::preferredDefaultRecordFolder({ u"个人"_qs, u"工作"_qs }, AppLanguage::en), u"工作"_qs);
    EXPECT_EQ(Dialogs::preferredDefaultRecordFolder({ u"工作"_qs, u"Work"_qs }, AppLanguage::en), u"Work"_qs);
    EXPECT_EQ(Dialogs::preferredDefaultRecordFolder({ u"Notes"_qs }, AppLanguage::en), u"Notes"_qs);
    EXPECT_EQ(Dialogs::preferredDefaultRecordFolder({}, AppLanguage::en), std::nullopt);
}

TEST(HistoryMoveRules, TheFirstDestinationDependsOnTheRecordsFolderAndTheDefaultFolderSetting)
{
    // The marker stands for one record that lies in no folder. It is a value of its own, distinct
    // from nullopt, which the rows below use for several records, and from a folder's name.
    const QString untracked = LongSessionRecordArchive::untrackedFolderMarker();
    struct Case {
        const char* name;
        int items;
        std::optional<QString> current;
        QStringList folders;
        bool showsDefault;
        QString destination;
    };
    // Each row changes the number of records, their present folder, the named folders or the
    // setting. With one record the present folder is passed over where there is another choice:
    // from A in { A, B } the offer is B. With several records the starter rule decides, so {
    // Ideas, Work } gives Work and not the first name.
    const QList<Case> cases {
        { "in the first folder: the second", 1, u"A"_qs, { u"A"_qs, u"B"_qs }, true, u"B"_qs },
        { "in the only folder, default hidden: itself", 1, u"A"_qs, { u"A"_qs }, false, u"A"_qs },
        { "in the only folder, default shown: the default", 1, u"A"_qs, { u"A"_qs }, true, QString() },
        { "in no folder, default shown: the first named", 1, untracked, { u"A"_qs, u"B"_qs }, true, u"A"_qs },
        { "several, no folder at all, default hidden", 3, std::nullopt, {}, false, QString() },
        { "several: the starter folder", 2, std::nullopt, { u"Ideas"_qs, u"Work"_qs }, true, u"Work"_qs },
    };
    // EXPECT lets the remaining rows run after one fails, and the streamed name tells which row it
    // was.
    for (const Case& c : cases)
        EXPECT_EQ(LongSessionHistoryRules::moveDestination(c.items, c.current, c.folders, c.showsDefault, AppLanguage::en),
            c.destination)
            << c.name;
}

class HistoryMoveTest : public HistoryFixture {
protected:
    QList<LongSessionTranscriptStore::HistoryItem> rows(int count)
    {
        for (int i = 0; i < count; ++i) {
            const Store store = addSession(today(9).addSecs(60 * i), QStringLiteral("words %1").arg(i));
            archive.linkedDirectories.insert(store.directory());
        }
        loadHistory();
        return listedRecords();
    }
    // Puts the view into the state of an asked move by writing the fields directly, so a test
    // picks the folders itself without going through the selection bar. The first folder becomes
    // the destination; QList::value gives an empty string for an empty list instead of failing. A
    // non-null pendingMoveItems is what keeps the dialog open, and settle lets the view follow the
    // change.
    void openMove(const QList<LongSessionTranscriptStore::HistoryItem>& items, const QStringList& folders)
    {
        view->state().update([&](LongSessionWorkbenchState::Fields& f) {
            f.recordFolderNames = folders;
            f.moveDestinationFolder = folders.value(0);
            f.moveFailed = false;
            f.pendingMoveItems = std::make_shared<const QList<LongSessionHistoryItem>>(items);
        });
        settle();
    }
    // Dereferences the view's dialog without a check, so showView has to come before any use.
    LongSessionMoveToFolderDialog& dialog() const { return *view->moveDialog(); }
};

TEST_F(HistoryMoveTest, ThePickerOffersTheDefaultFolderADividerAndTheNamedFolders)
{
    // The setting is written before the view is shown, and it brings the entry for the default
    // folder into the picker.
    LongSessionSettings(settings->defaults()).setShowsDefaultRecordFolder(true);
    showView();
    openMove(rows(1), { u"Clients"_qs, u"Archive"_qs });
    ASSERT_TRUE(dialog().isVisible());
    QComboBox* picker = dialog().destinationPicker();
    QStringList entries;
    // The divider has no text, while the default entry has text but an empty folder name as its
    // data. Testing the text first keeps the two apart in the list compared below.
    for (int i = 0; i < picker->count(); ++i)
        entries.append(picker->itemText(i).isEmpty() ? u"—"_qs : picker->itemData(i).toString());
    EXPECT_EQ(entries, QStringList({ QString(), u"—"_qs, u"Clients"_qs, u"Archive"_qs }));
    EXPECT_EQ(picker->currentData().toString(), u"Clients"_qs);
    // The divider takes up an index too: default 0, divider 1, Clients 2, Archive 3.
    picker->setCurrentIndex(3);
    settle();
    // Choosing in the picker writes through to the view state, which is where the destination is
    // kept.
    EXPECT_EQ(view->state().fields().moveDestinationFolder, u"Archive"_qs);
    EXPECT_TRUE(dialog().currentLocation()->isVisible()) << "one record shows where it lies";
}

TEST_F(HistoryMoveTest, OneMoveAtATimeThenSelectModeEndsAndTheToastsKeepTheirTime)
{
    showView();
    const QList<LongSessionTranscriptStore::HistoryItem> items = rows(2);
    // Both records are selected by hand here so that the end of the move has a select mode and a
    // selection to clear.
    view->state().update([&](LongSessionWorkbenchState::Fields& f) {
        f.isHistorySelecting = true;
        f.selectedHistoryIDs = { items[0].id, items[1].id };
    });
    openMove(items, { u"Clients"_qs, u"Archive"_qs });
    // Move pressed twice, Return, Cancel and the close button while the
    // coordinator has not answered yet.
    dialog().moveButton()->click();
    // ASSERT, because the presses that follow test nothing unless the first move is still running.
    ASSERT_TRUE(dialog().isMoving());
    dialog().confirmMove();
    QTest::keyClick(&dialog(), Qt::Key_Return);
    dialog().dismiss();
    dialog().closeButton()->click();
    EXPECT_NE(view->state().fields().pendingMoveItems, nullptr) << "nothing closes while the move runs";
    ASSERT_TRUE(waitUntil([&] { return !dialog().isMoving(); }));
    settle();
    EXPECT_EQ(archive.moves().size(), 1u) << "the records moved once";
    const LongSessionWorkbenchState::Fields& f = view->state().fields();
    EXPECT_EQ(f.pendingMoveItems, nullptr);
    EXPECT_FALSE(f.isHistorySelecting);
    EXPECT_TRUE(f.selectedHistoryIDs.isEmpty());
    // The state holds the message with its argument, not finished text; the notice checked next
    // turns it into words in the view's language.
    EXPECT_EQ(
        f.moveCompletedToast, LocalizedMessage::of<&LongSessionL10n::moveToRecordFolderDone>(u"Clients"_qs));
    EXPECT_EQ(
        view->moveNotice()->text(), LongSessionL10n::moveToRecordFolderDone(AppLanguage::en, u"Clients"_qs));

    // A second move, to another folder, 2 s later: its toast keeps its own
    // 2.4 s; the first one's timer leaves it alone.
    clock.advance(std::chrono::seconds(2));
    // The first toast now has 0.4 s left of its 2.4 s. The second move starts at this point on the
    // fake clock.
    settle();
    openMove({ items[0] }, { u"Archive"_qs });
    dialog().moveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !dialog().isMoving(); }));
    const LocalizedMessage toArchive
        = LocalizedMessage::of<&LongSessionL10n::moveToRecordFolderDone>(u"Archive"_qs);
    EXPECT_EQ(view->state().fields().moveCompletedToast, std::optional(toArchive));
    // The clock stands at 2.5 s, past the 2.4 s at which the first toast was due to end, while the
    // second is only 0.5 s old. A timer that cleared whatever toast was showing would fail here.
    clock.advance(std::chrono::milliseconds(500));
    settle();
    EXPECT_EQ(view->state().fields().moveCompletedToast, std::optional(toArchive));
    // This makes 4.45 s in all, or 2.45 s for the second toast, just over its time.
    clock.advance(std::chrono::milliseconds(1950));
    settle();
    EXPECT_FALSE(view->state().fields().moveCompletedToast.has_value());
}

TEST_F(HistoryMoveTest, AFailedMoveKeepsTheDestinationAndARetryUsesIt)
{
    showView();
    const QList<LongSessionTranscriptStore::HistoryItem> items = rows(1);
    openMove(items, { u"Clients"_qs, u"Archive"_qs });
    // findData looks the folder up by name, so the test does not depend on where the divider or a
    // default entry stands.
    dialog().destinationPicker()->setCurrentIndex(dialog().destinationPicker()->findData(u"Archive"_qs));
    settle();
    archive.moveError = Error(TrovikError::audioSessionFailed(QStringLiteral("disk full")));
    dialog().moveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !dialog().isMoving(); }));
    settle();
    EXPECT_TRUE(view->state().fields().moveFailed);
    EXPECT_TRUE(dialog().failure()->isVisible());
    EXPECT_NE(view->state().fields().pendingMoveItems, nullptr) << "the dialog stays";
    EXPECT_EQ(view->state().fields().moveDestinationFolder, u"Archive"_qs);
    // The retry leaves the picker alone. openMove had set Clients as the destination, so a toast
    // naming Archive shows that the earlier choice outlived the failure.
    archive.moveError.reset();
    dialog().moveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !dialog().isMoving(); }));
    settle();
    EXPECT_EQ(view->state().fields().pendingMoveItems, nullptr);
    EXPECT_EQ(view->state().fields().moveCompletedToast,
        LocalizedMessage::of<&LongSessionL10n::moveToRecordFolderDone>(u"Archive"_qs));
}

// The selection is a set of ids that stays when the tab changes; the bar acts on those ids that
// are in the list on show. Pressed in the other tab it opens nothing, and back in the first tab
// the same two ids give a move of two records.
TEST_F(HistoryMoveTest, TheBarMovesOnlyTheSelectedRecordsOfTheTabShown)
{
    showView();
    const QList<LongSessionTranscriptStore::HistoryItem> items = rows(2);
    view->state().update([&](LongSessionWorkbenchState::Fields& f) {
        f.isHistorySelecting = true;
        f.selectedHistoryIDs = { items[0].id, items[1].id };
    });
    settle();
    // Another tab, where none of the selected records is listed.
    test::owners(viewModel).history().folderReloadAsked(QStringLiteral("Elsewhere"));
    // The other tab has to finish its first load before the press, so that its list is known to be
    // loaded and not merely still on its way.
    ASSERT_TRUE(
        waitUntil([&] { return viewModel.history().historyBrowsing().folderHistoryInitialLoadDone; }));
    settle();
    view->selectionBar()->moveButton()->click();
    settle();
    EXPECT_EQ(view->state().fields().pendingMoveItems, nullptr);
    // nullopt asks for the list without a folder again, the one the two records came from.
    test::owners(viewModel).history().folderReloadAsked(std::nullopt);
    settle();
    view->selectionBar()->moveButton()->click();
    // The move starts once the records are read from the store.
    ASSERT_TRUE(waitUntil([&] { return view->state().fields().pendingMoveItems != nullptr; }));
    settle();
    // Two records, without selecting anything again, show that the visit to the other tab did not
    // drop the selection.
    EXPECT_EQ(view->state().fields().pendingMoveItems->size(), 2);
    EXPECT_TRUE(view->moveDialog()->isVisible());
}

// The same move over the application's record archive on the private
// home's records root: files, manifests and folder counts all follow.
class HistoryMoveArchiveTest : public HistoryMoveTest {
protected:
    // The fixture has already built a view over its own coordinator. That view goes first, then
    // the coordinator is replaced, then a new view is made over the new one. The members below are
    // initialized before this body runs, so writer is ready to be pointed to.
    HistoryMoveArchiveTest()
    {
        view.reset();
        useCoordinator(&writer);
        view = makeView(AppLanguage::en);
    }
    ~HistoryMoveArchiveTest() override
    {
        // The body of a destructor runs while the members still exist, so work in progress can end
        // here before writer and the drive operations go.
        if (const std::optional<TaskHandle> load = viewModel.history().historyCatalogLoadTask())
            waitFor(*load);
        // EXPECT and not ASSERT: a destructor cannot use the fatal form, and the steps below must
        // run even when the wait times out.
        EXPECT_TRUE(viewModel.history().waitForHistoryReadsToEnd(std::chrono::seconds(30)));
        view.reset();
        // The writer goes before the fixture's coordinator does.
        useCoordinator(&archive);
    }
    // Builds the coordinator again with the fixture's usual dependencies, except for the archive
    // hooks. The hooks are passed as a plain pointer to an object owned by the fixture, so they
    // must outlive the coordinator that uses them.
    void useCoordinator(LongSessionArchiveHooks* hooksUsed)
    {
        LongSessionCoordinator::Dependencies deps = dependencies(viewModel, initialAsr, whisper, operations());
        deps.archiveHooks = hooksUsed;
        // The probe is built on the coordinator object, so it has to be constructed anew as soon
        // as the coordinator is replaced.
        coordinator = LongSessionCoordinatorTestAccess::make(hooks, std::move(deps));
        ::new (&probe) LongSessionCoordinatorTestProbe { *coordinator };
    }
    // Returns an empty string when the root cannot be resolved. Callers assert on that before they
    // add a folder name, since an empty root would turn "/A" into a path at the top of the file
    // system.
    QString recordsRoot()
    {
        const auto root = LongSessionRecordArchive::resolvedRecordsRoot(
            std::nullopt, { settings->defaults(), driveOperations });
        return root ? *root : QString();
    }
    // The folder counts as the application reads them: each session's
    // folder from its record in the archive.
    QHash<QString, int> archivedFolderCounts()
    {
        // A separate model over the same base folder does the counting, so the numbers come from
        // what is stored and not from what the view's model already holds. Its folder names are
        // fixed to A and B.
        LongSessionViewModel::Environment built = screenEnvironment();
        built.historyFolderName = folderOf;
        built.configuredFolderNames = [] { return Result<QStringList>(QStringList { u"A"_qs, u"B"_qs }); };
        test::ProjectedLongSessionModel screen(base(), built);
        // The reload and the reads it starts both have to end before the counts are taken.
        waitFor(test::owners(screen).history().reloadAsked());
        EXPECT_TRUE(screen.history().waitForHistoryReadsToEnd(std::chrono::seconds(30)));
        return screen.history().historyFolderCounts();
    }
    // Searches subfolders too, so a record counts wherever it lies below the folder. A folder
    // without records gives an empty list.
    QStringList markdownUnder(const QString& folder) const
    {
        QStringList found;
        QDirIterator it(folder, { QStringLiteral("*.md") }, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            found.append(it.next());
        return found;
    }

    // Members are initialized in the order they are declared: the drive, its operations, then
    // folderOf and writer, which both take the operations. Moving one above what it uses would
    // read an uninitialized member.
    FakeCloudDrive drive;
    CloudDrive driveOperations = drive.operations();
    LongSessionHistoryFolderName folderOf = LongSessionRecordArchiveBindings::historyFolderName(driveOperations);
    // Archive writing and folder work share the drive operations, files and base folder of the
    // fixture, so a move changes real files. The two publishers are placeholders that these tests
    // do not need.
    LongSessionRecordArchiveHooks writer { files, base(), test::unusedDerivedPublisher(),
        test::unusedFinishedPublisher(),
        LongSessionRecordArchiveBindings::archiveWriter(driveOperations, files, environment, base()),
        LongSessionRecordArchiveBindings::folderOperations(driveOperations, files, environment, base()) };
};

TEST_F(HistoryMoveArchiveTest, ThreeRecordsMovedFromOneFolderToAnotherLieThereAndAreCountedThere)
{
    const QString root = recordsRoot();
    ASSERT_FALSE(root.isEmpty());
    ASSERT_TRUE(QDir().mkpath(root + u"/A"_qs));
    ASSERT_TRUE(QDir().mkpath(root + u"/B"_qs));
    folders = { u"A"_qs, u"B"_qs };
    // The stores are kept so that each session can be checked by its own directory after the move.
    std::vector<Store> stores;
    for (int i = 0; i < 3; ++i)
        stores.push_back(addSession(today(9).addSecs(60 * i), QStringLiteral("words %1").arg(i)));
    loadHistory();
    // The three records are first written into A.
    ASSERT_TRUE(
        QCoro::waitFor(coordinator->moveHistoricalSessionsAsync(listedRecords(), u"A"_qs, std::nullopt)));
    loadHistory();
    // This and the count after it are the starting point: without three records in A, finding A
    // empty at the end would prove nothing.
    ASSERT_EQ(markdownUnder(root + u"/A"_qs).size(), 3);
    ASSERT_EQ(archivedFolderCounts().value(u"A"_qs), 3);

    showView();
    const QList<LongSessionTranscriptStore::HistoryItem> items = listedRecords();
    ASSERT_EQ(items.size(), 3);
    // The move opens with A as destination, the folder the records are already in, so the picker
    // has to be set to B before the button is pressed.
    openMove(items, { u"A"_qs, u"B"_qs });
    ASSERT_TRUE(dialog().isVisible());
    dialog().destinationPicker()->setCurrentIndex(dialog().destinationPicker()->findData(u"B"_qs));
    settle();
    dialog().moveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !dialog().isMoving(); }));
    settle();
    EXPECT_FALSE(view->state().fields().moveFailed);
    EXPECT_EQ(viewModel.historyError(), std::nullopt);

    for (const Store& store : stores) {
        SCOPED_TRACE(store.directory().toStdString());
        // The session's link to its record names B, as the history reads it.
        EXPECT_EQ(folderOf(store.directory()), u"B"_qs);
        const auto state = LongSessionRecordArchive::loadState(store.directory());
        ASSERT_TRUE(state);
        // The slash after B matters: a sibling folder whose name merely begins with B would not
        // match.
        EXPECT_TRUE(state->filePath.startsWith(root + u"/B/"_qs)) << state->filePath.toStdString();
        EXPECT_TRUE(QFileInfo::exists(state->filePath));
    }
    // Exactly three also rules out a record written twice into B.
    EXPECT_EQ(markdownUnder(root + u"/B"_qs).size(), 3);
    EXPECT_TRUE(markdownUnder(root + u"/A"_qs).isEmpty()) << "nothing is left behind in A";

    // After the history reload the folder counts follow.
    const QHash<QString, int> counts = archivedFolderCounts();
    EXPECT_EQ(counts.value(u"B"_qs), 3);
    // QHash::value gives 0 for a missing key, so this holds whether A is counted as zero or left
    // out.
    EXPECT_EQ(counts.value(u"A"_qs), 0);
}

TEST_F(HistoryMoveArchiveTest, ARecordFiledFromTheListIsWrittenWholeThoughTheListKeepsOnlyWhatItShows)
{
    const QString root = recordsRoot();
    ASSERT_FALSE(root.isEmpty());
    ASSERT_TRUE(QDir().mkpath(root + u"/A"_qs));
    folders = { u"A"_qs };
    QStringList lines;
    // 300 lines of at least 44 characters make a transcript of nearly 14,000 characters, far
    // beyond the 200 the listed record is checked against below.
    for (int i = 0; i < 300; ++i)
        lines.append(QStringLiteral("Line %1 of what was said in the long meeting.").arg(i));
    const QString raw = lines.join(u'\n');
    QStringList points;
    for (int i = 1; i <= 5; ++i)
        points.append(QStringLiteral("Decision %1 of the meeting.").arg(i));
    // The callback fills in the manifest with five cards, numbered from 1 like the texts, so that
    // the list has something to leave out.
    const Store store = addSession(today(9), raw, [&](LongSessionTranscriptStore::Manifest& manifest) {
        LongSessionInsightState insights;
        insights.phase = QStringLiteral("completed");
        insights.summary = QStringLiteral("The meeting settled five decisions.");
        insights.updatedAt = today(10);
        for (qsizetype i = 0; i < points.size(); ++i) {
            LongSessionInsightItem card;
            card.seq = i + 1;
            card.point = points[i];
            card.createdAt = today(10);
            card.evidencePolicy = LongSessionInsightEvidencePolicy::userAuthoredRecordV1;
            insights.items.append(card);
        }
        manifest.insights = insights;
    });
    loadHistory();
    const QList<LongSessionTranscriptStore::HistoryItem> listed = listedRecords();
    ASSERT_EQ(listed.size(), 1);
    // A move starts from the record as the list read it: the start of the
    // transcript and one card.
    EXPECT_LT(listed[0].rawText.size(), 200);
    // ASSERT guards the optional, which the next line dereferences.
    ASSERT_TRUE(listed[0].manifest.insights);
    EXPECT_EQ(listed[0].manifest.insights->items.size(), 1);

    // The shortened records go straight to the coordinator, without the dialog. What the list left
    // out can therefore reach the file only if the move reads the session from its store.
    ASSERT_TRUE(QCoro::waitFor(coordinator->moveHistoricalSessionsAsync(listed, u"A"_qs, std::nullopt)));
    const QStringList written = markdownUnder(root + u"/A"_qs);
    // ASSERT, because the file is opened through the first entry of this list.
    ASSERT_EQ(written.size(), 1);
    QFile file(written[0]);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString record = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(record.contains(lines.first()));
    EXPECT_TRUE(record.contains(lines.last())) << "the whole transcript, not the head the list read";
    // The listed record carried one card of the five, so finding every point shows that the cards
    // too were read again in full.
    for (const QString& point : points)
        EXPECT_TRUE(record.contains(point)) << point.toStdString();
}

} // namespace
} // namespace velmora::test
