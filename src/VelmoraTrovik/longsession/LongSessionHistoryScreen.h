#pragma once

#include "VelmoraTrovik/longsession/LongSessionHistoryBrowsingState.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace velmora {

class Calendar;
class TaskHandle;
class LongSessionSessionModel;
struct LongSessionHistorySlice;
struct LongSessionStoreEnvironment;

// The history browser's face of the long-session screen: the full list as
// loaded page by page, the catalog loads, the folders and their lists, the
// days and the row the bound session was opened from. It reads the
// history's slice, and the records of listed rows for the actions on them.
// Who writes the slice, who owns the face and how its changes are announced:
// see docs/architecture.md, "The session's state and its owners" and "The
// model, its screen and the phase".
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

    // Reads `history`, the slice of `screen`, which makes it.
    LongSessionHistoryScreen(const LongSessionSessionModel& screen, const LongSessionHistorySlice& history);
    ~LongSessionHistoryScreen() override;

    // The loader used without one in the environment: the store's session
    // directories of the base folder and their first page of 20.
    static HistoryCatalogLoader defaultHistoryCatalogLoader(const LongSessionStoreEnvironment& store);
    // "yyyy-MM-dd" of the date's year, month and day in `calendar`.
    static QString historyDayKey(const QDateTime& date, const Calendar& calendar);

    // The full history list as loaded so far, page by page.
    const QList<HistoryRow>& historyItems() const;
    // Where browsing stands: the loads, the pages, the folders and the days.
    const LongSessionHistoryBrowsingState& historyBrowsing() const;
    // The history row the bound session was opened from; none for a new one.
    const std::optional<HistoryItem>& selectedHistoryItem() const;

    // The number of sessions filed in each folder, the untracked marker's included.
    QHash<QString, int> historyFolderCounts() const;
    // The folder `sessionDirectory` is filed in; none when unknown.
    std::optional<QString> historyFolderName(const QString& sessionDirectory) const;
    // The selected folder's list when one is selected, else the full list.
    const QList<HistoryRow>& browsingHistoryItems() const;
    bool hasMoreBrowsingHistory() const;
    bool isLoadingBrowsingHistory() const;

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
    const LongSessionSessionModel& m_screen;
    const LongSessionHistorySlice& m_history;
};

} // namespace velmora
