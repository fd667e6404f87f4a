/*
 * Drives the history of a long-session screen through the events its owners take, such as a
 * reload, a page, a folder or a day asked for, and checks the state shown afterwards. Catalogs
 * come from memory, from a loader the test holds back, or from sessions written to disk by the
 * store, and are shown in pages of 20 rows. Reads run away from the test's thread, so tests wait
 * on a task handle or poll with `waitUntil` before they look at a result. Several tests keep one
 * read in flight while a newer request arrives, and expect the outdated result to be dropped.
 */
#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/sessions/LongSessionStoreTestSupport.h"

#include "VelmoraBase/dates/Calendar.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionViewEnvironment.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/sessions/store/LongSessionHistoryBackgroundActivity.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"
#include "VelmoraTrovik/values/LongSessionMode.h"

#include "VelmoraBase/concurrency/TaskHandle.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryScreen.h"
#include "VelmoraTrovik/records/short/ShortRecordArchive.h"
#include "VelmoraTrovik/settings/SettingsTestStore.h"
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"
#include "support/LongSessionPhaseDrive.h"
#include "support/LongSessionScreenEnvironment.h"
#include "support/WaitUntil.h"

#include <QCoro/QCoroTask>

#include <QCoreApplication>
#include <QScopeGuard>
#include <QThreadPool>

#include "VelmoraTrovik/longsession/LongSessionFileImportState.h"
#include "support/LongSessionOwnersFixture.h"
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>

namespace velmora::test {
namespace {

using namespace std::chrono_literals;
using Catalog = LongSessionViewModel::HistoryCatalog;
using Item = LongSessionTranscriptStore::HistoryItem;
using Row = LongSessionHistoryRow;

// The rows a list holds of `items`.
QList<Row> rowsOf(const QList<Item>& items)
{
    // Expected rows are built by `Row::listed` too, so the tests compare which rows are shown and
    // in what order without spelling out their fields.
    return Row::listed(items);
}
using Activity = LongSessionViewModel::HistoryBackgroundActivity;

void waitFor(TaskHandle task)
{
    // The handle is a parameter of the coroutine and not a capture, so it is copied into the
    // coroutine's frame and does not depend on the lambda object. `QCoro::waitFor` spins an event
    // loop meanwhile, which lets queued results reach the model.
    QCoro::waitFor([](TaskHandle handle) -> QCoro::Task<> { co_await handle.finished(); }(task));
}

void run(QCoro::Task<> task)
{
    // A `QCoro::Task` begins when its coroutine is called, so the work may already be under way
    // here; this waits for its end.
    QCoro::waitFor(std::move(task));
}

// An in-memory row of a session at `at` (UTC); `complete` decides whether
// it counts as completely transcribed.
Item item(int number, const QDateTime& at, bool complete = true, std::optional<QDateTime> lastRecordedAt = {})
{
    Item row;
    // The id is random: two calls with the same number give different rows, so tests keep the list
    // they made and compare with that.
    row.id = QUuid::createUuid();
    // Padding to three digits turns number 2 into "/sessions/002". These folders exist in name
    // only.
    row.directory = QStringLiteral("/sessions/%1").arg(number, 3, 10, QLatin1Char('0'));
    row.manifest.startedAt = at;
    row.manifest.lastRecordedAt = lastRecordedAt;
    row.manifest.terminal = complete;
    return row;
}

// Newest first, one hour apart, from 03:00 UTC on 2 January 2026. With 45 rows the last starts 44
// hours earlier, at 07:00 on 31 December.
QList<Item> items(int count)
{
    QList<Item> rows;
    for (int i = 0; i < count; ++i)
        rows.push_back(item(i, utc(2026, 1, 2, 3).addSecs(-3600 * i)));
    return rows;
}

// A loader the test releases one call at a time; it records the base
// folders it was asked for.
class LatchedLoader {
public:
    // Blocks the calling worker until a release is available. The base is recorded before the
    // wait, so a test that sees it in `bases()` knows that this call has begun and is being held.
    Catalog load(const QString& base)
    {
        std::unique_lock lock(m_mutex);
        m_bases.push_back(base);
        m_changed.notify_all();
        // The wait gives up the mutex, which lets `bases()` and `release()` in while a call is
        // held. Counting releases means that one given before the call arrives is not lost.
        m_changed.wait(lock, [&] { return m_released > 0; });
        --m_released;
        // The row is numbered by the calls made so far: the second load gives "/sessions/002",
        // which tells the test whose result is shown.
        return Catalog { { item(static_cast<int>(m_bases.size()), utc(2026, 1, 2, 3)) }, {}, {}, 0 };
    }
    void release()
    {
        std::lock_guard lock(m_mutex);
        ++m_released;
        m_changed.notify_all();
    }
    QStringList bases()
    {
        std::lock_guard lock(m_mutex);
        return m_bases;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    QStringList m_bases;
    int m_released = 0;
};

// Builds screens over the store fixture's base folder. `makeScreen` returns after the first
// catalog load has ended, so a test starts from a settled list; tests that must look into that
// first load build their model themselves.
class LongSessionHistoryBrowsing : public StoreTest {
protected:
    // A screen whose catalogs come from `loader` (none: the store's).
    std::unique_ptr<test::ProjectedLongSessionModel> makeScreen(
        LongSessionViewModel::HistoryCatalogLoader loader = {}, LongSessionHistoryFolderName folderName = {},
        std::function<Result<QStringList>()> folders = {})
    {
        LongSessionViewModel::Environment screen
            = longSessionScreenEnvironment(*settings, clock, &environment);
        // The three hooks default to empty functions, which leaves the history to what the store
        // holds.
        screen.historyCatalogLoader = std::move(loader);
        screen.historyFolderName = std::move(folderName);
        screen.configuredFolderNames = std::move(folders);
        auto model = std::make_unique<test::ProjectedLongSessionModel>(base(), std::move(screen));
        // The first reader sets off the initial load. A handle comes back if there is a load to
        // wait for.
        if (const std::optional<TaskHandle> first = test::owners(*model).history().firstReaderCame())
            waitFor(*first);
        return model;
    }

