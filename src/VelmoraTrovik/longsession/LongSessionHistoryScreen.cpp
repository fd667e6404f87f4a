// The history browser's state: catalog loads of the base folder, the paging
// of the full list and of one folder's list, the day markers and the
// selected day, the folder tabs and counts, and the badges of the cards.

#include "VelmoraTrovik/longsession/LongSessionHistoryScreen.h"

#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModelState.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"

#include "VelmoraBase/compare/Collator.h"
#include "VelmoraBase/core/AppLanguageLocale.h"
#include "VelmoraBase/concurrency/InFlightWork.h"
#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/concurrency/SpawnTask.h"
#include "VelmoraBase/concurrency/TaskHandle.h"
#include "VelmoraBase/dates/Calendar.h"
#include "VelmoraBase/text/CodePointOrder.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/records/short/ShortRecordArchive.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"

#include <QDir>
#include <QPointer>
#include <QSet>

#include <algorithm>

namespace velmora {

namespace {

constexpr qsizetype kHistoryPageSize = 20;

using ChangeBatch = LongSessionSessionModel::ChangeBatch;

QString cleanedPath(const QString& path)
{
    return QDir::cleanPath(path);
}

bool isGeneratedFolderName(const QString& name)
{
    return ShortRecordArchive::generatedFolderNames().contains(name);
}

// Past the transcript's first visible character, as much of its head as a
// list row keeps.
constexpr qsizetype kListedHeadCharacters = 64;

// The record an action on a listed row starts from, as the list read it:
// opening, moving or continuing a record reads what else it needs from the
// store. The segments go but the first one that is not acceptable (without
// its texts, for the day's marker), and so do the correction snapshots and
// the insight cards after the first of each list (a card only asks whether
// there are any); of the transcript's head only the start that shows
// whether there is any text. A row keeps less still (LongSessionHistoryRow).
void keepListedMembers(LongSessionTranscriptStore::HistoryItem& row)
{
    using Segment = LongSessionTranscriptStore::SegmentRecord;
    LongSessionTranscriptStore::Manifest& manifest = row.manifest;
    if (!manifest.segments.isEmpty()) {
        const auto unacceptable = std::find_if(manifest.segments.cbegin(), manifest.segments.cend(),
            [](const Segment& segment) { return !segment.isAcceptable(); });
        QList<Segment> kept;
        if (unacceptable != manifest.segments.cend()) {
            Segment marker = *unacceptable;
            marker.text.reset();
            marker.revisedText.reset();
            marker.revisionEdits.reset();
            kept.append(std::move(marker));
        }
        manifest.segments = std::move(kept);
    }
    manifest.recognitionGlossaryTerms.reset();
    manifest.recognitionCorrectionRules.reset();
    manifest.frozenContextualCorrection.reset();
    if (manifest.insights) {
        LongSessionInsightState& insights = *manifest.insights;
        if (insights.items.size() > 1)
            insights.items = insights.items.first(1);
        if (insights.finalItems && insights.finalItems->size() > 1)
            insights.finalItems = insights.finalItems->first(1);
    }
    if (row.rawText.size() > kListedHeadCharacters) {
        const auto visible = std::find_if(row.rawText.cbegin(), row.rawText.cend(),
            [](QChar unit) { return !TextTrimming::isWhitespaceOrNewline(unit.unicode()); });
        qsizetype end
            = std::min(row.rawText.size(), (visible - row.rawText.cbegin()) + kListedHeadCharacters);
        if (end < row.rawText.size() && row.rawText.at(end).isLowSurrogate())
            ++end;
        if (end < row.rawText.size())
            row.rawText = row.rawText.first(end);
    }
    row.cleanText.reset();
}

// A page of the store as the lists hold it.
struct ListedPage {
    QList<LongSessionHistoryRow> rows;
    QStringList recoverable;
    qsizetype nextDirectoryOffset = 0;
    bool hasMore = false;
};

ListedPage listedPage(LongSessionTranscriptStore::HistoryPage page)
{
    for (LongSessionTranscriptStore::HistoryItem& item : page.items)
        keepListedMembers(item);
    return ListedPage { LongSessionHistoryRow::listed(page.items), std::move(page.recoverable),
        page.nextDirectoryOffset, page.hasMore };
}

} // namespace

// What one catalog load produced on the worker.
struct LongSessionHistoryScreen::HistoryCatalogBuild {
    HistoryCatalog catalog;
    QHash<QString, QStringList> folderDirectories;
    QStringList folderNames;
};

LongSessionHistoryScreen::HistoryCatalogLoader LongSessionHistoryScreen::defaultHistoryCatalogLoader(
    const LongSessionTranscriptStore::Environment& store)
{
    return [&store](const QString& baseDirectory) {
        const QStringList directories
            = LongSessionTranscriptStore::historySessionDirectories(baseDirectory, store);
        LongSessionTranscriptStore::HistoryPage page
            = LongSessionTranscriptStore::historyPage(directories, 0, kHistoryPageSize, store, true);
        return HistoryCatalog { std::move(page.items), std::move(page.recoverable), directories,
            page.nextDirectoryOffset };
    };
}

QString LongSessionHistoryScreen::historyDayKey(const QDateTime& date, const Calendar& calendar)
{
    return calendar.dayKey(date);
}

struct LongSessionHistoryScreen::RunningLoads {
    std::optional<TaskHandle> catalog;
    std::optional<TaskHandle> folderHistory;
};

LongSessionHistoryScreen::LongSessionHistoryScreen(LongSessionSessionModel& screen)
    : m_screen(screen), m_loads(std::make_unique<RunningLoads>()), m_historyReads(InFlightWork::make())
{
    if (m_screen.m_state->environment.historyCatalogLoader)
        m_browsing.historyCatalogLoader = m_screen.m_state->environment.historyCatalogLoader;
    else if (m_screen.m_state->environment.store)
        m_browsing.historyCatalogLoader = defaultHistoryCatalogLoader(*m_screen.m_state->environment.store);
}

LongSessionHistoryScreen::~LongSessionHistoryScreen() = default;

std::optional<TaskHandle> LongSessionHistoryScreen::historyCatalogLoadTask() const
{
    if (m_loads->catalog && !m_loads->catalog->isFinished())
        return m_loads->catalog;
    return std::nullopt;
}

void LongSessionHistoryScreen::markChanged(Property property)
{
    m_screen.markChanged(property);
}

void LongSessionHistoryScreen::setSelectedHistoryItem(std::optional<HistoryItem> item)
{
    assign(m_selectedHistoryItem, std::move(item), Property::selectedHistoryItem);
}

void LongSessionHistoryScreen::ensureSelectedHistoryDate()
{
    // Today, taken when the history is first read: the calendar's data is
    // loaded only then.
    if (!m_browsing.selectedHistoryDate.isValid())
        m_browsing.selectedHistoryDate = m_screen.calendar().startOfToday();
}

std::optional<TaskHandle> LongSessionHistoryScreen::requestFirstHistoryCatalogLoad()
{
    if (!m_browsing.historyCatalogWasRequested)
        return requestHistoryCatalogLoad(m_screen.historyBaseDirectory());
    return historyCatalogLoadTask();
}

TaskHandle LongSessionHistoryScreen::requestHistoryCatalogLoad(const QString& baseDirectory)
{
    ensureSelectedHistoryDate();
    m_browsing.historyCatalogWasRequested = true;
    ++m_browsing.historyCatalogRequestVersion;
    m_browsing.pendingHistoryDirectory = baseDirectory;
    if (m_loads->catalog && !m_loads->catalog->isFinished())
        return *m_loads->catalog;

    if (!m_historyReads)
        m_historyReads = InFlightWork::make();
    assign(m_browsing.isLoadingHistory, true, Property::historyBrowsing);
    auto drain = [self = QPointer(this)](CancellationToken) -> QCoro::Task<> {
        if (!self)
            co_return;
        QCoro::Task<> drained = self->drainHistoryCatalogRequests();
        co_await std::move(drained);
    };
    m_loads->catalog = spawnTask(std::move(drain));
    return *m_loads->catalog;
}

QCoro::Task<> LongSessionHistoryScreen::drainHistoryCatalogRequests()
{
    const QPointer<LongSessionHistoryScreen> self(this);
    while (self && self->m_browsing.pendingHistoryDirectory) {
        const QString base = *std::exchange(self->m_browsing.pendingHistoryDirectory, std::nullopt);
        const int version = self->m_browsing.historyCatalogRequestVersion;
        // Counted before the work is queued, so a wait that starts before a
        // worker picks it up still sees it.
        auto build = [base, loader = self->m_browsing.historyCatalogLoader,
                         folderOf = self->m_screen.m_state->environment.historyFolderName,
                         configured = self->m_screen.m_state->environment.configuredFolderNames,
                         preview = self->m_screen.m_state->environment.isAppStoreCapturePreview,
                         running = InFlightWork::begin(self->m_historyReads)] {
            HistoryCatalogBuild built;
            if (loader)
                built.catalog = loader(base);
            if (preview) {
                for (const LongSessionTranscriptStore::HistoryItem& item : built.catalog.items)
                    built.folderDirectories[item.manifest.recordFolderName.value_or(QString())].push_back(
                        item.directory);
                for (auto it = built.folderDirectories.cbegin(); it != built.folderDirectories.cend(); ++it) {
                    if (!it.key().isEmpty())
                        built.folderNames.push_back(it.key());
                }
                std::sort(built.folderNames.begin(), built.folderNames.end(), CodePointOrder());
                return built;
            }
            QStringList directories = built.catalog.sessionDirectories;
            if (directories.isEmpty()) {
                for (const LongSessionTranscriptStore::HistoryItem& item : built.catalog.items)
                    directories.push_back(item.directory);
            }
            for (const QString& directory : directories) {
                const QString folder
                    = folderOf ? folderOf(directory) : LongSessionRecordArchive::untrackedFolderMarker();
                built.folderDirectories[folder].push_back(directory);
            }
            // The listing migrates legacy folders under the archive's lock,
            // so it waits here behind a running folder deletion.
            if (configured) {
                if (Result<QStringList> names = configured())
                    built.folderNames = std::move(*names);
            }
            return built;
        };
        HistoryCatalogBuild built = co_await runBlocking(std::move(build));
        if (!self)
            co_return;
        // A newer request is pending: its load replaces this one.
        if (self->m_browsing.historyCatalogRequestVersion != version)
            continue;
        self->publishHistoryCatalogBuild(std::move(built));
    }
    if (!self)
        co_return;
    ChangeBatch batch(self->m_screen);
    self->assign(self->m_browsing.isLoadingHistory, false, Property::historyBrowsing);
    self->assign(self->m_browsing.hasFinishedInitialHistoryLoad, true, Property::historyBrowsing);
    self->m_loads->catalog.reset();
}

void LongSessionHistoryScreen::publishHistoryCatalogBuild(HistoryCatalogBuild build)
{
    ChangeBatch batch(m_screen);
    applyHistoryCatalog(build.catalog);

    QHash<QString, QString> byDirectory;
    for (auto it = build.folderDirectories.cbegin(); it != build.folderDirectories.cend(); ++it) {
        for (const QString& directory : it.value())
            byDirectory.insert(cleanedPath(directory), it.key());
    }
    assign(
        m_browsing.historyFolderDirectories, std::move(build.folderDirectories), Property::historyBrowsing);
    m_browsing.folderNameBySessionDirectory = std::move(byDirectory);

    QSet<QString> seen;
    QStringList names;
    auto add = [&](const QString& name) {
        if (name.isEmpty() || name == LongSessionRecordArchive::untrackedFolderMarker()
            || isGeneratedFolderName(name) || seen.contains(name))
            return;
        seen.insert(name);
        names.push_back(name);
    };
    for (auto it = m_browsing.historyFolderDirectories.cbegin();
         it != m_browsing.historyFolderDirectories.cend(); ++it)
        add(it.key());
    for (const QString& name : build.folderNames)
        add(name);
    const Collator& order = Collator::standard(localeNameOf(m_screen.interfaceLanguage()));
    std::sort(
        names.begin(), names.end(), [&](const QString& a, const QString& b) { return order.lessThan(a, b); });
    assign(m_browsing.historyFolderNames, std::move(names), Property::historyBrowsing);

    const std::optional<QString> folder
        = m_browsing.selectedHistoryFolder && isGeneratedFolderName(*m_browsing.selectedHistoryFolder)
        ? std::nullopt
        : m_browsing.selectedHistoryFolder;
    selectHistoryFolder(folder, true);
}

void LongSessionHistoryScreen::applyHistoryCatalog(const HistoryCatalog& given)
{
    HistoryCatalog catalog = given;
    for (LongSessionTranscriptStore::HistoryItem& item : catalog.items)
        keepListedMembers(item);
    const QList<HistoryRow> rows = HistoryRow::listed(catalog.items);
    ChangeBatch batch(m_screen);
    ensureSelectedHistoryDate();
    if (!catalog.sessionDirectories.isEmpty()
        && catalog.sessionDirectories == m_browsing.historySessionDirectories) {
        // A refresh of the same list: the fresh first page replaces its old
        // version, pages loaded further down stay.
        QSet<QString> freshPaths;
        const qsizetype fresh
            = std::min<qsizetype>(catalog.nextDirectoryOffset, catalog.sessionDirectories.size());
        for (qsizetype i = 0; i < fresh; ++i)
            freshPaths.insert(cleanedPath(catalog.sessionDirectories.at(i)));
        QSet<QUuid> freshIds;
        for (const HistoryRow& item : rows)
            freshIds.insert(item.id);
        QList<HistoryRow> merged = rows;
        for (const HistoryRow& item : std::as_const(m_historyItems)) {
            if (!freshPaths.contains(cleanedPath(item.directory)) && !freshIds.contains(item.id))
                merged.push_back(item);
        }
        if (m_browsing.recoverableSessionURLs == catalog.recoverable && m_historyItems == merged)
            return;
        ++m_browsing.historyPaginationVersion;
        assign(m_browsing.isLoadingMoreHistory, false, Property::historyBrowsing);
        assign(m_browsing.recoverableSessionURLs, catalog.recoverable, Property::historyBrowsing);
        assign(m_browsing.historyTotalCount, static_cast<int>(catalog.sessionDirectories.size()),
            Property::historyBrowsing);
        replaceHistoryItems(std::move(merged));
        assign(m_browsing.hasMoreHistoryItems,
            m_browsing.historyNextDirectoryOffset < m_browsing.historySessionDirectories.size(),
            Property::historyBrowsing);
    } else if (!catalog.sessionDirectories.isEmpty()) {
        ++m_browsing.historyPaginationVersion;
        assign(m_browsing.isLoadingMoreHistory, false, Property::historyBrowsing);
        assign(m_browsing.recoverableSessionURLs, catalog.recoverable, Property::historyBrowsing);
        m_browsing.historySessionDirectories = catalog.sessionDirectories;
        m_browsing.historyNextDirectoryOffset = catalog.nextDirectoryOffset;
        assign(m_browsing.historyTotalCount, static_cast<int>(catalog.sessionDirectories.size()),
            Property::historyBrowsing);
        replaceHistoryItems(rows);
        m_browsing.preloadedHistoryItems.clear();
        assign(m_browsing.hasMoreHistoryItems,
            catalog.nextDirectoryOffset < catalog.sessionDirectories.size(), Property::historyBrowsing);
    } else {
        // Every item in memory: as many shown as now, at least a page; the
        // rest handed out a page at a time.
        const qsizetype visible = std::max<qsizetype>(kHistoryPageSize, m_historyItems.size());
        QList<HistoryRow> shown = rows.mid(0, visible);
        QList<HistoryRow> preloaded = rows.size() > visible ? rows.mid(visible) : QList<HistoryRow>();
        if (m_historyItems == shown && m_browsing.preloadedHistoryItems == preloaded
            && m_browsing.recoverableSessionURLs == catalog.recoverable)
            return;
        ++m_browsing.historyPaginationVersion;
        assign(m_browsing.isLoadingMoreHistory, false, Property::historyBrowsing);
        assign(m_browsing.recoverableSessionURLs, catalog.recoverable, Property::historyBrowsing);
        m_browsing.historySessionDirectories.clear();
        m_browsing.historyNextDirectoryOffset = 0;
        assign(
            m_browsing.historyTotalCount, static_cast<int>(catalog.items.size()), Property::historyBrowsing);
        replaceHistoryItems(std::move(shown));
        assign(m_browsing.hasMoreHistoryItems, !preloaded.isEmpty(), Property::historyBrowsing);
        m_browsing.preloadedHistoryItems = std::move(preloaded);
    }
    rebuildHistoryDayMarkers();
    if (!m_browsing.historyDateWasSelectedByUser && !m_historyItems.isEmpty()) {
        const QDateTime newest = historyItemDay(m_historyItems.constFirst());
        const Calendar days = m_screen.calendar();
        if (!days.isSameDay(newest, m_browsing.selectedHistoryDate))
            assign(m_browsing.selectedHistoryDate, days.startOfDay(newest), Property::historyBrowsing);
    }
    refreshHistoryItemsForSelectedDate();
}

QCoro::Task<> LongSessionHistoryScreen::loadMoreHistory()
{
    if (!m_browsing.hasMoreHistoryItems || m_browsing.isLoadingHistory || m_browsing.isLoadingMoreHistory)
        co_return;
    assign(m_browsing.isLoadingMoreHistory, true, Property::historyBrowsing);
    const int version = m_browsing.historyPaginationVersion;
    if (!m_browsing.preloadedHistoryItems.isEmpty()) {
        ChangeBatch batch(m_screen);
        const qsizetype taken
            = std::min<qsizetype>(kHistoryPageSize, m_browsing.preloadedHistoryItems.size());
        const QList<HistoryRow> page = m_browsing.preloadedHistoryItems.mid(0, taken);
        m_browsing.preloadedHistoryItems.remove(0, taken);
        appendHistoryItems(page);
        assign(m_browsing.hasMoreHistoryItems, !m_browsing.preloadedHistoryItems.isEmpty(),
            Property::historyBrowsing);
        assign(m_browsing.isLoadingMoreHistory, false, Property::historyBrowsing);
        co_return;
    }
    const QPointer<LongSessionHistoryScreen> self(this);
    const LongSessionTranscriptStore::Environment* store = m_screen.m_state->environment.store;
    auto read = [directories = m_browsing.historySessionDirectories,
                    offset = m_browsing.historyNextDirectoryOffset, store,
                    running = InFlightWork::begin(m_historyReads)] {
        if (!store)
            return ListedPage { {}, {}, offset, false };
        return listedPage(
            LongSessionTranscriptStore::historyPage(directories, offset, kHistoryPageSize, *store, true));
    };
    const ListedPage page = co_await runBlocking(std::move(read));
    // A catalog that replaced the list meanwhile already ended this load.
    if (!self || self->m_browsing.historyPaginationVersion != version)
        co_return;
    ChangeBatch batch(self->m_screen);
    self->m_browsing.historyNextDirectoryOffset = page.nextDirectoryOffset;
    self->appendHistoryItems(page.rows);
    self->mergeRecoverableSessionURLs(page.recoverable);
    self->assign(self->m_browsing.hasMoreHistoryItems, page.hasMore, Property::historyBrowsing);
    self->assign(self->m_browsing.isLoadingMoreHistory, false, Property::historyBrowsing);
}

QCoro::Task<> LongSessionHistoryScreen::loadMoreBrowsingHistory()
{
    if (m_browsing.selectedHistoryFolder) {
        const CancellationToken token
            = m_loads->folderHistory ? m_loads->folderHistory->token() : CancellationToken();
        QCoro::Task<> page = loadMoreFolderHistory(token);
        co_await std::move(page);
    } else {
        QCoro::Task<> page = loadMoreHistory();
        co_await std::move(page);
    }
}

void LongSessionHistoryScreen::appendHistoryItems(const QList<HistoryRow>& items)
{
    // A page grows the list in place: what is loaded is neither copied nor
    // walked again.
    const qsizetype from = m_historyItems.size();
    for (const HistoryRow& item : items) {
        if (!m_historyItemIDs.contains(item.id)) {
            m_historyItemIDs.insert(item.id);
            m_historyItems.push_back(item);
        }
    }
    if (m_historyItems.size() == from)
        return;
    ChangeBatch batch(m_screen);
    noteBrowsingItemsAppended(false, from);
    markChanged(Property::historyBrowsing);
    addHistoryDays(from);
}

void LongSessionHistoryScreen::replaceHistoryItems(QList<HistoryRow> items)
{
    if (m_historyItems == items)
        return;
    m_historyItems = std::move(items);
    m_historyItemIDs.clear();
    m_historyItemIDs.reserve(m_historyItems.size());
    for (const HistoryRow& item : std::as_const(m_historyItems))
        m_historyItemIDs.insert(item.id);
    noteBrowsingItemsReplaced(false);
    markChanged(Property::historyBrowsing);
}

void LongSessionHistoryScreen::noteBrowsingItemsAppended(bool folderList, qsizetype from)
{
    if (m_browsing.selectedHistoryFolder.has_value() == folderList)
        m_itemsChange.noteAppended(from);
}

void LongSessionHistoryScreen::noteBrowsingItemsReplaced(bool folderList)
{
    if (m_browsing.selectedHistoryFolder.has_value() == folderList)
        m_itemsChange.noteReplaced();
}

void LongSessionHistoryScreen::mergeRecoverableSessionURLs(const QStringList& directories)
{
    if (directories.isEmpty())
        return;
    QSet<QString> known;
    for (const QString& directory : m_browsing.recoverableSessionURLs)
        known.insert(cleanedPath(directory));
    QStringList merged = m_browsing.recoverableSessionURLs;
    for (const QString& directory : directories) {
        if (!known.contains(cleanedPath(directory)))
            merged.push_back(directory);
    }
    assign(m_browsing.recoverableSessionURLs, std::move(merged), Property::historyBrowsing);
}

void LongSessionHistoryScreen::selectHistoryFolder(const std::optional<QString>& requested, bool force)
{
    const std::optional<QString> name
        = requested && isGeneratedFolderName(*requested) ? std::nullopt : requested;
    if (!force && name == m_browsing.selectedHistoryFolder)
        return;
    if (m_loads->folderHistory)
        m_loads->folderHistory->cancel();
    m_loads->folderHistory.reset();
    ++m_browsing.folderHistoryVersion;

    ChangeBatch batch(m_screen);
    if (name != m_browsing.selectedHistoryFolder)
        m_itemsChange.noteReplaced();
    assign(m_browsing.selectedHistoryFolder, name, Property::historyBrowsing);
    if (!m_browsing.folderHistoryItems.isEmpty()) {
        m_browsing.folderHistoryItems.clear();
        noteBrowsingItemsReplaced(true);
        markChanged(Property::historyBrowsing);
    }
    m_browsing.folderHistoryOffset = 0;
    assign(m_browsing.folderHistoryInitialLoadDone, false, Property::historyBrowsing);
    assign(m_browsing.isLoadingFolderHistory, false, Property::historyBrowsing);
    if (!name) {
        assign(m_browsing.hasMoreFolderHistory, false, Property::historyBrowsing);
        return;
    }
    assign(m_browsing.hasMoreFolderHistory, !m_browsing.historyFolderDirectories.value(*name).isEmpty(),
        Property::historyBrowsing);
    auto load = [self = QPointer(this)](CancellationToken token) -> QCoro::Task<> {
        if (!self || token.isCancelled())
            co_return;
        QCoro::Task<> page = self->loadMoreFolderHistory(token);
        co_await std::move(page);
    };
    m_loads->folderHistory = spawnTask(std::move(load));
}

QCoro::Task<> LongSessionHistoryScreen::loadMoreFolderHistory(CancellationToken token)
{
    const QPointer<LongSessionHistoryScreen> self(this);
    if (!token.isCancelled() && m_browsing.selectedHistoryFolder && m_browsing.hasMoreFolderHistory
        && !m_browsing.isLoadingFolderHistory) {
        assign(m_browsing.isLoadingFolderHistory, true, Property::historyBrowsing);
        const int version = m_browsing.folderHistoryVersion;
        const LongSessionTranscriptStore::Environment* store = m_screen.m_state->environment.store;
        auto read
            = [directories = m_browsing.historyFolderDirectories.value(*m_browsing.selectedHistoryFolder),
                  offset = m_browsing.folderHistoryOffset, store,
                  running = InFlightWork::begin(m_historyReads)] {
                  if (!store)
                      return ListedPage { {}, {}, offset, false };
                  return listedPage(LongSessionTranscriptStore::historyPage(
                      directories, offset, kHistoryPageSize, *store, true));
              };
        const ListedPage page = co_await runBlocking(std::move(read));
        // A reselection overtook this page: its own load starts afresh.
        if (!self || self->m_browsing.folderHistoryVersion != version || token.isCancelled())
            co_return;
        ChangeBatch batch(self->m_screen);
        if (!page.rows.isEmpty()) {
            const qsizetype from = self->m_browsing.folderHistoryItems.size();
            self->m_browsing.folderHistoryItems.append(page.rows);
            self->noteBrowsingItemsAppended(true, from);
            self->markChanged(Property::historyBrowsing);
        }
        self->m_browsing.folderHistoryOffset = page.nextDirectoryOffset;
        self->assign(self->m_browsing.hasMoreFolderHistory, page.hasMore, Property::historyBrowsing);
        self->assign(self->m_browsing.isLoadingFolderHistory, false, Property::historyBrowsing);
        self->assign(self->m_browsing.folderHistoryInitialLoadDone, true, Property::historyBrowsing);
        co_return;
    }
    // An empty folder has finished loading.
    if (!token.isCancelled() && !m_browsing.isLoadingFolderHistory && m_browsing.folderHistoryOffset == 0)
        assign(m_browsing.folderHistoryInitialLoadDone, true, Property::historyBrowsing);
}

QCoro::Task<QList<LongSessionHistoryScreen::HistoryItem>> LongSessionHistoryScreen::readListedRecords(
    QList<HistoryRow> rows) const
{
    const LongSessionTranscriptStore::Environment* store = m_screen.m_state->environment.store;
    if (!store || rows.isEmpty())
        co_return {};
    auto read = [rows = std::move(rows), store, running = InFlightWork::begin(m_historyReads)] {
        QList<HistoryItem> records;
        for (const HistoryRow& row : rows) {
            QList<HistoryItem> read
                = LongSessionTranscriptStore::historyPage({ row.directory }, 0, 1, *store, true).items;
            if (read.isEmpty())
                continue;
            keepListedMembers(read.first());
            records.append(std::move(read.first()));
        }
        return records;
    };
    co_return co_await runBlocking(std::move(read));
}

void LongSessionHistoryScreen::withListedRecords(
    QList<HistoryRow> rows, QObject* context, std::function<void(QList<HistoryItem>)> then) const
{
    auto read = [self = QPointer(this), rows = std::move(rows), context = QPointer(context),
                    then = std::move(then)](CancellationToken) mutable -> QCoro::Task<> {
        if (!self)
            co_return;
        QCoro::Task<QList<HistoryItem>> reading = self->readListedRecords(std::move(rows));
        QList<HistoryItem> records = co_await std::move(reading);
        if (self && context)
            then(std::move(records));
    };
    (void)spawnTask(std::move(read));
}

bool LongSessionHistoryScreen::waitForHistoryReadsToEnd(std::chrono::milliseconds limit) const
{
    return !m_historyReads || m_historyReads->waitUntilNone(limit);
}

QHash<QString, int> LongSessionHistoryScreen::historyFolderCounts() const
{
    QHash<QString, int> counts;
    for (auto it = m_browsing.historyFolderDirectories.cbegin();
         it != m_browsing.historyFolderDirectories.cend(); ++it)
        counts.insert(it.key(), static_cast<int>(it.value().size()));
    return counts;
}

std::optional<QString> LongSessionHistoryScreen::historyFolderName(const QString& sessionDirectory) const
{
    const auto found = m_browsing.folderNameBySessionDirectory.constFind(cleanedPath(sessionDirectory));
    if (found == m_browsing.folderNameBySessionDirectory.cend())
        return std::nullopt;
    return *found;
}

QDateTime LongSessionHistoryScreen::historyItemDay(const HistoryRow& item) const
{
    return item.sortDate;
}

void LongSessionHistoryScreen::rebuildHistoryDayMarkers()
{
    const Calendar days = m_screen.calendar();
    QHash<QString, HistoryDayMarker> markers;
    markers.reserve(std::min<qsizetype>(m_historyItems.size(), 64));
    for (const HistoryRow& item : std::as_const(m_historyItems)) {
        HistoryDayMarker& marker = markers[historyDayKey(historyItemDay(item), days)];
        ++marker.count;
        marker.hasInterrupted = marker.hasInterrupted || !item.isTranscriptionComplete;
    }
    assign(m_browsing.historyDayMarkers, std::move(markers), Property::historyBrowsing);
}

void LongSessionHistoryScreen::addHistoryDays(qsizetype from)
{
    const Calendar days = m_screen.calendar();
    // The calendar moved to another day since the day's items were gathered.
    const bool sameDay = days.isSameDay(m_historyItemsForSelectedDateDay, m_browsing.selectedHistoryDate);
    bool markersChanged = false;
    bool dayChanged = false;
    for (qsizetype i = from; i < m_historyItems.size(); ++i) {
        const HistoryRow& item = m_historyItems.at(i);
        const QDateTime day = historyItemDay(item);
        HistoryDayMarker& marker = m_browsing.historyDayMarkers[historyDayKey(day, days)];
        ++marker.count;
        marker.hasInterrupted = marker.hasInterrupted || !item.isTranscriptionComplete;
        markersChanged = true;
        if (sameDay && days.isSameDay(day, m_browsing.selectedHistoryDate)) {
            m_browsing.historyItemsForSelectedDate.push_back(item);
            dayChanged = true;
        }
    }
    if (markersChanged || dayChanged)
        markChanged(Property::historyBrowsing);
    if (!sameDay)
        refreshHistoryItemsForSelectedDate();
}

void LongSessionHistoryScreen::refreshHistoryItemsForSelectedDate()
{
    const Calendar days = m_screen.calendar();
    QList<HistoryRow> ofDay;
    for (const HistoryRow& item : std::as_const(m_historyItems)) {
        if (days.isSameDay(historyItemDay(item), m_browsing.selectedHistoryDate))
            ofDay.push_back(item);
    }
    m_historyItemsForSelectedDateDay = m_browsing.selectedHistoryDate;
    assign(m_browsing.historyItemsForSelectedDate, std::move(ofDay), Property::historyBrowsing);
}

void LongSessionHistoryScreen::selectHistoryDate(const QDateTime& date)
{
    ChangeBatch batch(m_screen);
    m_browsing.historyDateWasSelectedByUser = true;
    setSelectedHistoryItem(std::nullopt);
    const Calendar days = m_screen.calendar();
    const QDateTime start = days.startOfDay(date);
    if (!days.isSameDay(start, m_browsing.selectedHistoryDate))
        assign(m_browsing.selectedHistoryDate, start, Property::historyBrowsing);
    refreshHistoryItemsForSelectedDate();
}

void LongSessionHistoryScreen::setSelectedHistoryDate(const QDateTime& date)
{
    assign(m_browsing.selectedHistoryDate, date, Property::historyBrowsing);
}

} // namespace velmora
