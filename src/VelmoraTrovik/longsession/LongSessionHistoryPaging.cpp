// The history browser's steps: catalog loads of the base folder, the paging
// of the full list and of one folder's list, the day markers and the
// selected day, the folder tabs and counts, and the row opened.

#include "VelmoraTrovik/longsession/LongSessionHistoryPaging.h"

#include "VelmoraBase/compare/Collator.h"
#include "VelmoraBase/concurrency/InFlightWork.h"
#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/concurrency/SpawnTask.h"
#include "VelmoraBase/concurrency/TaskHandle.h"
#include "VelmoraBase/core/AppLanguageLocale.h"
#include "VelmoraBase/dates/Calendar.h"
#include "VelmoraBase/text/CodePointOrder.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryListing.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryScreen.h"
#include "VelmoraTrovik/longsession/LongSessionHistorySlice.h"
#include "VelmoraTrovik/longsession/LongSessionViewEnvironment.h"
#include "VelmoraTrovik/records/short/ShortRecordArchive.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"

#include <QDir>
#include <QPointer>
#include <QSet>

#include <algorithm>
#include <utility>

namespace velmora {

namespace {

using Announcer = LongSessionSessionModel::Announcer;
using ChangeBatch = LongSessionSessionModel::ChangeBatch;
using HistoryCatalog = LongSessionHistoryCatalog;
using HistoryDayMarker = LongSessionHistoryDayMarker;
using HistoryRow = LongSessionHistoryRow;
using ListedPage = LongSessionHistoryListing::Page;
using Property = LongSessionScreenProperty;
using LongSessionHistoryListing::kPageSize;
using LongSessionHistoryListing::keepListedMembers;
using LongSessionHistoryListing::listedPage;

// Works on the text alone, without touching the disk: "/a/b/" and "/a//b" both become "/a/b".
// Paths are compared in this form, so two spellings of one directory count as the same.
QString cleanedPath(const QString& path)
{
    return QDir::cleanPath(path);
}

bool isGeneratedFolderName(const QString& name)
{
    return ShortRecordArchive::generatedFolderNames().contains(name);
}

// What one catalog load produced on the worker.
struct HistoryCatalogBuild {
    // With no directory list in it, the folders below are filled from the directories of its
    // items.
    HistoryCatalog catalog;
    QHash<QString, QStringList> folderDirectories;
    QStringList folderNames;
};

// The history's steps over its slice, made for each step: also after a
// load's wait, once the model that holds the slice is known to live still.
class Browser {
public:
    // Keeps references to both arguments, so it must not outlive them. The coroutines below hold
    // their own copy of the announcer and make a new Browser after a wait.
    Browser(LongSessionHistorySlice& slice, const Announcer& changes) : m_slice(slice), m_changes(changes) { }

    // A handle whose task has finished counts as no load.
    std::optional<TaskHandle> catalogLoadTask() const
    {
        if (m_slice.catalogLoad && !m_slice.catalogLoad->isFinished())
            return m_slice.catalogLoad;
        return std::nullopt;
    }
    TaskHandle requestCatalogLoad(const QString& baseDirectory);
    void publishCatalogBuild(HistoryCatalogBuild build);
    void applyCatalog(const HistoryCatalog& given);
    void appendHistoryItems(const QList<HistoryRow>& items);
    void mergeRecoverableSessionURLs(const QStringList& directories);
    void selectFolder(const std::optional<QString>& requested, bool force);
    void selectDate(const QDateTime& date);
    void setSelectedItem(std::optional<LongSessionHistoryItem> item)
    {
        m_changes.assign(m_slice.selectedHistoryItem, std::move(item), Property::selectedHistoryItem);
    }
    // The browser's list changed: noted for historyItemsChanged().
    void noteBrowsingItemsAppended(bool folderList, qsizetype from)
    {
        // Without a chosen folder the browser shows the full list, with one it shows the folder's.
        // A change is noted only if it hit the list on show; the hidden list grows or changes
        // without telling the rows' readers.
        if (m_slice.browsing.selectedHistoryFolder.has_value() == folderList)
            m_changes.historyRowsAppended(from);
    }
    void noteBrowsingItemsReplaced(bool folderList)
    {
        if (m_slice.browsing.selectedHistoryFolder.has_value() == folderList)
            m_changes.historyRowsReplaced();
    }
    // Announces the field under the one property shared by the browsing state. Fields written
    // directly, such as the offsets and versions, are not announced.
    template <class T, class U> void assign(T& field, U&& value)
    {
        m_changes.assign(field, std::forward<U>(value), Property::historyBrowsing);
    }
    void browsingChanged() { m_changes.changed(Property::historyBrowsing); }

