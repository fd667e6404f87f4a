#pragma once

#include "VelmoraTrovik/longsession/LongSessionHistoryBrowsingState.h"
#include "VelmoraTrovik/longsession/LongSessionScreenProperty.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class Calendar;
class CancellationToken;
class InFlightWork;
class TaskHandle;
class LongSessionSessionModel;
struct LongSessionStoreEnvironment;

// The history browser's face of the long-session screen: the full list as
// loaded page by page, the catalog loads, the folders and their lists, the
// days and the row the bound session was opened from. Its one writer,
// LongSessionHistoryPaging, writes it through the session model, which owns
// it; views read it through LongSessionViewModel::history().
// Its changes are announced with the model's: a
// ChangeBatch of the screen holds them back too, and its notifiers fire
// before the screen's historyChanged().
//
// Thread rule: main thread only.
class LongSessionHistoryScreen : public QObject {
    Q_OBJECT

public:
    using HistoryItem = LongSessionHistoryItem;
    using HistoryRow = LongSessionHistoryRow;
    using HistoryCatalog = LongSessionHistoryCatalog;
    using HistoryCatalogLoader = LongSessionHistoryCatalogLoader;
    using HistoryDayMarker = LongSessionHistoryDayMarker;

    // Takes the catalog loader of the screen's environment.
    explicit LongSessionHistoryScreen(LongSessionSessionModel& screen);
    ~LongSessionHistoryScreen() override;

    // The loader used without one in the environment: the store's session
    // directories of the base folder and their first page of 20.
    static HistoryCatalogLoader defaultHistoryCatalogLoader(const LongSessionStoreEnvironment& store);
    // "yyyy-MM-dd" of the date's year, month and day in `calendar`.
    static QString historyDayKey(const QDateTime& date, const Calendar& calendar);

    // The full history list as loaded so far, page by page.
    const QList<HistoryRow>& historyItems() const { return m_historyItems; }
    // Where browsing stands: the loads, the pages, the folders and the days.
    const LongSessionHistoryBrowsingState& historyBrowsing() const { return m_browsing; }
    // The history row the bound session was opened from; none for a new one.
    const std::optional<HistoryItem>& selectedHistoryItem() const { return m_selectedHistoryItem; }

    // The number of sessions filed in each folder, the untracked marker's included.
    QHash<QString, int> historyFolderCounts() const;
    // The folder `sessionDirectory` is filed in; none when unknown.
    std::optional<QString> historyFolderName(const QString& sessionDirectory) const;
    // The selected folder's list when one is selected, else the full list.
    const QList<HistoryRow>& browsingHistoryItems() const
    {
        return m_browsing.selectedHistoryFolder ? m_browsing.folderHistoryItems : m_historyItems;
    }
    bool hasMoreBrowsingHistory() const
    {
        return m_browsing.selectedHistoryFolder ? m_browsing.hasMoreFolderHistory
                                                : m_browsing.hasMoreHistoryItems;
    }
    bool isLoadingBrowsingHistory() const
    {
        return m_browsing.selectedHistoryFolder ? m_browsing.isLoadingFolderHistory
                                                : m_browsing.isLoadingMoreHistory;
    }

    // The records of listed rows as the list read them from the store, on
    // a worker: what an action on them starts from. A record no longer in
    // the store is left out.
    QCoro::Task<QList<HistoryItem>> readListedRecords(QList<HistoryRow> rows) const;
    // Reads them so and hands them to `then` on the main thread, unless
    // `context` (what `then` works with) or this screen went meanwhile.
    void withListedRecords(
        QList<HistoryRow> rows, QObject* context, std::function<void(QList<HistoryItem>)> then) const;

    // Blocks until no history catalog read runs on a worker, at most
    // `limit`; false when one still runs. The reads use the store
    // environment they were given, which must outlive them.
    bool waitForHistoryReadsToEnd(std::chrono::milliseconds limit) const;
    // The history catalog load in progress, if any.
    std::optional<TaskHandle> historyCatalogLoadTask() const;

Q_SIGNALS:
    // The whole LongSessionHistoryBrowsingState and the full list historyItems().
    void historyBrowsingChanged();
    void selectedHistoryItemChanged();
    // Fires just before the screen's historyChanged() when the list the
    // browser shows changed, saying how.
    void historyItemsChanged(const LongSessionHistoryItemsChange& change);

private:
    // ---- The writes: only LongSessionHistoryPaging's, through the session model ----
    friend class LongSessionSessionModel;
    using Property = LongSessionScreenProperty;

