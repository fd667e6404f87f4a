#pragma once

#include "VelmoraTrovik/longsession/LongSessionHistoryBrowsingState.h"

#include <QCoro/QCoroTask>

#include <QDateTime>
#include <QString>

#include <optional>

namespace velmora {

class LongSessionSessionModel;
class TaskHandle;

// The one writer of the history browser's items of the session model: the
// full list as loaded page by page, the catalog loads, the chosen folder and
// its list, the days of the calendar and the row the bound session was
// opened from. The roads tell it what happened to the records on disk and
// to the session on screen, the window's requests what the user asked; the
// readers keep the model's history() face.
//
// Thread rule: main thread only.
class LongSessionHistoryPaging {
public:
    using HistoryItem = LongSessionHistoryItem;

    explicit LongSessionHistoryPaging(LongSessionSessionModel& sessionModel) : m_model(sessionModel) { }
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
    // folder's catalog is read unless one was asked for already; the
    // handle of the read running, if any.
    std::optional<TaskHandle> firstReaderCame();
    // A catalog was read, or built in memory: it is shown as the full list.
    void catalogRead(const LongSessionHistoryCatalog& catalog);

    // ---- Pages ----
    // The browser's next page was asked for: the chosen folder's, or the
    // full list's.
    QCoro::Task<> nextPageAsked();
    // The full list's next page was asked for: 20 more of the items in
    // memory, or a page read on a worker.
    QCoro::Task<> nextFullListPageAsked();

    // ---- What the user chose ----
    // A folder was chosen (none: the full list); the same one again
    // changes nothing.
    void folderChosen(const std::optional<QString>& name);
    // The folder's list is to be read again, also when it is the one shown
    // (the folders changed).
    void folderReloadAsked(const std::optional<QString>& name);
    // The user picked a day: catalog reads leave it alone from now on, and
    // no row stays opened.
    void dayPicked(const QDateTime& date);
    // The calendar moved to `date` (the month buttons): the opened row and
    // the day's rows stay.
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
    LongSessionSessionModel& m_model;
};

} // namespace velmora
