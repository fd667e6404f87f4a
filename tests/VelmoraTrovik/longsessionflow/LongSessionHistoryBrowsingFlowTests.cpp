// The history browser over sessions the store wrote and records the real
// archive filed in record folders: pages, folder tabs and counts, day
// markers and the interrupted sessions, and a deletion's refresh.

#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraBase/dates/Calendar.h"
#include "VelmoraTrovik/longsession/LongSessionViewEnvironment.h"
#include "VelmoraTrovik/longsessionflow/LongSessionFlowTestSupport.h"
#include "VelmoraTrovik/longsessionflow/UnusedRecordPublishers.h"

#include "VelmoraTrovik/app/LongSessionRecordArchiveBindings.h"
#include "VelmoraTrovik/app/LongSessionRecordArchiveHooks.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordRoot.h"

#include "support/FakeCloudDrive.h"
#include "support/LongSessionOwnersFixture.h"
#include "support/WaitUntil.h"

#include <QCoro/QCoroTask>
#include <QDir>

namespace velmora::test {
namespace {

// Drives the history screen over 45 stored sessions, with a coordinator that files and deletes
// them through the real archive bindings on a fake cloud drive. The sessions are written and moved
// into folders first and the screen is reloaded afterwards, so what it shows comes from files and
// records, not from the rows the test holds. Background loads are handed out as task handles, and
// the helper here blocks on one by running the event loop until it finishes. The handle is a
// parameter of the coroutine rather than a capture, because parameters are copied into its frame
// while captures end with the temporary lambda.
void waitFor(TaskHandle task)
{
    QCoro::waitFor([](TaskHandle handle) -> QCoro::Task<> { co_await handle.finished(); }(task));
}

// The screen and the archive writer work over the same fake drive and the same base directory, so
// a folder or record written through one is visible to the other.
class LongSessionHistoryBrowsingFlow : public CoordinatorTest {
protected:
    ~LongSessionHistoryBrowsingFlow() override
    {
        // The catalog load is waited for first, as it may still start reads; then the reads
        // themselves must end. Both happen in the destructor's body, while the drive and the
        // screen they use still exist.
        if (const std::optional<TaskHandle> load = screen.history().historyCatalogLoadTask())
            waitFor(*load);
        EXPECT_TRUE(screen.history().waitForHistoryReadsToEnd(std::chrono::seconds(30)));
    }

    // Replaces the folder lookups of the common screen environment with the archive's own, so tabs
    // and counts reflect the filed records. It runs while `screen` is being initialised, so
    // `driveOperations` has to be declared before that member.
    LongSessionViewModel::Environment browsingEnvironment()
    {
        LongSessionViewModel::Environment built = screenEnvironment();
        built.historyFolderName = LongSessionRecordArchiveBindings::historyFolderName(driveOperations);
        built.configuredFolderNames = LongSessionRecordArchiveBindings::historyConfiguredFolderNames(
            driveOperations, files, environment, base());
        return built;
    }

    // Builds the row a history list would hand to the coordinator. The manifest is loaded at the
    // time of the call, so finish writing the session first. The directory name must be a UUID,
    // because the parsed id is used unchecked.
    Store::HistoryItem rowOf(const Store& store, const QString& raw)
    {
        Store::HistoryItem item;
        item.id = *UuidText::parse(QFileInfo(store.directory()).fileName());
        item.directory = store.directory();
        item.manifest = loaded(store);
        // Changes the title in the row's copy only; the stored manifest keeps its own.
        item.manifest.displayTitle = QFileInfo(store.directory()).fileName();
        item.rawText = raw;
        return item;
    }