    // `count` sessions with a line of text written by the store, an hour
    // apart, closed as complete unless listed in `interrupted`.
    QStringList writeSessions(int count, const QSet<int>& interrupted = {})
    {
        // The order is that of the history, newest first, so index i here is row i of the full
        // list as long as these are the sessions on disk.
        QStringList directories;
        for (int i = 0; i < count; ++i) {
            const QDateTime at = utc(2026, 1, 2, 3).addSecs(-3600 * i);
            const Store store = createdStore(at);
            EXPECT_TRUE(store.replaceTextFile(store.rawURL(), QStringLiteral("Notes %1.").arg(i)));
            if (!interrupted.contains(i)) {
                EXPECT_TRUE(store.markTerminal(at.addSecs(60), 60, 0, QStringLiteral("complete")));
            }
            directories.push_back(store.directory());
        }
        return directories;
    }

    // Declared before `settings`, whose initialiser calls it: members are built in order of
    // declaration and destroyed in reverse.
    SettingsTestStore settingsStore;
    std::unique_ptr<AppSettings> settings = settingsStore.makeSettings();
};

TEST_F(LongSessionHistoryBrowsing, RequestsWhileALoadRunsGiveOneMoreLoadForTheLastBase)
{
    // Declared before the model, so it outlives it: the catalog loader below keeps a reference to
    // it.
    LatchedLoader loader;
    LongSessionViewModel::Environment screen = longSessionScreenEnvironment(*settings, clock, &environment);
    screen.historyCatalogLoader = [&loader](const QString& base) { return loader.load(base); };
    test::ProjectedLongSessionModel model(base(), std::move(screen));
    // Nothing is read until the first reader asks; asking again while that
    // load runs starts no other.
    QCoreApplication::processEvents();
    // Events have been run by now, so a load queued by the constructor would show up here.
    EXPECT_FALSE(model.history().historyBrowsing().historyCatalogWasRequested);
    EXPECT_FALSE(model.history().historyBrowsing().isLoadingHistory);
    EXPECT_TRUE(loader.bases().isEmpty());
    const std::optional<TaskHandle> asked = test::owners(model).history().firstReaderCame();
    ASSERT_TRUE(asked);
    EXPECT_TRUE(model.history().historyBrowsing().historyCatalogWasRequested);
    EXPECT_TRUE(model.history().historyBrowsing().isLoadingHistory);
    ASSERT_TRUE(waitUntil([&] { return loader.bases().size() == 1; }));
    // The second reader gets a handle as well, although the loader has been called just once.
    EXPECT_TRUE(test::owners(model).history().firstReaderCame());

    // Three requests come in while the first load is held. They are merged into one further load,
    // for the base asked for last.
    const TaskHandle first = test::owners(model).history().reloadAsked(QStringLiteral("/one"));
    (void)test::owners(model).history().reloadAsked(QStringLiteral("/two"));
    const TaskHandle third = test::owners(model).history().reloadAsked(QStringLiteral("/three"));
    loader.release();
    // One release ends the first load, and the follow-up announces itself by recording the second
    // base.
    ASSERT_TRUE(waitUntil([&] { return loader.bases().size() == 2; }));
    // The running load's result was dropped: nothing is shown yet.
    EXPECT_TRUE(model.history().historyItems().isEmpty());
    EXPECT_FALSE(model.history().historyBrowsing().hasFinishedInitialHistoryLoad);
    loader.release();
    waitFor(third);
    // The handle of an overtaken request finishes too, so whoever waits on it is not left hanging.
    EXPECT_TRUE(first.isFinished());

    // "/one" and "/two" never reach the loader.
    EXPECT_EQ(loader.bases(), QStringList({ base(), QStringLiteral("/three") }));
    ASSERT_EQ(model.history().historyItems().size(), 1);
    // Row 002 comes from the second call, so the list shows the follow-up load.
    EXPECT_EQ(model.history().historyItems().constFirst().directory, QStringLiteral("/sessions/002"));
    EXPECT_FALSE(model.history().historyBrowsing().isLoadingHistory);
    EXPECT_TRUE(model.history().historyBrowsing().hasFinishedInitialHistoryLoad);
    EXPECT_TRUE(model.history().waitForHistoryReadsToEnd(30s));
}

TEST_F(LongSessionHistoryBrowsing, AnInMemoryCatalogIsHandedOutAPageAtATime)
{
    // 45 rows make two full pages and a last one of 5.
    const QList<Item> all = items(45);
    const Catalog catalog { all, {}, {}, 0 };
    // The initial load brings an empty catalog and is over at once; the real catalog is then
    // handed in directly through `catalogRead`.
    auto model = makeScreen([](const QString&) { return Catalog {}; });

    test::owners(*model).history().catalogRead(catalog);
    EXPECT_EQ(model->history().historyItems(), rowsOf(all.mid(0, 20)));
    EXPECT_EQ(model->history().historyBrowsing().historyTotalCount, 45);
    EXPECT_TRUE(model->history().historyBrowsing().hasMoreHistoryItems);
    run(test::owners(*model).history().nextFullListPageAsked());
    EXPECT_EQ(model->history().historyItems(), rowsOf(all.mid(0, 40)));

    // Re-applied with 40 shown: the same 40 stay, nothing is published.
    const int version = model->history().historyBrowsing().historyPaginationVersion;
    int announced = 0;
    // Connected after the first two pages, so the count covers the reapplied catalog alone.
    QObject::connect(&model->screen(), &LongSessionViewModel::historyChanged, [&] { ++announced; });
    test::owners(*model).history().catalogRead(catalog);
    EXPECT_EQ(model->history().historyItems(), rowsOf(all.mid(0, 40)));
    EXPECT_EQ(model->history().historyBrowsing().historyPaginationVersion, version);
    EXPECT_EQ(announced, 0);

    run(test::owners(*model).history().nextFullListPageAsked());
    EXPECT_EQ(model->history().historyItems(), rowsOf(all));
    EXPECT_FALSE(model->history().historyBrowsing().hasMoreHistoryItems);
    EXPECT_FALSE(model->history().historyBrowsing().isLoadingMoreHistory);
    // Asking past the end changes nothing.
    run(test::owners(*model).history().nextFullListPageAsked());
    EXPECT_EQ(model->history().historyItems(), rowsOf(all));
}

TEST_F(LongSessionHistoryBrowsing, APageIsAnnouncedAsAppendedAndOnlyItsItemsAreCountedIn)
{
    // Seven hours apart, every third interrupted: pages end inside a day
    // and days mix complete and interrupted sessions.
    QList<Item> all;
    for (int i = 0; i < 45; ++i)
        all.push_back(item(i, utc(2026, 1, 2, 3).addSecs(-7 * 3600 * i), i % 3 != 1));
    auto model = makeScreen([](const QString&) { return Catalog {}; });
    std::vector<LongSessionHistoryItemsChange> changes;
    QObject::connect(&model->history(), &LongSessionHistoryScreen::historyItemsChanged,
        [&](const LongSessionHistoryItemsChange& change) { changes.push_back(change); });
    // Recounts the markers and the selected day from the loaded rows and compares them with what
    // the screen keeps page by page. A row counted twice, or one counted before it is loaded,
    // would show as a difference. `startedAt` is enough here because these rows have no
    // `lastRecordedAt`.
    const auto expectDaysOfTheLoadedItems = [&](const char* where) {
        SCOPED_TRACE(where);
        const Calendar calendar = model->calendar();
        QHash<QString, LongSessionViewModel::HistoryDayMarker> markers;
        QList<Row> ofDay;
        for (const Row& row : model->history().historyItems()) {
            auto& marker = markers[LongSessionHistoryScreen::historyDayKey(row.startedAt, calendar)];
            ++marker.count;
            marker.hasInterrupted = marker.hasInterrupted || !row.terminal;
            if (calendar.isSameDay(row.startedAt, model->history().historyBrowsing().selectedHistoryDate))
                ofDay.push_back(row);
        }
        EXPECT_EQ(model->history().historyBrowsing().historyDayMarkers, markers);
        EXPECT_EQ(model->history().historyBrowsing().historyItemsForSelectedDate, ofDay);
    };

    test::owners(*model).history().catalogRead(Catalog { all, {}, {}, 0 });
    ASSERT_EQ(changes.size(), 1u);
    // A first catalog replaces the list, even though that list was empty.
    EXPECT_TRUE(changes[0].replaced);
    expectDaysOfTheLoadedItems("the first page");

    run(test::owners(*model).history().nextFullListPageAsked());
    ASSERT_EQ(changes.size(), 2u);
    // The 20 is the number of rows shown before the page, where the appended ones begin.
    EXPECT_EQ(changes[1], (LongSessionHistoryItemsChange { 20, false }));
    EXPECT_EQ(model->history().historyItems(), rowsOf(all.mid(0, 40)));
    expectDaysOfTheLoadedItems("a page further");

    // The calendar moved to another day: a page gathers that day's items.
    test::owners(*model).history().monthShown(model->calendar().startOfDay(all[44].manifest.startedAt));
    run(test::owners(*model).history().nextFullListPageAsked());
    EXPECT_EQ(changes.back(), (LongSessionHistoryItemsChange { 40, false }));
    expectDaysOfTheLoadedItems("the last page, another day selected");
    // Guards against comparing two empty lists. Row 44 starts 308 hours before row 0, at 07:00 UTC
    // on 20 December, a day reached by no row before the last page, so its sessions must have been
    // gathered from that page.
    EXPECT_FALSE(model->history().historyBrowsing().historyItemsForSelectedDate.isEmpty());

    // Another list shown, and back: each is announced as replaced.
    test::owners(*model).history().folderChosen(QStringLiteral("Work"));
    EXPECT_TRUE(changes.back().replaced);
    // Counted after the folder switch, however many changes that announced; the way back must add
    // exactly one.
    const size_t announced = changes.size();
    test::owners(*model).history().folderChosen(std::nullopt);
    ASSERT_EQ(changes.size(), announced + 1);
    EXPECT_TRUE(changes.back().replaced);
}

TEST_F(LongSessionHistoryBrowsing, LoadMoreDoesNothingWhileTheCatalogLoads)
{
    // The loader is held for the whole check, so the catalog load counts as running when the page
    // is asked for.
    LatchedLoader loader;
    LongSessionViewModel::Environment screen = longSessionScreenEnvironment(*settings, clock, &environment);
    screen.historyCatalogLoader = [&loader](const QString& base) { return loader.load(base); };
    test::ProjectedLongSessionModel model(base(), std::move(screen));
    (void)test::owners(model).history().firstReaderCame();
    ASSERT_TRUE(waitUntil([&] { return loader.bases().size() == 1; }));
    // Handing in a catalog of 30 gives a list that does have more to show, so the running load is
    // the one reason left for the page to be refused.
    test::owners(model).history().catalogRead(Catalog { items(30), {}, {}, 0 });
    ASSERT_TRUE(model.history().historyBrowsing().hasMoreHistoryItems);

    run(test::owners(model).history().nextFullListPageAsked());
    EXPECT_EQ(model.history().historyItems().size(), 20);
    // The held worker has to be let go and waited for, or it would stay blocked in the loader when
    // the test ends.
    loader.release();
    waitFor(*model.history().historyCatalogLoadTask());
}

TEST_F(LongSessionHistoryBrowsing, ARefreshOfTheSameListKeepsThePagesLoadedFurtherDown)
{
    // Session 30 is the interrupted one. It lies on the second page (rows 20 to 39), so the list
    // of recoverable sessions is empty at first and gets its one entry through paging.
    writeSessions(45, { 30 });
    auto model = makeScreen();
    ASSERT_EQ(model->history().historyItems().size(), 20);
    EXPECT_EQ(model->history().historyBrowsing().historyTotalCount, 45);
    EXPECT_TRUE(model->history().historyBrowsing().recoverableSessionURLs.isEmpty());
    run(test::owners(*model).history().nextFullListPageAsked());
    run(test::owners(*model).history().nextFullListPageAsked());
    ASSERT_EQ(model->history().historyItems().size(), 45);
    EXPECT_FALSE(model->history().historyBrowsing().hasMoreHistoryItems);
    EXPECT_EQ(model->history().historyBrowsing().recoverableSessionURLs.size(), 1);
    const QList<Row> paged = model->history().historyItems();
    const int version = model->history().historyBrowsing().historyPaginationVersion;

    waitFor(test::owners(*model).history().reloadAsked());
    // The fresh first page, then the 25 loaded below it; paging stays where
    // it had reached.
    ASSERT_EQ(model->history().historyItems().size(), 45);
    // Rows 20 to 44 must survive the refresh, or a user who had scrolled down would lose the
    // place.
    EXPECT_EQ(model->history().historyItems().mid(20), paged.mid(20));
    // The offset stays at the end of the list as well, so a next page would not read those rows
    // again.
    EXPECT_EQ(model->history().historyBrowsing().historyNextDirectoryOffset, 45);
    EXPECT_EQ(model->history().historyBrowsing().historyPaginationVersion,
        version + 1); // recoverable list back to the first page's

    // A new session changes the list: it is replaced by the new first page.
    writeSessions(1);
    waitFor(test::owners(*model).history().reloadAsked());
    EXPECT_EQ(model->history().historyItems().size(), 20);
    EXPECT_EQ(model->history().historyBrowsing().historyTotalCount, 46);
    // With the old pages gone the offset falls back to 20, and paging starts again below the new
    // first page.
    EXPECT_EQ(model->history().historyBrowsing().historyNextDirectoryOffset, 20);
    EXPECT_TRUE(model->history().historyBrowsing().hasMoreHistoryItems);
}

TEST_F(LongSessionHistoryBrowsing, APageThatFinishesAfterTheListWasReplacedIsDropped)
{
    writeSessions(25);
    auto model = makeScreen();
    ASSERT_EQ(model->history().historyItems().size(), 20);
    // The task starts as it is created and suspends at its read, so the page is in flight although
    // nothing has waited for it yet.
    QCoro::Task<> page = test::owners(*model).history().nextFullListPageAsked();
    EXPECT_TRUE(model->history().historyBrowsing().isLoadingMoreHistory);
    const QList<Item> replacement = items(3);
    // No event loop runs between the request and this call, so the page's result can only arrive
    // after the list was replaced.
    test::owners(*model).history().catalogRead(Catalog { replacement, {}, {}, 0 });
    EXPECT_FALSE(model->history().historyBrowsing().isLoadingMoreHistory);
    run(std::move(page));
    // A page that was not dropped would add sessions 20 to 24 below the three replacement rows.
    EXPECT_EQ(model->history().historyItems(), rowsOf(replacement));
}

TEST_F(LongSessionHistoryBrowsing, APageAfterAnUnchangedReapplyIsAppendedWithoutRepeats)
{
    writeSessions(25);
    auto model = makeScreen();
    // The page is left in flight while a reload of the same 25 sessions runs. Unlike a replaced
    // list, an unchanged one still takes the page.
    QCoro::Task<> page = test::owners(*model).history().nextFullListPageAsked();
    waitFor(test::owners(*model).history().reloadAsked());
    run(std::move(page));
    ASSERT_EQ(model->history().historyItems().size(), 25);
    // The size alone would not show a session listed twice in place of another, so the ids are
    // counted as well.
    QSet<QUuid> ids;
    for (const Row& row : model->history().historyItems())
        ids.insert(row.id);
    EXPECT_EQ(ids.size(), 25);
}

TEST_F(LongSessionHistoryBrowsing, FolderTabsCountsAndPages)
{
    const QStringList directories = writeSessions(25);
    // Sessions 0 to 21 go to "Work" (22 of them), session 22 to "账单", and sessions 23 and 24 get
    // the marker for untracked ones.
    QHash<QString, QString> filed;
    for (int i = 0; i < directories.size(); ++i)
        filed.insert(directories.at(i),
            i < 22 ? QStringLiteral("Work")
                   : (i == 22 ? QStringLiteral("账单") : LongSessionRecordArchive::untrackedFolderMarker()));
    // A generated short-record name is put among the configured folders to show that it gets no
    // tab.
    const QString generated = ShortRecordArchive::generatedFolderNames().constFirst();
    auto model = makeScreen(
        {}, [filed](const QString& directory) { return filed.value(directory); },
        [generated] {
            return Result<QStringList>(
                QStringList { QStringLiteral("empty"), generated, QStringLiteral("Archive") });
        });

    // The tabs join the configured names with those the sessions are filed under. "empty" appears
    // without a session, "账单" without being configured, and the untracked marker is left out. Case
    // does not affect the order.
    EXPECT_EQ(model->history().historyBrowsing().historyFolderNames,
        QStringList({ QStringLiteral("Archive"), QStringLiteral("empty"), QStringLiteral("Work"),
            QStringLiteral("账单") }));
    const QHash<QString, int> counts = model->history().historyFolderCounts();
    EXPECT_EQ(counts.value(QStringLiteral("Work")), 22);
    EXPECT_EQ(counts.value(LongSessionRecordArchive::untrackedFolderMarker()), 2);
    // The lookup holds up against a trailing slash; a folder that is not in the history has no
    // name.
    EXPECT_EQ(
        model->history().historyFolderName(directories.at(22) + QStringLiteral("/")), QStringLiteral("账单"));
    EXPECT_EQ(model->history().historyFolderName(QStringLiteral("/elsewhere")), std::nullopt);

    test::owners(*model).history().folderChosen(QStringLiteral("Work"));
    ASSERT_TRUE(waitUntil([&] { return model->history().historyBrowsing().folderHistoryInitialLoadDone; }));
    // The folder has its own paging: 20 of its 22 sessions come first.
    EXPECT_EQ(model->history().browsingHistoryItems().size(), 20);
    EXPECT_TRUE(model->history().hasMoreBrowsingHistory());
    // `nextPageAsked` extends the list being browsed, here the folder's, whereas
    // `nextFullListPageAsked` is for the full list.
    run(test::owners(*model).history().nextPageAsked());
    EXPECT_EQ(model->history().historyBrowsing().folderHistoryItems.size(), 22);
    EXPECT_FALSE(model->history().historyBrowsing().hasMoreFolderHistory);

    // The same folder again does nothing; forced, it loads afresh.
    test::owners(*model).history().folderChosen(QStringLiteral("Work"));
    EXPECT_EQ(model->history().historyBrowsing().folderHistoryItems.size(), 22);
    test::owners(*model).history().folderReloadAsked(QStringLiteral("Work"));
    // The forced reload empties the list at once, before its new page has been read.
    EXPECT_TRUE(model->history().historyBrowsing().folderHistoryItems.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return model->history().historyBrowsing().folderHistoryInitialLoadDone; }));

