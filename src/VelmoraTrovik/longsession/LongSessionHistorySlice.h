#pragma once

#include "VelmoraBase/concurrency/TaskHandle.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryBrowsingState.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QUuid>

#include <memory>
#include <optional>

namespace velmora {

class InFlightWork;

// The history browser's slice of the session's state, which
// LongSessionHistoryPaging writes: the full list as loaded page by page,
// where browsing stands (loads, pages, folders, days), the row the bound
// session was opened from and the loads that run.
// Plain fields. The rule of the slices: see docs/architecture.md, "The
// session's state and its owners".
struct LongSessionHistorySlice {
    LongSessionHistoryBrowsingState browsing;
    QList<LongSessionHistoryRow> historyItems;
    // The ids of historyItems, so a page is added without a walk of the list.
    QSet<QUuid> historyItemIDs;
    // The day historyItemsForSelectedDate was gathered for.
    QDateTime historyItemsForSelectedDateDay;
    std::optional<LongSessionHistoryItem> selectedHistoryItem;
    // The catalog drain and the chosen folder's page load, when running.
    std::optional<TaskHandle> catalogLoad;
    std::optional<TaskHandle> folderHistoryLoad;
    // The reads of the store running on workers.
    std::shared_ptr<InFlightWork> historyReads;
};

} // namespace velmora
