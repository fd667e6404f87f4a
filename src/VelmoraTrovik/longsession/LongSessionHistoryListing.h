#pragma once

#include "VelmoraTrovik/longsession/LongSessionHistoryRow.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"

#include <QList>
#include <QStringList>

namespace velmora::LongSessionHistoryListing {

// The rows of a page, read or handed out from memory.
constexpr qsizetype kPageSize = 20;

// The record an action on a listed row starts from, as the list read it:
// opening, moving or continuing a record reads what else it needs from the
// store. The segments go but the first one that is not acceptable (without
// its texts, for the day's marker), and so do the correction snapshots and
// the insight cards after the first of each list (a card only asks whether
// there are any); of the transcript's head only the start that shows
// whether there is any text. A row keeps less still (LongSessionHistoryRow).
void keepListedMembers(LongSessionHistoryItem& row);

// A page of the store as the lists hold it.
struct Page {
    QList<LongSessionHistoryRow> rows;
    QStringList recoverable;
    qsizetype nextDirectoryOffset = 0;
    bool hasMore = false;
};

Page listedPage(LongSessionStoreHistoryPage page);

} // namespace velmora::LongSessionHistoryListing