    // A folder without sessions ends its load empty.
    test::owners(*model).history().folderChosen(QStringLiteral("empty"));
    // Known as soon as the folder is chosen, before its load has ended.
    EXPECT_FALSE(model->history().historyBrowsing().hasMoreFolderHistory);
    ASSERT_TRUE(waitUntil([&] { return model->history().historyBrowsing().folderHistoryInitialLoadDone; }));
    EXPECT_TRUE(model->history().historyBrowsing().folderHistoryItems.isEmpty());

    // A generated short-record folder shows the full list.
    test::owners(*model).history().folderChosen(generated);
    // The selection is dropped rather than kept on a folder with no tab.
    EXPECT_EQ(model->history().historyBrowsing().selectedHistoryFolder, std::nullopt);
    EXPECT_EQ(model->history().browsingHistoryItems(), model->history().historyItems());
}

TEST_F(LongSessionHistoryBrowsing, AFolderPageOvertakenByANewCatalogIsDropped)
{
    const QStringList directories = writeSessions(3);
    // Page reads wait on the gate once it is armed.
    std::promise<void> open;
    // Shared, because two page reads wait on the same gate at once.
    const std::shared_future<void> gate = open.get_future().share();
    // Atomic, because the callback below runs on the workers while the test's thread reads and
    // sets these.
    std::atomic<bool> armed = false;
    std::atomic<int> waiting = 0;
    // Called from within a page read. Unarmed it returns at once, which lets the first load
    // through; armed it counts the read and holds it.
    const HoldingRecordPresentation holding([&] {
        if (armed) {
            ++waiting;
            gate.wait();
        }
    });
    const Store::Environment held { clock, files, holding };
    // The held page keeps a worker while the catalog is built on another.
    QThreadPool& pool = *QThreadPool::globalInstance();
    const int workers = pool.maxThreadCount();
    // Two held pages take a worker each and the catalog load needs a third. On a machine with
    // fewer, the reads would wait for one another and the test would stall.
    pool.setMaxThreadCount(std::max(workers, 3));
    // The pool is shared by the whole process, so its size is put back however the test ends.
    const auto restore = qScopeGuard([&] { pool.setMaxThreadCount(workers); });
    // Built beforehand with the fixture's unheld environment, so handing out the catalog later
    // cannot get stuck at the gate.
    const Catalog catalog = LongSessionHistoryScreen::defaultHistoryCatalogLoader(environment)(base());
    LongSessionViewModel::Environment screen = longSessionScreenEnvironment(*settings, clock, &held);
    screen.historyCatalogLoader = [catalog](const QString&) { return catalog; };
    screen.historyFolderName = [](const QString&) { return QStringLiteral("Work"); };
    test::ProjectedLongSessionModel model(base(), std::move(screen));
    waitFor(*test::owners(model).history().firstReaderCame());

    armed = true;
    test::owners(model).history().folderChosen(QStringLiteral("Work"));
    // The first folder page is now stuck in its read, about to be overtaken.
    ASSERT_TRUE(waitUntil([&] { return waiting.load() == 1; }));
    // The new catalog's forced reselection starts a page of its own.
    waitFor(test::owners(model).history().reloadAsked());
    ASSERT_TRUE(waitUntil([&] { return waiting.load() == 2; }));
    // Opens the gate for both pages at once, so the outdated one may finish before or after the
    // new one.
    open.set_value();
    ASSERT_TRUE(waitUntil([&] { return model.history().historyBrowsing().folderHistoryInitialLoadDone; }));
    ASSERT_TRUE(model.history().waitForHistoryReadsToEnd(30s));
    // Runs the deliveries still queued, so a late outdated page would have had its effect before
    // the count: 6 rows instead of 3.
    QCoreApplication::processEvents();
    EXPECT_EQ(model.history().historyBrowsing().folderHistoryItems.size(), 3);
    EXPECT_EQ(model.history().historyBrowsing().folderHistoryOffset, 3);
}

TEST_F(LongSessionHistoryBrowsing, FolderNamesSortByTheInterfaceLanguage)
{
    const QStringList names { QStringLiteral("北京"), QStringLiteral("apple"), QStringLiteral("Zoo"),
        QStringLiteral("阿里") };
    // "北" (U+5317) has the lower code point and so precedes "阿" (U+963F) in English order, while
    // in pinyin "a" precedes "bei". In both languages "apple" comes before "Zoo", regardless of
    // case.
    const struct {
        AppLanguage language;
        QStringList expected;
    } cases[] = {
        { AppLanguage::en, { "apple", "Zoo", "北京", "阿里" } },
        // Pinyin order, the Han script first.
        { AppLanguage::zhCN, { "阿里", "北京", "apple", "Zoo" } },
    };
    for (const auto& c : cases) {
        // Set before the screen is made, because the names are sorted as part of its first load.
        settings->setAppLanguageRaw(toString(c.language));
        auto model = makeScreen(
            [](const QString&) { return Catalog {}; }, {}, [names] { return Result<QStringList>(names); });
        EXPECT_EQ(model->history().historyBrowsing().historyFolderNames, c.expected)
            << toString(c.language).toStdString();
    }
}

TEST_F(LongSessionHistoryBrowsing, TheCapturePreviewFilesByTheManifestsOwnFolderNames)
{
    // Two rows share "beta", one has "Alpha", and the last is left without a folder name.
    QList<Item> rows = items(4);
    rows[0].manifest.recordFolderName = QStringLiteral("beta");
    rows[1].manifest.recordFolderName = QStringLiteral("Alpha");
    rows[2].manifest.recordFolderName = QStringLiteral("beta");
    LongSessionViewModel::Environment screen = longSessionScreenEnvironment(*settings, clock, &environment);
    screen.historyCatalogLoader = [rows](const QString&) { return Catalog { rows, {}, {}, 0 }; };
    // Neither is asked in the preview.
    screen.historyFolderName = [](const QString&) { return QStringLiteral("Archive"); };
    screen.configuredFolderNames
        = [] { return Result<QStringList>(QStringList { QStringLiteral("Archive") }); };
    screen.isAppStoreCapturePreview = true;
    test::ProjectedLongSessionModel model(base(), std::move(screen));
    waitFor(*test::owners(model).history().firstReaderCame());

    // Plain code point order: capitals first.
    EXPECT_EQ(model.history().historyBrowsing().historyFolderNames,
        QStringList({ QStringLiteral("Alpha"), QStringLiteral("beta") }));
    // The row without a folder name is counted too, so the counts add up to the 4 rows.
    EXPECT_EQ(model.history().historyFolderCounts(),
        (QHash<QString, int> {
            { QStringLiteral("beta"), 2 }, { QStringLiteral("Alpha"), 1 }, { QString(), 1 } }));
    EXPECT_EQ(model.history().historyFolderName(rows[2].directory), QStringLiteral("beta"));
}

TEST_F(LongSessionHistoryBrowsing, DayKeysMarkersAndTheSelectedDay)
{
    // Taken by value, as the screen it comes from is gone at the end of the statement.
    const Calendar calendar = makeScreen([](const QString&) { return Catalog {}; })->calendar();
    EXPECT_EQ(
        LongSessionHistoryScreen::historyDayKey(utc(2024, 3, 7, 4), calendar), QStringLiteral("2024-03-07"));
    EXPECT_EQ(
        LongSessionHistoryScreen::historyDayKey(utc(2024, 4, 7, 4), calendar), QStringLiteral("2024-04-07"));

    // Shanghai time: 20:00 UTC on 6 March is already 7 March.
    const QList<Item> rows { item(1, utc(2024, 3, 7, 4)), item(2, utc(2024, 3, 6, 20), false),
        item(3, utc(2024, 3, 1, 2), true, utc(2024, 3, 7, 1)), item(4, utc(2024, 4, 7, 4)) };
    auto model = makeScreen([rows](const QString&) { return Catalog { rows, {}, {}, 0 }; });
    const auto markers = model->history().historyBrowsing().historyDayMarkers;
    // Three sessions fall on 7 March: the first, the interrupted one from 20:00 UTC the evening
    // before, and the one begun on 1 March but last recorded on the 7th. One interrupted session
    // is enough to mark the day.
    EXPECT_EQ(
        markers.value(QStringLiteral("2024-03-07")), (LongSessionViewModel::HistoryDayMarker { 3, true }));
    EXPECT_EQ(
        markers.value(QStringLiteral("2024-04-07")), (LongSessionViewModel::HistoryDayMarker { 1, false }));
    // The last recording decides the day, so the day on which that session started has no marker.
    EXPECT_FALSE(markers.contains(QStringLiteral("2024-03-01")));
    // Three rows mean that 7 March is selected, the day of the first row listed, although the last
    // row falls in April.
    EXPECT_EQ(model->history().historyBrowsing().historyItemsForSelectedDate.size(), 3);

    // The selected day follows the newest session until the user picks one.
    const QList<Item> newer = QList<Item> { item(5, utc(2024, 5, 1, 4)) } + rows;
    test::owners(*model).history().catalogRead(Catalog { newer, {}, {}, 0 });
    EXPECT_EQ(model->history().historyBrowsing().selectedHistoryDate,
        model->calendar().startOfDay(utc(2024, 5, 1, 4)));
    test::owners(*model).history().rowChosen(newer.constFirst());
    test::owners(*model).history().dayPicked(utc(2024, 4, 7, 10));
    // Picking a day lets go of the row chosen just before.
    EXPECT_EQ(model->history().selectedHistoryItem(), std::nullopt);
    EXPECT_EQ(model->history().historyBrowsing().historyItemsForSelectedDate, rowsOf({ rows.at(3) }));
    test::owners(*model).history().catalogRead(
        Catalog { QList<Item> { item(6, utc(2024, 6, 1, 4)) } + newer, {}, {}, 0 });
    // The June session now heads the list, yet the day the user picked stays.
    EXPECT_EQ(model->history().historyBrowsing().selectedHistoryDate,
        model->calendar().startOfDay(utc(2024, 4, 7, 10)));
}

TEST_F(LongSessionHistoryBrowsing, AListedRowHoldsWhatTheListShowsAndNothingOfTheTranscript)
{
    Item interrupted = item(1, utc(2024, 3, 7, 4), false);
    interrupted.manifest.segments = { segment(0, QStringLiteral("First words.")),
        segment(1, QStringLiteral("Lost words."), QStringLiteral("failed")),
        segment(2, QStringLiteral("Last words.")) };
    interrupted.manifest.recognitionGlossaryTerms = QStringList { QStringLiteral("Velmora") };
    interrupted.manifest.recognitionCorrectionRules = QList<UserLearnedCorrectionReviser::Rule> {};
    Item analysed = item(2, utc(2024, 3, 6, 4));
    analysed.manifest.segments = { segment(0, QStringLiteral("Said.")) };
    LongSessionInsightState insights;
    for (qint64 seq = 1; seq <= 3; ++seq) {
        LongSessionInsightItem card;
        card.seq = seq;
        card.point = QStringLiteral("Point %1").arg(seq);
        insights.items.append(card);
    }
    // The finished cards are a separate list, here the last two of the three, so the record holds
    // cards in both places.
    insights.finalItems = insights.items.mid(1);
    analysed.manifest.insights = insights;
    // A transcript whose head starts with a long run of white space.
    analysed.rawText = QString(300, u' ') + QStringLiteral("Said at last. ").repeated(200);
    Item brief = item(3, utc(2024, 3, 5, 4));
    brief.rawText = QStringLiteral("A short note.");

    auto model = makeScreen([](const QString&) { return Catalog {}; });
    test::owners(*model).history().catalogRead(Catalog { { interrupted, analysed, brief }, {}, {}, 0 });
    // A reference to the screen's own list, so it must not be used after another catalog has been
    // applied.
    const QList<Row>& listed = model->history().historyItems();
    ASSERT_EQ(listed.size(), 3);
    // However long the record, its row holds a few short texts: none of
    // its segments, cards or transcript beyond the first characters.
    for (const Row& row : listed) {
        // Adds up the row's texts. A segment or transcript carried along in one of them would push
        // the sum over the limit for the long record.
        const qsizetype held = row.directory.size() + row.rawHead.size() + row.preview.size()
            + row.displayTitle.value_or(QString()).size();
        EXPECT_LT(held, 400) << row.directory.toStdString();
    }

    // The failed segment keeps the record and its day marked as interrupted.
    EXPECT_FALSE(listed[0].isTranscriptionComplete);
    EXPECT_TRUE(model->history()
                    .historyBrowsing()
                    .historyDayMarkers.value(QStringLiteral("2024-03-07"))
                    .hasInterrupted);

    // The cards are known to be there; the head still shows text after its
    // white space.
    EXPECT_TRUE(listed[1].isTranscriptionComplete);
    EXPECT_TRUE(listed[1].hasInsights);
    EXPECT_FALSE(listed[0].hasInsights);
    EXPECT_LT(listed[1].rawHead.size(), 400);
    // The head is an exact start of the transcript with its white space kept. Since it is not
    // blank it must reach past the 300 spaces, and by the limit above it ends before 400
    // characters.
    EXPECT_TRUE(analysed.rawText.startsWith(listed[1].rawHead));
    EXPECT_FALSE(TextTrimming::isBlank(listed[1].rawHead));

    // A short record's row holds its whole head.
    EXPECT_EQ(listed[2], Row::listed(brief));
    // A transcript shorter than the head is taken over uncut.
    EXPECT_EQ(listed[2].rawHead, brief.rawText);
}

TEST_F(LongSessionHistoryBrowsing, BadgesOfTheHistoryCards)
{
    auto model = makeScreen([](const QString&) { return Catalog {}; });
    const QString active = QStringLiteral("/sessions/active");
    // A paused session still counts as recording. While draining, the mode decides: a file gets a
    // percentage, rounded to the nearest whole number with halves going up, so 3 of 7 (42.9) gives
    // 43 and 1 of 8 (12.5) gives 13. Without a total there is no percentage, which also avoids a
    // division by zero. After completion a badge is left only while insights are being generated.
    const struct {
        const char* name;
        LongSessionPhase phase;
        LongSessionMode mode;
        int done, total;
        bool generating;
        std::optional<Activity> expected;
    } cases[] = {
        { "recording", LongSessionPhase::recording, LongSessionMode::live, 0, 0, false,
            Activity::recording() },
        { "paused", LongSessionPhase::paused, LongSessionMode::live, 0, 0, false, Activity::recording() },
        { "draining live", LongSessionPhase::draining, LongSessionMode::live, 0, 0, false,
            Activity::finishingTranscription() },
        { "draining file", LongSessionPhase::draining, LongSessionMode::file, 3, 7, false,
            Activity::transcribing(43) },
        { "draining file, half", LongSessionPhase::draining, LongSessionMode::file, 1, 8, false,
            Activity::transcribing(13) },
        { "draining file, no total", LongSessionPhase::draining, LongSessionMode::file, 0, 0, false,
            Activity::transcribing(std::nullopt) },
        { "completed, generating", LongSessionPhase::completed, LongSessionMode::live, 0, 0, true,
            Activity::extracting() },
        { "completed", LongSessionPhase::completed, LongSessionMode::live, 0, 0, false, std::nullopt },
    };
    // Phase, mode and counts describe the session shown, so the model has to know which folder
    // that is before a badge can be matched to it.
    test::owners(*model).binding().sessionShownBound(active, std::nullopt);
    for (const auto& c : cases) {
        // One model serves the whole table, so phase, mode, counts and generation are set again
        // for each case.
        test::drivePhase(*model, c.phase);
        test::owners(*model).binding().modeSwitched(c.mode);
        test::owners(*model).fileImport().transcriptionCounted(c.done, c.total);
        // Both branches act: the run started for one case has to be ended for the next, which
        // expects no badge.
        if (c.generating)
            test::owners(*model).insights().finalRunStarted();
        else
            test::owners(*model).insights().finalRunTaskEnded();
        // The added "/." is another spelling of the same folder, so the paths cannot be compared
        // as plain strings.
        EXPECT_EQ(model->historyBackgroundActivity(active + QStringLiteral("/.")), c.expected) << c.name;
        // The state of the session shown must not rub off on another row.
        EXPECT_EQ(model->historyBackgroundActivity(QStringLiteral("/sessions/other")), std::nullopt)
            << c.name;
    }
    // A cloud job is registered under its folder and not through the session shown, so a session
    // that is not open gets a badge too.
    test::owners(*model).insights().cloudJobRegistered(QStringLiteral("/sessions/other"));
    EXPECT_EQ(model->historyBackgroundActivity(QStringLiteral("/sessions/other")), Activity::extracting());
}

} // namespace
} // namespace velmora::test
