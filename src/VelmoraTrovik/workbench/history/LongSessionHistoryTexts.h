#pragma once

#include "VelmoraBase/core/AppLanguage.h"

#include <QString>
#include <QStringList>

// The texts of the history page, its list pane and its cards, in the
// interface language.

namespace velmora::LongSessionHistoryTexts {

// The page's live banner and calendar.
QString bannerRecording(AppLanguage language);
QString bannerPaused(AppLanguage language);
QString bannerProcessing(AppLanguage language);
QString backToTranscript(AppLanguage language);
QString legend(AppLanguage language);
QString previousMonth(AppLanguage language);
QString today(AppLanguage language);
QString nextMonth(AppLanguage language);
// Sunday first.
QStringList weekdayColumnLabels(AppLanguage language);

// The list pane.
QString titleHome(AppLanguage language);
QString titleFolder(AppLanguage language);
QString titleHistory(AppLanguage language);
QString hintHistory(AppLanguage language);
QString search(AppLanguage language);
QString clearSearch(AppLanguage language);
QString folderTabsLabel(AppLanguage language);
QString allTab(AppLanguage language);
QString defaultFolderTab(AppLanguage language);
QString noMatchTitle(AppLanguage language);
QString noMatchSubtitle(AppLanguage language);
QString loadMore(AppLanguage language);
QString loadingMore(AppLanguage language);
QString emptyTitle(AppLanguage language);
QString emptySubtitleAll(AppLanguage language);
QString emptySubtitleFolder(AppLanguage language);
QString searchTitlePrefix(AppLanguage language);
QString rootUnavailableTitle(AppLanguage language);
QString rootUnavailableMessage(AppLanguage language);
QString confirmRootDeletion(AppLanguage language);

// The cards.
QString noText(AppLanguage language);
QString durationUnknown(AppLanguage language);
QString recordedAtHelp(AppLanguage language);
QString durationHelp(AppLanguage language);
QString charactersHelp(AppLanguage language);
QString personalTag(AppLanguage language);
QString meetingTag(AppLanguage language);
QString recordActions(AppLanguage language);
QString continueRecording(AppLanguage language);
QString extracting(AppLanguage language);
QString extractAgain(AppLanguage language);
QString extractInsights(AppLanguage language);
QString moveToFolder(AppLanguage language);
QString deleteRecord(AppLanguage language);
// What a folder copied by hand says in select mode, where it cannot be
// chosen: "这是文件夹副本，不是单独的记录，不能选择或移动" /
// "這是資料夾副本，不是單獨的記錄，不能選擇或移動" / "This folder is a copy, not a
// record of its own: it cannot be selected or moved".
QString copiedFolderNotSelectable(AppLanguage language);

// The home folder rail.
QString railHome(AppLanguage language);
QString railNewFolder(AppLanguage language);
QString railManageFolders(AppLanguage language);
QString railSettings(AppLanguage language);
QString railManageFolder(AppLanguage language);

// Multi-select and the move dialog.
QString select(AppLanguage language);
QString cancelSelect(AppLanguage language);
QString cancel(AppLanguage language);
QString moveHeading(AppLanguage language);
QString currentLocation(AppLanguage language);
QString moveTo(AppLanguage language);
QString moveFailed(AppLanguage language);

} // namespace velmora::LongSessionHistoryTexts