    // The order of these members matters: each is built from those above it, and destruction runs
    // the other way, so the coordinator goes before the writer and the screen it points to.
    FakeCloudDrive drive;
    CloudDrive driveOperations = drive.operations();
    LongSessionRecordArchive::FolderOperationEnvironment folders
        = LongSessionRecordArchiveBindings::folderOperations(driveOperations, files, environment, base());
    LongSessionRecordArchiveHooks writer { files, base(), test::unusedDerivedPublisher(),
        test::unusedFinishedPublisher(),
        LongSessionRecordArchiveBindings::archiveWriter(driveOperations, files, environment, base()),
        LongSessionRecordArchiveBindings::folderOperations(driveOperations, files, environment, base()) };
    test::ProjectedLongSessionModel screen { base(), browsingEnvironment() };
    std::unique_ptr<LongSessionRoadCoordinator> real = [this] {
        LongSessionCoordinator::Dependencies deps = dependencies(screen, initialAsr, whisper, operations());
        deps.archiveHooks = &writer;
        return LongSessionCoordinatorTestAccess::make(hooks, std::move(deps));
    }();
};

TEST_F(LongSessionHistoryBrowsingFlow, PagesFoldersDaysAndADeletionsRefresh)
{
    settings->setAppLanguageRaw(QStringLiteral("en"));
    const Result<QString> root = LongSessionRecordArchive::resolvedRecordsRoot(std::nullopt,
        LongSessionRecordArchive::RecordsRootSources { UserDefaults::standard(), driveOperations });
    ASSERT_TRUE(root) << root.error().message(AppLanguage::en).toStdString();
    ASSERT_TRUE(QDir().mkpath(*root));
    for (const QString& name : { QStringLiteral("Clients"), QStringLiteral("Archive") })
        ASSERT_TRUE(LongSessionRecordArchive::createConfiguredFolder(name, *root, folders));

    // 45 sessions, six hours apart (so on several days), the seventeenth
    // one interrupted; ten filed in Clients, five in Archive.
    QList<Store::HistoryItem> rows;
    // Row 0 is the newest. Row 16 starts 96 hours earlier, at 03:00 UTC on 16 January; without a
    // terminal mark it counts as interrupted and is offered for recovery.
    for (int i = 0; i < 45; ++i) {
        const QDateTime at = utc(2026, 1, 20, 3).addSecs(-6 * 3600 * i);
        const Store store = createdStore(at);
        const QString raw = QStringLiteral("Notes %1.").arg(i);
        ASSERT_TRUE(store.replaceTextFile(store.rawURL(), raw));
        if (i != 16) {
            ASSERT_TRUE(store.markTerminal(at.addSecs(600), 600, 8, QStringLiteral("complete")));
        }
        rows.push_back(rowOf(store, raw));
    }
    // Rows 0 to 9 go to Clients and 10 to 14 to Archive; the other thirty stay unfiled. Each move
    // is waited for, so the reload below finds the records in place.
    ASSERT_TRUE(QCoro::waitFor(
        real->moveHistoricalSessionsAsync(rows.mid(0, 10), QStringLiteral("Clients"), std::nullopt)))
        << screen.historyError().value_or(QString()).toStdString();
    ASSERT_TRUE(QCoro::waitFor(
        real->moveHistoricalSessionsAsync(rows.mid(10, 5), QStringLiteral("Archive"), std::nullopt)))
        << screen.historyError().value_or(QString()).toStdString();

    waitFor(test::owners(screen).history().reloadAsked());
    // A page holds 20 rows, while the total counts all sessions, loaded or not.
    ASSERT_EQ(screen.history().historyItems().size(), 20);
    EXPECT_EQ(screen.history().historyBrowsing().historyTotalCount, 45);
    EXPECT_EQ(screen.history().historyItems().constFirst().directory, rows.constFirst().directory);
    EXPECT_EQ(
        screen.history().historyBrowsing().recoverableSessionURLs, QStringList { rows.at(16).directory });
    // The names do not come in the order of creation, where Clients was first.
    EXPECT_EQ(screen.history().historyBrowsing().historyFolderNames,
        QStringList({ QStringLiteral("Archive"), QStringLiteral("Clients") }));
    const QHash<QString, int> counts = screen.history().historyFolderCounts();
    EXPECT_EQ(counts.value(QStringLiteral("Clients")), 10);
    EXPECT_EQ(counts.value(QStringLiteral("Archive")), 5);
    EXPECT_EQ(screen.history().historyFolderName(rows.at(12).directory), QStringLiteral("Archive"));
    // Shanghai days of the first 20 sessions (20 January 11:00 back to 15
    // January 17:00), four a day; the interrupted one on 16 January.
    const auto markers = screen.history().historyBrowsing().historyDayMarkers;
    // The markers cover the loaded page only. The first and last day hold two sessions each and
    // the four between them four each: 2 + 4 × 4 + 2 = 20. The 16th holds rows 14 to 17, and so
    // the interrupted one.
    EXPECT_EQ(markers.size(), 6);
    EXPECT_EQ(
        markers.value(QStringLiteral("2026-01-16")), (LongSessionViewModel::HistoryDayMarker { 4, true }));
    EXPECT_EQ(
        markers.value(QStringLiteral("2026-01-19")), (LongSessionViewModel::HistoryDayMarker { 4, false }));
    EXPECT_EQ(screen.history().historyBrowsing().selectedHistoryDate,
        screen.calendar().startOfDay(utc(2026, 1, 20, 3)));

    // Two more pages bring 20 + 20 + 5 = 45 rows, after which nothing is left to load.
    QCoro::waitFor(real->loadMoreBrowsingHistory());
    QCoro::waitFor(real->loadMoreBrowsingHistory());
    EXPECT_EQ(screen.history().historyItems().size(), 45);
    EXPECT_FALSE(screen.history().historyBrowsing().hasMoreHistoryItems);

    // Choosing a folder only starts its load, so the flag has to be waited for before the folder's
    // rows are read.
    real->selectHistoryFolder(QStringLiteral("Archive"));
    ASSERT_TRUE(waitUntil([&] { return screen.history().historyBrowsing().folderHistoryInitialLoadDone; }));
    ASSERT_EQ(screen.history().browsingHistoryItems().size(), 5);
    EXPECT_EQ(screen.history().browsingHistoryItems().constFirst().directory, rows.at(10).directory);
    real->selectHistoryFolder(std::nullopt);

    // The deletion's refresh sees another directory list: the list starts
    // again from its first page.
    QCoro::waitFor(real->deleteHistoricalSession(rows.at(1)));
    // The deletion can return while the load it caused is still running; if there is one, it must
    // end before the list is checked.
    if (const std::optional<TaskHandle> load = screen.history().historyCatalogLoadTask())
        waitFor(*load);
    EXPECT_EQ(screen.history().historyBrowsing().historyTotalCount, 44);
    // All 45 rows were loaded before; 20 now shows the restart. Row 2 has moved up into the place
    // of the deleted row 1.
    ASSERT_EQ(screen.history().historyItems().size(), 20);
    EXPECT_EQ(screen.history().historyItems().at(1).directory, rows.at(2).directory);
}

} // namespace
} // namespace velmora::test
