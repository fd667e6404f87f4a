// What the history browser shows: the lists, the folders and the days as
// the history's owner left them, the loads that run, and the records of
// listed rows read for an action on them.

#include "VelmoraTrovik/longsession/LongSessionHistoryScreen.h"

#include "VelmoraBase/concurrency/InFlightWork.h"
#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/concurrency/SpawnTask.h"
#include "VelmoraBase/concurrency/TaskHandle.h"
#include "VelmoraBase/dates/Calendar.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryListing.h"
#include "VelmoraTrovik/longsession/LongSessionHistorySlice.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionViewEnvironment.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include <QDir>
#include <QPointer>

namespace velmora {

// The loader keeps a reference to `store`, so the environment must outlive every copy of the
// loader. It lists all the session directories but reads only the first page of them; the full
// list and the next offset go back with the page, so that reading can go on from there.
LongSessionHistoryScreen::HistoryCatalogLoader LongSessionHistoryScreen::defaultHistoryCatalogLoader(
    const LongSessionTranscriptStore::Environment& store)
{
    return [&store](const QString& baseDirectory) {
        const QStringList directories
            = LongSessionTranscriptStore::historySessionDirectories(baseDirectory, store);
        LongSessionTranscriptStore::HistoryPage page = LongSessionTranscriptStore::historyPage(
            directories, 0, LongSessionHistoryListing::kPageSize, store, true);
        return HistoryCatalog { std::move(page.items), std::move(page.recoverable), directories,
            page.nextDirectoryOffset };
    };
}

QString LongSessionHistoryScreen::historyDayKey(const QDateTime& date, const Calendar& calendar)
{
    return calendar.dayKey(date);
}

LongSessionHistoryScreen::LongSessionHistoryScreen(
    const LongSessionSessionModel& screen, const LongSessionHistorySlice& history)
    : m_screen(screen), m_history(history)
{
}

LongSessionHistoryScreen::~LongSessionHistoryScreen() = default;

const QList<LongSessionHistoryRow>& LongSessionHistoryScreen::historyItems() const
{
    return m_history.historyItems;
}

const LongSessionHistoryBrowsingState& LongSessionHistoryScreen::historyBrowsing() const
{
    return m_history.browsing;
}

const std::optional<LongSessionHistoryItem>& LongSessionHistoryScreen::selectedHistoryItem() const
{
    return m_history.selectedHistoryItem;
}

// The choice of a folder decides, not whether its list has rows: a chosen folder that is empty or
// still loading gives its own empty list, not the full one. hasMoreBrowsingHistory and
// isLoadingBrowsingHistory make the same test, and the three must keep agreeing, or the flags
// would describe another list than the one shown.
const QList<LongSessionHistoryRow>& LongSessionHistoryScreen::browsingHistoryItems() const
{
    return m_history.browsing.selectedHistoryFolder ? m_history.browsing.folderHistoryItems : m_history.historyItems;
}

bool LongSessionHistoryScreen::hasMoreBrowsingHistory() const
{
    return m_history.browsing.selectedHistoryFolder ? m_history.browsing.hasMoreFolderHistory
                                                    : m_history.browsing.hasMoreHistoryItems;
}

bool LongSessionHistoryScreen::isLoadingBrowsingHistory() const
{
    return m_history.browsing.selectedHistoryFolder ? m_history.browsing.isLoadingFolderHistory
                                                    : m_history.browsing.isLoadingMoreHistory;
}

// A finished load may still be held in the slice; it is answered as none, so a caller gets a
// handle only while there is something to wait for.
std::optional<TaskHandle> LongSessionHistoryScreen::historyCatalogLoadTask() const
{
    if (m_history.catalogLoad && !m_history.catalogLoad->isFinished())
        return m_history.catalogLoad;
    return std::nullopt;
}

// The records come back in the order of the rows, but a row whose directory yields nothing is
// skipped: five rows with one unreadable give four records. Match them by id, not by position.
// Without a store or rows the answer is empty and no worker is used.
QCoro::Task<QList<LongSessionHistoryScreen::HistoryItem>> LongSessionHistoryScreen::readListedRecords(
    QList<HistoryRow> rows) const
{
    const LongSessionTranscriptStore::Environment* store = m_screen.environment().store;
    if (!store || rows.isEmpty())
        co_return {};
    // The read is counted as running before it is handed to the worker, so
    // waitForHistoryReadsToEnd also sees one that has not begun yet. The work holds its own rows
    // and the store pointer but not this object; the store environment has to stay alive until it
    // ends.
    auto read = [rows = std::move(rows), store, running = InFlightWork::begin(m_history.historyReads)] {
        QList<HistoryItem> records;
        for (const HistoryRow& row : rows) {
            // One directory, from offset 0 and with a limit of 1, makes a page of at most one
            // record.
            QList<HistoryItem> read
                = LongSessionTranscriptStore::historyPage({ row.directory }, 0, 1, *store, true).items;
            if (read.isEmpty())
                continue;
            LongSessionHistoryListing::keepListedMembers(read.first());
            records.append(std::move(read.first()));
        }
        return records;
    };
    co_return co_await runBlocking(std::move(read));
}

// `then` runs only if both this object and `context` are still alive when the read ends; otherwise
// the records are dropped without a word. A null `context` therefore means that it never runs. It
// may also be given an empty list, when no record could be read.
void LongSessionHistoryScreen::withListedRecords(
    QList<HistoryRow> rows, QObject* context, std::function<void(QList<HistoryItem>)> then) const
{
    auto read = [self = QPointer(this), rows = std::move(rows), context = QPointer(context),
                    then = std::move(then)](CancellationToken) mutable -> QCoro::Task<> {
        if (!self)
            co_return;
        QCoro::Task<QList<HistoryItem>> reading = self->readListedRecords(std::move(rows));
        QList<HistoryItem> records = co_await std::move(reading);
        // Tested again because either object can go away during the wait. For the same reason
        // readListedRecords touches no member after its own wait.
        if (self && context)
            then(std::move(records));
    };
    (void)spawnTask(std::move(read));
}

// With no counter in the slice there is nothing to wait for, and the answer is true at once.
// Otherwise the calling thread blocks, for `limit` at the longest.
bool LongSessionHistoryScreen::waitForHistoryReadsToEnd(std::chrono::milliseconds limit) const
{
    return !m_history.historyReads || m_history.historyReads->waitUntilNone(limit);
}

// Counted from the folders' directories, not from the rows loaded so far: a folder of 45 sessions
// shows 45 even when just its first page has been read.
QHash<QString, int> LongSessionHistoryScreen::historyFolderCounts() const
{
    QHash<QString, int> counts;
    const QHash<QString, QStringList>& directories = m_history.browsing.historyFolderDirectories;
    for (auto it = directories.cbegin(); it != directories.cend(); ++it)
        counts.insert(it.key(), static_cast<int>(it.value().size()));
    return counts;
}

std::optional<QString> LongSessionHistoryScreen::historyFolderName(const QString& sessionDirectory) const
{
    const QHash<QString, QString>& folders = m_history.browsing.folderNameBySessionDirectory;
    // The map is searched by cleaned path, so "/a//b/" finds the entry for "/a/b". Its keys must
    // be cleaned the same way, or the lookup misses and the session appears to have no folder.
    const auto found = folders.constFind(QDir::cleanPath(sessionDirectory));
    if (found == folders.cend())
        return std::nullopt;
    return *found;
}

} // namespace velmora
