#pragma once

#include "VelmoraTrovik/longsession/LongSessionHistoryBrowsingState.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"

#include <QCoro/QCoroTask>

#include <QDateTime>
#include <QString>

#include <optional>

namespace velmora {

class LongSessionOwnerKey;
class TaskHandle;
struct LongSessionHistorySlice;

// The history browser's owner: it writes its slice of the session's state
// (LongSessionHistorySlice), the full list as loaded page by page, the
// catalog loads, the chosen folder and its list, the days of the calendar
// and the row the bound session was opened from. Each happening it is told
// (what happened to the records on disk and to the session on screen, what
// the user asked) is the step it takes: a catalog read on a worker, a page, a
// folder's list, a day. The loads it starts go on after it, while the model
// that holds its slice lives. Who tells it and who reads the slice: see
// docs/architecture.md, "The session's state and its owners".
//
// Thread rule: main thread only.
class LongSessionHistoryPaging {
public:
    using HistoryItem = LongSessionHistoryItem;
    using Announcer = LongSessionSessionModel::Announcer;

    // Writes `slice` and announces through `changes`; built by the holder of
    // the owners' key alone.
    LongSessionHistoryPaging(const LongSessionOwnerKey& key, LongSessionHistorySlice& slice, Announcer changes);
    LongSessionHistoryPaging(const LongSessionHistoryPaging&) = delete;
    LongSessionHistoryPaging& operator=(const LongSessionHistoryPaging&) = delete;

    // ---- The catalog ----
    // The records of the history's base folder changed, or may have: its
    // catalog is read again. One read runs at a time: an ask while one runs
    // replaces the ask still waiting, and the running read's result is
    // dropped. The handle ends once nothing waits any more.
    TaskHandle reloadAsked();
    // The same for the catalog of `baseDirectory`.
    TaskHandle reloadAsked(const QString& baseDirectory);
    // The history's first reader came (the window is shown): the base
    // folder's catalog is read unless one was asked for already (an idle
    // application never reads the records or orders folder names, whose
    // collation data alone is megabytes); the handle of the read running, if
    // any.
    std::optional<TaskHandle> firstReaderCame();
    // A catalog was read, or built in memory: it is shown as the full list.
    void catalogRead(const LongSessionHistoryCatalog& catalog);

    // ---- Pages ----
    // The browser's next page was asked for: the chosen folder's, or the
    // full list's.
    QCoro::Task<> nextPageAsked();
    // The full list's next page was asked for: 20 more of the items in
    // memory, or a page read on a worker. Nothing while a catalog loads, a
    // page loads or nothing more exists.
    QCoro::Task<> nextFullListPageAsked();

    // ---- What the user chose ----
    // A folder was chosen (none, or a generated short-record folder: the
    // full list); the same one again changes nothing. Its first page is read.
    void folderChosen(const std::optional<QString>& name);
    // The folder's list is to be read again, also when it is the one shown
    // (the folders changed).
    void folderReloadAsked(const std::optional<QString>& name);
    // The user picked a day: catalog reads leave it alone from now on, and
    // no row stays opened.
    void dayPicked(const QDateTime& date);
    // The calendar moved to `date` (the month buttons): not a choice of the
    // user's, the opened row and the day's rows stay.
    void monthShown(const QDateTime& date);
    // A row of the list was chosen; none clears the choice.
    void rowChosen(std::optional<HistoryItem> item);

    // ---- The session on screen ----
    // A stored record was bound to the screen: its row is the opened one.
    void recordBound(const HistoryItem& item);
    // The session on screen is no longer the opened row's (it was deleted,
    // discarded, or a new note took its place): no row is opened.
    void openedRecordLeft();

private:
    LongSessionHistorySlice& m_slice;
    Announcer m_changes;
};

} // namespace velmora