    void setSelectedHistoryItem(std::optional<HistoryItem> item);
    // Queues a catalog load of `baseDirectory` (callers pass the screen's
    // historyBaseDirectory()). One drain task serves every request: a
    // request while a load runs replaces the pending one, and the running
    // load's result is dropped. The handle ends once the drain has nothing
    // pending.
    TaskHandle requestHistoryCatalogLoad(const QString& baseDirectory);
    // The first reader of the history (the window being shown) asks for the
    // catalog: it is loaded then, not when the screen state is made, so an
    // idle application never reads the records or orders folder names
    // (whose collation data alone is megabytes). A load of the base folder
    // unless one was requested already; the handle of the load running, if any.
    std::optional<TaskHandle> requestFirstHistoryCatalogLoad();
    // Shows the in-memory or loaded `catalog` as the full list; what a
    // catalog load publishes.
    void applyHistoryCatalog(const HistoryCatalog& catalog);
    // The next page of the full list: 20 more of the preloaded items, or a
    // page read on a worker. Nothing while a catalog loads, a page loads or
    // nothing more exists.
    QCoro::Task<> loadMoreHistory();
    // The next page of what the browser shows: the selected folder's list or
    // the full list.
    QCoro::Task<> loadMoreBrowsingHistory();
    // Shows one folder's list, or the full list for none (and for a
    // generated short-record folder). The same selection again does nothing
    // unless `force`.
    void selectHistoryFolder(const std::optional<QString>& name, bool force = false);
    // The user picked a day: from now on catalog loads leave the selected
    // day alone; the opened history row is cleared.
    void selectHistoryDate(const QDateTime& date);
    // Moves the calendar's day, as the month buttons do: not a choice of
    // the user's, the opened row and the day's rows stay.
    void setSelectedHistoryDate(const QDateTime& date);

    struct HistoryCatalogBuild;
    template <class T, class U> void assign(T& field, U&& value, Property property)
    {
        if (field == value)
            return;
        field = std::forward<U>(value);
        markChanged(property);
    }
    void markChanged(Property property);
    // What the browser's list did since the last announcement.
    LongSessionHistoryItemsChange takeItemsChange() { return std::exchange(m_itemsChange, {}); }
    // The calendar's day is today until a catalog or the user picks another.
    void ensureSelectedHistoryDate();
    QCoro::Task<> drainHistoryCatalogRequests();
    void publishHistoryCatalogBuild(HistoryCatalogBuild build);
    QCoro::Task<> loadMoreFolderHistory(CancellationToken token);
    void appendHistoryItems(const QList<HistoryRow>& items);
    void replaceHistoryItems(QList<HistoryRow> items);
    // The browser's list changed: noted for historyItemsChanged().
    void noteBrowsingItemsAppended(bool folderList, qsizetype from);
    void noteBrowsingItemsReplaced(bool folderList);
    void mergeRecoverableSessionURLs(const QStringList& directories);
    void rebuildHistoryDayMarkers();
    // The markers and the selected day's items take the full list's items
    // from `from` on.
    void addHistoryDays(qsizetype from);
    void refreshHistoryItemsForSelectedDate();
    QDateTime historyItemDay(const HistoryRow& item) const;

    LongSessionSessionModel& m_screen;
    LongSessionHistoryBrowsingState m_browsing;
    LongSessionHistoryItemsChange m_itemsChange;
    QList<HistoryRow> m_historyItems;
    // The ids of m_historyItems, so a page is added without a walk of the list.
    QSet<QUuid> m_historyItemIDs;
    // The day historyItemsForSelectedDate was gathered for.
    QDateTime m_historyItemsForSelectedDateDay;
    // The catalog drain and the selected folder's page load, when running.
    struct RunningLoads;
    const std::unique_ptr<RunningLoads> m_loads;
    std::shared_ptr<InFlightWork> m_historyReads;
    std::optional<HistoryItem> m_selectedHistoryItem;
};

} // namespace velmora