    LongSessionHistorySlice& slice() { return m_slice; }
    const Announcer& changes() const { return m_changes; }
    const LongSessionSessionModel& model() const { return m_changes.model(); }

private:
    // The calendar's day is today until a catalog or the user picks another.
    void ensureSelectedDate();
    void replaceHistoryItems(QList<HistoryRow> items);
    void rebuildDayMarkers();
    // The markers and the selected day's items take the full list's items
    // from `from` on.
    void addDays(qsizetype from);
    void refreshItemsForSelectedDate();

    LongSessionHistorySlice& m_slice;
    const Announcer& m_changes;
};

// These three take the slice as a bare pointer, because it is held by the model. After each wait
// `model` has to be checked before `slice` is touched.
QCoro::Task<> drainCatalogRequests(
    QPointer<const LongSessionSessionModel> model, LongSessionHistorySlice* slice, Announcer changes);
QCoro::Task<> loadMoreFullList(
    QPointer<const LongSessionSessionModel> model, LongSessionHistorySlice* slice, Announcer changes);
QCoro::Task<> loadMoreFolderHistory(QPointer<const LongSessionSessionModel> model, LongSessionHistorySlice* slice,
    Announcer changes, CancellationToken token);

void Browser::ensureSelectedDate()
{
    // Today, taken when the history is first read: the calendar's data is
    // loaded only then.
    if (!m_slice.browsing.selectedHistoryDate.isValid())
        m_slice.browsing.selectedHistoryDate = model().calendar().startOfToday();
}

// At most one drain runs at a time. A request made during it just replaces the pending folder and
// raises the version, and its caller gets the running drain's handle. If B is asked for while A is
// read, the version goes from 1 to 2, A's result is dropped and the same drain reads B.
TaskHandle Browser::requestCatalogLoad(const QString& baseDirectory)
{
    LongSessionHistoryBrowsingState& browsing = m_slice.browsing;
    ensureSelectedDate();
    // Tells firstReaderCame that a load was already asked for, so a later reader does not start
    // another.
    browsing.historyCatalogWasRequested = true;
    ++browsing.historyCatalogRequestVersion;
    browsing.pendingHistoryDirectory = baseDirectory;
    if (m_slice.catalogLoad && !m_slice.catalogLoad->isFinished())
        return *m_slice.catalogLoad;

    // Made once and then shared by the catalog and page reads, which each count themselves in it
    // while they run.
    if (!m_slice.historyReads)
        m_slice.historyReads = InFlightWork::make();
    // Set before the task is spawned; loadMoreFullList refuses to start while it is true.
    assign(browsing.isLoadingHistory, true);
    auto drain = [model = QPointer(&model()), slice = &m_slice, changes = m_changes](
                     CancellationToken) -> QCoro::Task<> {
        if (!model)
            co_return;
        QCoro::Task<> drained = drainCatalogRequests(model, slice, changes);
        co_await std::move(drained);
    };
    m_slice.catalogLoad = spawnTask(std::move(drain));
    return *m_slice.catalogLoad;
}

QCoro::Task<> drainCatalogRequests(
    QPointer<const LongSessionSessionModel> model, LongSessionHistorySlice* slice, Announcer changes)
{
    while (model && slice->browsing.pendingHistoryDirectory) {
        // The slot is emptied before the wait, so whatever is in it afterwards was asked for
        // meanwhile. The loop ends once a round leaves it empty.
        const QString base = *std::exchange(slice->browsing.pendingHistoryDirectory, std::nullopt);
        // Remembered before the wait: a request that comes during the read raises the counter and
        // so marks this result as outdated.
        const int version = slice->browsing.historyCatalogRequestVersion;
        const LongSessionViewEnvironment& environment = model->environment();
        // Counted before the work is queued, so a wait that starts before a
        // worker picks it up still sees it.
        auto build = [base, loader = slice->browsing.historyCatalogLoader, folderOf = environment.historyFolderName,
                         configured = environment.configuredFolderNames,
                         preview = environment.isAppStoreCapturePreview,
                         running = InFlightWork::begin(slice->historyReads)] {
            HistoryCatalogBuild built;
            if (loader)
                built.catalog = loader(base);
            // The preview takes the folders from the manifests in the loaded items and skips the
            // folder lookups below. Items without a folder are gathered under the empty key, which
            // gives no name.
            if (preview) {
                for (const LongSessionTranscriptStore::HistoryItem& item : built.catalog.items)
                    built.folderDirectories[item.manifest.recordFolderName.value_or(QString())].push_back(
                        item.directory);
                for (auto it = built.folderDirectories.cbegin(); it != built.folderDirectories.cend(); ++it) {
                    if (!it.key().isEmpty())
                        built.folderNames.push_back(it.key());
                }
                // A hash has no fixed order, so the names are sorted to come out the same each
                // time.
                std::sort(built.folderNames.begin(), built.folderNames.end(), CodePointOrder());
                return built;
            }
            QStringList directories = built.catalog.sessionDirectories;
            // A catalog without a directory list holds its items in memory, so their directories
            // stand in for it.
            if (directories.isEmpty()) {
                for (const LongSessionTranscriptStore::HistoryItem& item : built.catalog.items)
                    directories.push_back(item.directory);
            }
            for (const QString& directory : directories) {
                // Without a lookup function every directory is filed under the untracked marker,
                // which publishCatalogBuild keeps out of the folder names.
                const QString folder
                    = folderOf ? folderOf(directory) : LongSessionRecordArchive::untrackedFolderMarker();
                built.folderDirectories[folder].push_back(directory);
            }
            // The listing migrates legacy folders under the archive's lock,
            // so it waits here behind a running folder deletion.
            if (configured) {
                // If the listing fails the names stay empty; the folders that hold sessions still
                // get their tabs, since publishCatalogBuild also adds them from the directories.
                if (Result<QStringList> names = configured())
                    built.folderNames = std::move(*names);
            }
            return built;
        };
        // The main thread is free during this wait, so the model may be gone or a newer request
        // made when it ends. Both are checked before the result is used.
        HistoryCatalogBuild built = co_await runBlocking(std::move(build));
        if (!model)
            co_return;
        // A newer request is pending: its load replaces this one.
        if (slice->browsing.historyCatalogRequestVersion != version)
            continue;
        Browser(*slice, changes).publishCatalogBuild(std::move(built));
    }
    if (!model)
        co_return;
    Browser browser(*slice, changes);
    // The loading flag falls and the first load counts as finished in one batch. This is also
    // reached when the last round found no items.
    const ChangeBatch batch = changes.batch();
    browser.assign(slice->browsing.isLoadingHistory, false);
    browser.assign(slice->browsing.hasFinishedInitialHistoryLoad, true);
    // Lets the handle go at the end of the drain, so the next request spawns a new one.
    slice->catalogLoad.reset();
}

// The order matters: the rows come first, then the folder maps and the names, and the folder is
// selected last because selectFolder reads the new directories to decide whether there is anything
// to load.
void Browser::publishCatalogBuild(HistoryCatalogBuild build)
{
    LongSessionHistoryBrowsingState& browsing = m_slice.browsing;
    const ChangeBatch batch = m_changes.batch();
    applyCatalog(build.catalog);

    // The folder map turned round, from directory to folder. Its keys are cleaned paths, so a
    // lookup has to clean its path the same way.
    QHash<QString, QString> byDirectory;
    for (auto it = build.folderDirectories.cbegin(); it != build.folderDirectories.cend(); ++it) {
        for (const QString& directory : it.value())
            byDirectory.insert(cleanedPath(directory), it.key());
    }
    assign(browsing.historyFolderDirectories, std::move(build.folderDirectories));
    browsing.folderNameBySessionDirectory = std::move(byDirectory);

    QSet<QString> seen;
    QStringList names;
    // Takes a name once and leaves out the empty one, the untracked marker and generated names. A
    // folder that is both configured and in use gets one tab.
    auto add = [&](const QString& name) {
        if (name.isEmpty() || name == LongSessionRecordArchive::untrackedFolderMarker()
            || isGeneratedFolderName(name) || seen.contains(name))
            return;
        seen.insert(name);
        names.push_back(name);
    };
    // Folders that hold sessions are added even if they are not configured; the configured ones
    // that follow bring in the empty folders.
    for (auto it = browsing.historyFolderDirectories.cbegin(); it != browsing.historyFolderDirectories.cend(); ++it)
        add(it.key());
    for (const QString& name : build.folderNames)
        add(name);
    // Sorted by the rules of the interface language, since these names are shown as tabs.
    const Collator& order = Collator::standard(localeNameOf(model().interfaceLanguage()));
    std::sort(
        names.begin(), names.end(), [&](const QString& a, const QString& b) { return order.lessThan(a, b); });
    assign(browsing.historyFolderNames, std::move(names));

    // A chosen folder whose name is a generated one has no tab, so the choice falls back to the
    // full list.
    const std::optional<QString> folder
        = browsing.selectedHistoryFolder && isGeneratedFolderName(*browsing.selectedHistoryFolder)
        ? std::nullopt
        : browsing.selectedHistoryFolder;
    // Forced, because the folder's directories may have changed while its name did not; an
    // unforced call would return at once and keep the old rows.
    selectFolder(folder, true);
}

// Tells three cases apart: the same directory list again, a different one, and a catalog held in
// memory. The first and the last return early when nothing differs, leaving the markers, the day
// and a running page load alone.
void Browser::applyCatalog(const HistoryCatalog& given)
{
    LongSessionHistoryBrowsingState& browsing = m_slice.browsing;
    HistoryCatalog catalog = given;
    // Trims a copy, so the caller's catalog keeps its full records.
    for (LongSessionTranscriptStore::HistoryItem& item : catalog.items)
        keepListedMembers(item);
    const QList<HistoryRow> rows = HistoryRow::listed(catalog.items);
    const ChangeBatch batch = m_changes.batch();
    ensureSelectedDate();
    if (!catalog.sessionDirectories.isEmpty() && catalog.sessionDirectories == browsing.historySessionDirectories) {
        // A refresh of the same list: the fresh first page replaces its old
        // version, pages loaded further down stay.
        QSet<QString> freshPaths;
        // The directories the fresh page has covered. With an offset of 20 out of 55, old rows
        // from the first 20 directories give way to the new ones, even where a directory brought
        // no row this time.
        const qsizetype fresh
            = std::min<qsizetype>(catalog.nextDirectoryOffset, catalog.sessionDirectories.size());
        for (qsizetype i = 0; i < fresh; ++i)
            freshPaths.insert(cleanedPath(catalog.sessionDirectories.at(i)));
        // Guards against one session listed twice when its directory is spelled or named
        // differently from before.
        QSet<QUuid> freshIds;
        for (const HistoryRow& item : rows)
            freshIds.insert(item.id);
        QList<HistoryRow> merged = rows;
        for (const HistoryRow& item : std::as_const(m_slice.historyItems)) {
            if (!freshPaths.contains(cleanedPath(item.directory)) && !freshIds.contains(item.id))
                merged.push_back(item);
        }
        if (browsing.recoverableSessionURLs == catalog.recoverable && m_slice.historyItems == merged)
            return;
        // Raising the version disowns a page still being read for the old list: loadMoreFullList
        // compares it after its wait and drops the page.
        ++browsing.historyPaginationVersion;
        // A disowned page returns without clearing this flag, so it is cleared here; otherwise no
        // further page could be loaded.
        assign(browsing.isLoadingMoreHistory, false);
        assign(browsing.recoverableSessionURLs, catalog.recoverable);
        assign(browsing.historyTotalCount, static_cast<int>(catalog.sessionDirectories.size()));
        replaceHistoryItems(std::move(merged));
        // The stored offset is left as it was, so paging goes on below the pages already loaded:
        // after 40 of 55 directories the next page still starts at 40.
        assign(browsing.hasMoreHistoryItems,
            browsing.historyNextDirectoryOffset < browsing.historySessionDirectories.size());
    } else if (!catalog.sessionDirectories.isEmpty()) {
        // Another directory list: the rows and the offset start again from the catalog's first
        // page, and pages loaded further down are given up.
        ++browsing.historyPaginationVersion;
        assign(browsing.isLoadingMoreHistory, false);
        assign(browsing.recoverableSessionURLs, catalog.recoverable);
        browsing.historySessionDirectories = catalog.sessionDirectories;
        browsing.historyNextDirectoryOffset = catalog.nextDirectoryOffset;
        assign(browsing.historyTotalCount, static_cast<int>(catalog.sessionDirectories.size()));
        replaceHistoryItems(rows);
        // loadMoreFullList serves preloaded rows before it reads the disk, so rows left from an
        // in-memory catalog would turn up in the new list.
        browsing.preloadedHistoryItems.clear();
        assign(browsing.hasMoreHistoryItems, catalog.nextDirectoryOffset < catalog.sessionDirectories.size());
    } else {
        // Every item in memory: as many shown as now, at least a page; the
        // rest handed out a page at a time.
        const qsizetype visible = std::max<qsizetype>(kPageSize, m_slice.historyItems.size());
        QList<HistoryRow> shown = rows.mid(0, visible);
        QList<HistoryRow> preloaded = rows.size() > visible ? rows.mid(visible) : QList<HistoryRow>();
        if (m_slice.historyItems == shown && browsing.preloadedHistoryItems == preloaded
            && browsing.recoverableSessionURLs == catalog.recoverable)
            return;
        ++browsing.historyPaginationVersion;
        assign(browsing.isLoadingMoreHistory, false);
        assign(browsing.recoverableSessionURLs, catalog.recoverable);
        // With no directories stored, a later catalog that has some is taken as a new list and not
        // as a refresh.
        browsing.historySessionDirectories.clear();
        browsing.historyNextDirectoryOffset = 0;
        assign(browsing.historyTotalCount, static_cast<int>(catalog.items.size()));
        replaceHistoryItems(std::move(shown));
        assign(browsing.hasMoreHistoryItems, !preloaded.isEmpty());
        browsing.preloadedHistoryItems = std::move(preloaded);
    }
    // The rows may have been replaced, so the markers are counted afresh rather than added to.
    rebuildDayMarkers();
    // The calendar follows the first row's day until the user picks one; after that a reload
    // leaves the day alone.
    if (!browsing.historyDateWasSelectedByUser && !m_slice.historyItems.isEmpty()) {
        const QDateTime newest = m_slice.historyItems.constFirst().sortDate;
        const Calendar days = model().calendar();
        if (!days.isSameDay(newest, browsing.selectedHistoryDate))
            assign(browsing.selectedHistoryDate, days.startOfDay(newest));
    }
    // Comes last, as it needs both the new rows and the day settled just above.
    refreshItemsForSelectedDate();
}

// Adds one page to the full list, from memory if rows wait there and otherwise from disk.
QCoro::Task<> loadMoreFullList(
    QPointer<const LongSessionSessionModel> model, LongSessionHistorySlice* slice, Announcer changes)
{
    LongSessionHistoryBrowsingState& browsing = slice->browsing;
    // Does nothing when the list is complete, a catalog is loading or a page is already under way,
    // so two calls in a row cannot fetch the same page.
    if (!browsing.hasMoreHistoryItems || browsing.isLoadingHistory || browsing.isLoadingMoreHistory)
        co_return;
    Browser(*slice, changes).assign(browsing.isLoadingMoreHistory, true);
    const int version = browsing.historyPaginationVersion;
    // Needs no wait, so no version check either. Of 27 waiting rows the first call takes 20 and
    // leaves 7; the next takes those 7 and clears the flag for more.
    if (!browsing.preloadedHistoryItems.isEmpty()) {
        Browser browser(*slice, changes);
        const ChangeBatch batch = changes.batch();
        const qsizetype taken = std::min<qsizetype>(kPageSize, browsing.preloadedHistoryItems.size());
        const QList<HistoryRow> page = browsing.preloadedHistoryItems.mid(0, taken);
        browsing.preloadedHistoryItems.remove(0, taken);
        browser.appendHistoryItems(page);
        browser.assign(browsing.hasMoreHistoryItems, !browsing.preloadedHistoryItems.isEmpty());
        browser.assign(browsing.isLoadingMoreHistory, false);
        co_return;
    }
    const LongSessionTranscriptStore::Environment* store = model->environment().store;
    // The directories and the offset are copied for the worker, so a catalog applied meanwhile
    // does not alter the read.
    auto read = [directories = browsing.historySessionDirectories, offset = browsing.historyNextDirectoryOffset,
                    store, running = InFlightWork::begin(slice->historyReads)] {
        // Without a store the page is empty and says that nothing follows, which ends the paging.
        if (!store)
            return ListedPage { {}, {}, offset, false };
        return listedPage(LongSessionTranscriptStore::historyPage(directories, offset, kPageSize, *store, true));
    };
    const ListedPage page = co_await runBlocking(std::move(read));
    // A catalog that replaced the list meanwhile already ended this load.
    if (!model || slice->browsing.historyPaginationVersion != version)
        co_return;
    Browser browser(*slice, changes);
    const ChangeBatch batch = changes.batch();
    // The offset counts directories and not rows, so it is taken from the page instead of being
    // worked out from the number of rows added.
    slice->browsing.historyNextDirectoryOffset = page.nextDirectoryOffset;
    browser.appendHistoryItems(page.rows);
    browser.mergeRecoverableSessionURLs(page.recoverable);
    browser.assign(slice->browsing.hasMoreHistoryItems, page.hasMore);
    browser.assign(slice->browsing.isLoadingMoreHistory, false);
}

void Browser::appendHistoryItems(const QList<HistoryRow>& items)
{
    // A page grows the list in place: what is loaded is neither copied nor
    // walked again.
    const qsizetype from = m_slice.historyItems.size();
    // A session that is already listed is skipped by its ID. If 1 of 20 rows is known, 19 are
    // added; if all are known, nothing is announced.
    for (const HistoryRow& item : items) {
        if (!m_slice.historyItemIDs.contains(item.id)) {
            m_slice.historyItemIDs.insert(item.id);
            m_slice.historyItems.push_back(item);
        }
    }
    if (m_slice.historyItems.size() == from)
        return;
    const ChangeBatch batch = m_changes.batch();
    noteBrowsingItemsAppended(false, from);
    browsingChanged();
    // `from` is the size before the page, so just the new rows are counted into the days.
    addDays(from);
}

// An equal list is left in place and announces nothing, which spares the views a full reread.
void Browser::replaceHistoryItems(QList<HistoryRow> items)
{
    if (m_slice.historyItems == items)
        return;
    m_slice.historyItems = std::move(items);
    // The ID set has to mirror the rows, because appendHistoryItems relies on it alone to spot
    // duplicates.
    m_slice.historyItemIDs.clear();
    m_slice.historyItemIDs.reserve(m_slice.historyItems.size());
    for (const HistoryRow& item : std::as_const(m_slice.historyItems))
        m_slice.historyItemIDs.insert(item.id);
    noteBrowsingItemsReplaced(false);
    browsingChanged();
}

// Adds after the known directories and keeps their order. Comparison uses the cleaned path, but
// the path is stored as it was given.
void Browser::mergeRecoverableSessionURLs(const QStringList& directories)
{
    if (directories.isEmpty())
        return;
    QSet<QString> known;
    for (const QString& directory : m_slice.browsing.recoverableSessionURLs)
        known.insert(cleanedPath(directory));
    QStringList merged = m_slice.browsing.recoverableSessionURLs;
    for (const QString& directory : directories) {
        if (!known.contains(cleanedPath(directory)))
            merged.push_back(directory);
    }
    assign(m_slice.browsing.recoverableSessionURLs, std::move(merged));
}

// Choosing the folder already chosen does nothing unless forced. Otherwise the folder list starts
// over: the old load is stopped, the rows are dropped and the first page is read in a task of its
// own.
void Browser::selectFolder(const std::optional<QString>& requested, bool force)
{
    LongSessionHistoryBrowsingState& browsing = m_slice.browsing;
    const std::optional<QString> name = requested && isGeneratedFolderName(*requested) ? std::nullopt : requested;
    if (!force && name == browsing.selectedHistoryFolder)
        return;
    // Cancelling stops a load that has not begun yet or that checks its token after the wait.
    if (m_slice.folderHistoryLoad)
        m_slice.folderHistoryLoad->cancel();
    m_slice.folderHistoryLoad.reset();
    // The version also catches a page read under another token, such as one asked for while no
    // load handle was kept.
    ++browsing.folderHistoryVersion;

    const ChangeBatch batch = m_changes.batch();
    // Going from one list to another replaces the visible rows even if neither list has changed.
    if (name != browsing.selectedHistoryFolder)
        m_changes.historyRowsReplaced();
    assign(browsing.selectedHistoryFolder, name);
    if (!browsing.folderHistoryItems.isEmpty()) {
        browsing.folderHistoryItems.clear();
        // Noted after the new choice is set, so it is judged by the list shown from now on.
        noteBrowsingItemsReplaced(true);
        browsingChanged();
    }
    // Set directly and not announced. The first page of the new choice starts at the first
    // directory.
    browsing.folderHistoryOffset = 0;
    assign(browsing.folderHistoryInitialLoadDone, false);
    assign(browsing.isLoadingFolderHistory, false);
    // The full list has kept its rows while a folder was shown, so going back to it needs no load.
    if (!name) {
        assign(browsing.hasMoreFolderHistory, false);
        return;
    }
    // Must be set before the load starts, which would otherwise refuse to read. For an empty or
    // unknown folder it is false, and the load then just marks the folder as finished.
    assign(browsing.hasMoreFolderHistory, !browsing.historyFolderDirectories.value(*name).isEmpty());
    auto load = [model = QPointer(&model()), slice = &m_slice, changes = m_changes](
                    CancellationToken token) -> QCoro::Task<> {
        if (!model || token.isCancelled())
            co_return;
        QCoro::Task<> page = loadMoreFolderHistory(model, slice, changes, token);
        co_await std::move(page);
    };
    m_slice.folderHistoryLoad = spawnTask(std::move(load));
}

// Adds one page to the chosen folder's list; also used by selectFolder for the first page. The
// token and the folder version are both checked again after the read, since either may have
// changed during the wait.
QCoro::Task<> loadMoreFolderHistory(QPointer<const LongSessionSessionModel> model, LongSessionHistorySlice* slice,
    Announcer changes, CancellationToken token)
{
    LongSessionHistoryBrowsingState& browsing = slice->browsing;
    // The choice is tested before it is dereferenced below, and the loading flag keeps two reads
    // from starting at the same offset.
    if (!token.isCancelled() && browsing.selectedHistoryFolder && browsing.hasMoreFolderHistory
        && !browsing.isLoadingFolderHistory) {
        Browser(*slice, changes).assign(browsing.isLoadingFolderHistory, true);
        const int version = browsing.folderHistoryVersion;
        const LongSessionTranscriptStore::Environment* store = model->environment().store;
        auto read = [directories = browsing.historyFolderDirectories.value(*browsing.selectedHistoryFolder),
                        offset = browsing.folderHistoryOffset, store,
                        running = InFlightWork::begin(slice->historyReads)] {
            if (!store)
                return ListedPage { {}, {}, offset, false };
            return listedPage(
                LongSessionTranscriptStore::historyPage(directories, offset, kPageSize, *store, true));
        };
        const ListedPage page = co_await runBlocking(std::move(read));
        // A reselection overtook this page: its own load starts afresh.
        if (!model || slice->browsing.folderHistoryVersion != version || token.isCancelled())
            co_return;
        Browser browser(*slice, changes);
        const ChangeBatch batch = changes.batch();
        // An empty page announces no rows, but the offset and the flags below still move on.
        if (!page.rows.isEmpty()) {
            const qsizetype from = slice->browsing.folderHistoryItems.size();
            slice->browsing.folderHistoryItems.append(page.rows);
            browser.noteBrowsingItemsAppended(true, from);
            browser.browsingChanged();
        }
        slice->browsing.folderHistoryOffset = page.nextDirectoryOffset;
        browser.assign(slice->browsing.hasMoreFolderHistory, page.hasMore);
        browser.assign(slice->browsing.isLoadingFolderHistory, false);
        browser.assign(slice->browsing.folderHistoryInitialLoadDone, true);
        co_return;
    }
    // An empty folder has finished loading.
    if (!token.isCancelled() && !browsing.isLoadingFolderHistory && browsing.folderHistoryOffset == 0)
        Browser(*slice, changes).assign(browsing.folderHistoryInitialLoadDone, true);
}

// Counts over the whole full list, whichever folder is shown. Three sessions on one day, one of
// them not completely transcribed, give a count of 3 and the interrupted flag.
void Browser::rebuildDayMarkers()
{
    const Calendar days = model().calendar();
    QHash<QString, HistoryDayMarker> markers;
    // There cannot be more days than rows; 64 merely limits the space set aside, and the hash
    // grows beyond it if needed.
    markers.reserve(std::min<qsizetype>(m_slice.historyItems.size(), 64));
    for (const HistoryRow& item : std::as_const(m_slice.historyItems)) {
        HistoryDayMarker& marker = markers[LongSessionHistoryScreen::historyDayKey(item.sortDate, days)];
        ++marker.count;
        marker.hasInterrupted = marker.hasInterrupted || !item.isTranscriptionComplete;
    }
    assign(m_slice.browsing.historyDayMarkers, std::move(markers));
}

// The cheap counterpart of rebuildDayMarkers and refreshItemsForSelectedDate for a grown list. It
// changes the markers in place, so each row must be passed through it once; a second pass would
// count it twice.
void Browser::addDays(qsizetype from)
{
    LongSessionHistoryBrowsingState& browsing = m_slice.browsing;
    const Calendar days = model().calendar();
    // The calendar moved to another day since the day's items were gathered.
    const bool sameDay = days.isSameDay(m_slice.historyItemsForSelectedDateDay, browsing.selectedHistoryDate);
    bool markersChanged = false;
    bool dayChanged = false;
    for (qsizetype i = from; i < m_slice.historyItems.size(); ++i) {
        const HistoryRow& item = m_slice.historyItems.at(i);
        const QDateTime day = item.sortDate;
        // A day without a marker gets one here with a count of 0, which the next line raises.
        HistoryDayMarker& marker = browsing.historyDayMarkers[LongSessionHistoryScreen::historyDayKey(day, days)];
        ++marker.count;
        marker.hasInterrupted = marker.hasInterrupted || !item.isTranscriptionComplete;
        markersChanged = true;
        // Rows are added directly only if the gathered list belongs to the selected day.
        if (sameDay && days.isSameDay(day, browsing.selectedHistoryDate)) {
            browsing.historyItemsForSelectedDate.push_back(item);
            dayChanged = true;
        }
    }
    if (markersChanged || dayChanged)
        browsingChanged();
    // monthShown can move the date without gathering its rows. The list then still belongs to the
    // former day and is rebuilt whole.
    if (!sameDay)
        refreshItemsForSelectedDate();
}

// Walks the whole full list for the selected day, in the list's order. Sessions on pages not
// loaded yet are missing until addDays brings them in.
void Browser::refreshItemsForSelectedDate()
{
    const Calendar days = model().calendar();
    QList<HistoryRow> ofDay;
    for (const HistoryRow& item : std::as_const(m_slice.historyItems)) {
        if (days.isSameDay(item.sortDate, m_slice.browsing.selectedHistoryDate))
            ofDay.push_back(item);
    }
    // Records which day the list was gathered for, so addDays can tell whether it may simply add
    // to it.
    m_slice.historyItemsForSelectedDateDay = m_slice.browsing.selectedHistoryDate;
    assign(m_slice.browsing.historyItemsForSelectedDate, std::move(ofDay));
}

// The user's choice: from here on applyCatalog no longer moves the day to that of the first row.
// The opened row is let go as well.
void Browser::selectDate(const QDateTime& date)
{
    const ChangeBatch batch = m_changes.batch();
    m_slice.browsing.historyDateWasSelectedByUser = true;
    setSelectedItem(std::nullopt);
    const Calendar days = model().calendar();
    const QDateTime start = days.startOfDay(date);
    // A second pick within the same day leaves the stored date as it is. The rows are gathered all
    // the same, because monthShown may have set this date without doing so.
    if (!days.isSameDay(start, m_slice.browsing.selectedHistoryDate))
        assign(m_slice.browsing.selectedHistoryDate, start);
    refreshItemsForSelectedDate();
}

} // namespace

// The key is not read; it merely limits construction to code that can supply one. The slice is
// held by reference and has to outlive this object.
LongSessionHistoryPaging::LongSessionHistoryPaging(
    const LongSessionOwnerKey&, LongSessionHistorySlice& slice, Announcer changes)
    : m_slice(slice), m_changes(changes)
{
}

TaskHandle LongSessionHistoryPaging::reloadAsked()
{
    return reloadAsked(m_changes.model().historyBaseDirectory());
}

// Returns the handle of a drain that may have been running already; it ends after the latest
// requested folder has been read.
TaskHandle LongSessionHistoryPaging::reloadAsked(const QString& baseDirectory)
{
    return Browser(m_slice, m_changes).requestCatalogLoad(baseDirectory);
}

// The first reader starts the load. Later ones get the running load to wait for, or nothing once
// it has ended.
std::optional<TaskHandle> LongSessionHistoryPaging::firstReaderCame()
{
    Browser browser(m_slice, m_changes);
    if (!m_slice.browsing.historyCatalogWasRequested)
        return browser.requestCatalogLoad(m_changes.model().historyBaseDirectory());
    return browser.catalogLoadTask();
}

// Applies a catalog that was read elsewhere. The folder maps, the tabs and the chosen folder stay
// as they are; publishCatalogBuild is the way that renews them.
void LongSessionHistoryPaging::catalogRead(const LongSessionHistoryCatalog& catalog)
{
    Browser(m_slice, m_changes).applyCatalog(catalog);
}

QCoro::Task<> LongSessionHistoryPaging::nextPageAsked()
{
    // Pages the list on show. A folder page borrows the token of the folder's first load, so
    // choosing another folder cancels it too.
    if (m_slice.browsing.selectedHistoryFolder) {
        const CancellationToken token
            = m_slice.folderHistoryLoad ? m_slice.folderHistoryLoad->token() : CancellationToken();
        return loadMoreFolderHistory(QPointer(&m_changes.model()), &m_slice, m_changes, token);
    }
    return nextFullListPageAsked();
}

// Pages the full list even while a folder is shown; the new rows then reach the markers and the
// days but are not noted as visible ones.
QCoro::Task<> LongSessionHistoryPaging::nextFullListPageAsked()
{
    return loadMoreFullList(QPointer(&m_changes.model()), &m_slice, m_changes);
}

void LongSessionHistoryPaging::folderChosen(const std::optional<QString>& name)
{
    Browser(m_slice, m_changes).selectFolder(name, false);
}

// Unlike folderChosen, starts over even if the folder is already the chosen one.
void LongSessionHistoryPaging::folderReloadAsked(const std::optional<QString>& name)
{
    Browser(m_slice, m_changes).selectFolder(name, true);
}

void LongSessionHistoryPaging::dayPicked(const QDateTime& date)
{
    Browser(m_slice, m_changes).selectDate(date);
}

// Moves the date alone: the day's rows are not gathered and the date does not count as picked by
// the user, so a later catalog may move it again.
void LongSessionHistoryPaging::monthShown(const QDateTime& date)
{
    m_changes.assign(m_slice.browsing.selectedHistoryDate, date, LongSessionScreenProperty::historyBrowsing);
}

void LongSessionHistoryPaging::rowChosen(std::optional<HistoryItem> item)
{
    Browser(m_slice, m_changes).setSelectedItem(std::move(item));
}

// Makes a record the selected one with the same step as rowChosen, but cannot clear the selection;
// openedRecordLeft does that.
void LongSessionHistoryPaging::recordBound(const HistoryItem& item)
{
    Browser(m_slice, m_changes).setSelectedItem(item);
}

void LongSessionHistoryPaging::openedRecordLeft()
{
    Browser(m_slice, m_changes).setSelectedItem(std::nullopt);
}

} // namespace velmora
