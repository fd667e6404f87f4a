#pragma once

#include "VelmoraTrovik/longsession/LongSessionHistoryCatalogLoader.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryItemsChange.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryRow.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace velmora {

// The result of one history catalog load: the first page of the base
// folder's sessions and the whole list of their directories, or, with no
// directory list, every item in memory.
struct LongSessionHistoryCatalog {
    QList<LongSessionHistoryItem> items;
    // Directories among the loaded items whose session is not terminal.
    QStringList recoverable;
    // Every session directory of the base folder, newest first.
    QStringList sessionDirectories;
    // Index into sessionDirectories of the first directory not read yet.
    qsizetype nextDirectoryOffset = 0;

    bool operator==(const LongSessionHistoryCatalog&) const = default;
};
// What the calendar shows for one day of the loaded history.
struct LongSessionHistoryDayMarker {
    int count = 0;
    // At least one of the day's sessions is not completely transcribed.
    bool hasInterrupted = false;

    bool operator==(const LongSessionHistoryDayMarker&) const = default;
};
// Where the history browsing of the long-session screen stands: the catalog
// loads, the pages of the full list and of the chosen folder, the folders
// and the days. The history's slice holds it; its owner writes it.
struct LongSessionHistoryBrowsingState {
    LongSessionHistoryCatalogLoader historyCatalogLoader;
    bool isLoadingHistory = false;
    // At least one catalog drain has ended.
    bool hasFinishedInitialHistoryLoad = false;
    bool historyCatalogWasRequested = false;
    int historyCatalogRequestVersion = 0;
    std::optional<QString> pendingHistoryDirectory;
    bool hasMoreHistoryItems = false;
    bool isLoadingMoreHistory = false;
    // Session directories of the last applied catalog (or its items when it
    // had no directory list).
    int historyTotalCount = 0;
    // Interrupted sessions found so far.
    QStringList recoverableSessionURLs;
    QStringList historySessionDirectories;
    qsizetype historyNextDirectoryOffset = 0;
    // Raised whenever the full list is replaced.
    int historyPaginationVersion = 0;
    QList<LongSessionHistoryRow> preloadedHistoryItems;
    QHash<QString, QStringList> historyFolderDirectories;
    QHash<QString, QString> folderNameBySessionDirectory;
    // Folders: the tabs, the sessions filed in each and the chosen one.
    QStringList historyFolderNames;
    std::optional<QString> selectedHistoryFolder;
    QList<LongSessionHistoryRow> folderHistoryItems;
    qsizetype folderHistoryOffset = 0;
    bool hasMoreFolderHistory = false;
    bool isLoadingFolderHistory = false;
    bool folderHistoryInitialLoadDone = false;
    int folderHistoryVersion = 0;
    // Days: the calendar's day (its start), the loaded sessions per day and
    // those of the selected day.
    QDateTime selectedHistoryDate;
    bool historyDateWasSelectedByUser = false;
    QHash<QString, LongSessionHistoryDayMarker> historyDayMarkers;
    QList<LongSessionHistoryRow> historyItemsForSelectedDate;
};

} // namespace velmora
