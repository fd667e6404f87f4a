/*
 * Supplies the interface wording of the history views, built anew on each call for the language
 * passed in. Nearly all of it goes through localizedLiteral() with Simplified Chinese, Traditional
 * Chinese and English in that order; the weekday labels choose their own list, and cancel() passes
 * on a shared text. Nothing is remembered, so a view has to ask again when the language changes,
 * as LongSessionHistoryPage::refresh() does for its banner.
 */
#include "VelmoraTrovik/workbench/history/LongSessionHistoryTexts.h"

#include "VelmoraBase/core/LocalizedLiteral.h"
#include "VelmoraBase/core/SharedTexts.h"

namespace velmora::LongSessionHistoryTexts {

// This and the next two texts are alternatives for the same banner label, chosen by the session's
// phase in LongSessionHistoryPage::refresh().
QString bannerRecording(AppLanguage l)
{
    return localizedLiteral(l, "录音与识别仍在后台继续", "錄音與辨識仍在背景繼續",
        "Recording and recognition continue in the background");
}
QString bannerPaused(AppLanguage l)
{
    return localizedLiteral(l, "录音已暂停，返回原文可继续", "錄音已暫停，返回原文可繼續",
        "Recording paused. Return to the transcript to resume.");
}
// Also the banner's fallback for any phase that is neither recording nor paused.
QString bannerProcessing(AppLanguage l)
{
    return localizedLiteral(
        l, "停录后仍在处理剩余分段", "停錄後仍在處理剩餘分段", "Still processing remaining segments after stop");
}
QString backToTranscript(AppLanguage l) { return localizedLiteral(l, "返回转写页", "返回轉寫頁", "Back to transcript"); }
QString legend(AppLanguage l) { return localizedLiteral(l, "有录音", "有錄音", "Has recordings"); }
QString previousMonth(AppLanguage l) { return localizedLiteral(l, "上个月", "上個月", "Previous month"); }
// The word is written alike in both Chinese scripts, but each variant still needs its own
// argument.
QString today(AppLanguage l) { return localizedLiteral(l, "今天", "今天", "Today"); }
QString nextMonth(AppLanguage l) { return localizedLiteral(l, "下个月", "下個月", "Next month"); }
// The order is fixed and does not follow the calendar's first weekday. The label of a grid column
// is the entry at columnWeekday() - 1: with Monday first, column 0 is weekday 2 and so entry 1,
// "M".
QStringList weekdayColumnLabels(AppLanguage l)
{
    // Sunday first, as the calendar numbers its weekdays.
    if (l == AppLanguage::en)
        return { QStringLiteral("S"), QStringLiteral("M"), QStringLiteral("T"), QStringLiteral("W"),
            QStringLiteral("T"), QStringLiteral("F"), QStringLiteral("S") };
    // Reached for every language but English; these characters are the same in Simplified and
    // Traditional Chinese.
    return { QStringLiteral("日"), QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三"),
        QStringLiteral("四"), QStringLiteral("五"), QStringLiteral("六") };
}

QString titleHome(AppLanguage l) { return localizedLiteral(l, "最近文件", "最近檔案", "Recent files"); }
QString titleFolder(AppLanguage l) { return localizedLiteral(l, "文件", "檔案", "Files"); }
QString titleHistory(AppLanguage l) { return localizedLiteral(l, "全部历史", "全部歷史", "All history"); }
// The promise of newest first rests on the order of the rows, which
// LongSessionHistoryRules::todaySummary() relies on too.
QString hintHistory(AppLanguage l)
{
    return localizedLiteral(l, "最近在前 · 点日历日期可定位", "最近在前 · 點日曆日期可定位",
        "Newest first · Choose a calendar date to jump");
}
QString search(AppLanguage l) { return localizedLiteral(l, "搜索", "搜尋", "Search"); }
QString clearSearch(AppLanguage l) { return localizedLiteral(l, "清除历史搜索", "清除歷史搜尋", "Clear history search"); }
QString folderTabsLabel(AppLanguage l) { return localizedLiteral(l, "记录夹分类", "記錄夾分類", "Record folders"); }
QString allTab(AppLanguage l) { return localizedLiteral(l, "全部", "全部", "All"); }
QString defaultFolderTab(AppLanguage l)
{
    return localizedLiteral(l, "默认记录夹", "預設記錄夾", "Default record folder");
}
QString noMatchTitle(AppLanguage l)
{
    return localizedLiteral(l, "没有找到匹配记录", "找不到符合的記錄", "No matching records");
}
// Names the title and the preview because matchesSearch() looks at exactly these two; if the
// searched fields change, this advice has to change with them.
QString noMatchSubtitle(AppLanguage l)
{
    return localizedLiteral(
        l, "换一个标题或摘要关键词试试", "請改用其他標題或摘要關鍵字", "Try another title or preview keyword");
}
QString loadMore(AppLanguage l) { return localizedLiteral(l, "加载更多记录", "載入更多記錄", "Load more recordings"); }
QString loadingMore(AppLanguage l)
{
    return localizedLiteral(l, "正在加载更多记录", "正在載入更多記錄", "Loading more recordings");
}
QString emptyTitle(AppLanguage l) { return localizedLiteral(l, "还没有记录", "還沒有記錄", "No records yet"); }
QString emptySubtitleAll(AppLanguage l)
{
    return localizedLiteral(l, "录音、笔记和导入的文件会显示在这里", "錄音、筆記和匯入的檔案會顯示在這裡",
        "Recordings, notes, and imported files will appear here");
}
QString emptySubtitleFolder(AppLanguage l)
{
    return localizedLiteral(l, "保存到这个记录夹的内容会显示在这里。", "儲存到這個記錄夾的內容會顯示在這裡。",
        "Records saved here will appear in this folder.");
}
// The trailing space belongs to the text in all three languages, so whatever is appended needs no
// separator of its own.
QString searchTitlePrefix(AppLanguage l) { return localizedLiteral(l, "会话 ", "工作階段 ", "Session "); }
// The folder's name stays the same in every language; only the words around it are translated.
QString rootUnavailableTitle(AppLanguage l)
{
    return localizedLiteral(l, "Velmora Records 文件夹不可用", "Velmora Records 資料夾無法使用",
        "Velmora Records is unavailable");
}
// The English text is two adjacent literals that the compiler joins, so the space after "Clean" at
// the end of the first one must stay.
QString rootUnavailableMessage(AppLanguage l)
{
    return localizedLiteral(l,
        "为防止 iCloud 未同步或文件夹改名造成误删，App 历史已暂停联动。只有确认整个文件夹是你主动删除的，才清理对应历史。",
        "為防止 iCloud 尚未同步或資料夾改名造成誤刪，App 歷史已暫停連動。只有確認整個資料夾是你主動刪除的，才清理對應歷史。",
        "History sync is paused to prevent data loss when iCloud is unavailable or the folder was renamed. Clean "
        "matching history only after confirming you intentionally deleted the whole folder.");
}
QString confirmRootDeletion(AppLanguage l)
{
    return localizedLiteral(l, "确认文件夹已删除…", "確認資料夾已刪除…", "Confirm folder deletion…");
}

// cardValues() shows this in place of an empty preview.
QString noText(AppLanguage l) { return localizedLiteral(l, "无文字内容", "無文字內容", "No text"); }
// durationLabel() returns this for a missing or non-finite length. A card with no duration does
// not show it, as cardValues() then leaves the field empty.
QString durationUnknown(AppLanguage l) { return localizedLiteral(l, "时长未知", "時長未知", "Duration unknown"); }
QString recordedAtHelp(AppLanguage l) { return localizedLiteral(l, "记录时间", "記錄時間", "Recorded at"); }
QString durationHelp(AppLanguage l) { return localizedLiteral(l, "录音时长", "錄音時長", "Duration"); }
QString charactersHelp(AppLanguage l) { return localizedLiteral(l, "字数", "字數", "Characters"); }
// On a folder's page this tag covers manual notes as well as every prompt purpose other than
// meeting.
QString personalTag(AppLanguage l) { return localizedLiteral(l, "个人", "個人", "Personal"); }
QString meetingTag(AppLanguage l) { return localizedLiteral(l, "会议", "會議", "Meeting"); }
QString recordActions(AppLanguage l) { return localizedLiteral(l, "记录操作", "記錄操作", "Record actions"); }
QString continueRecording(AppLanguage l) { return localizedLiteral(l, "继续录音", "繼續錄音", "Continue recording"); }
// This and the next two are the states of one menu entry: cardValues() picks this one while an
// extraction runs, then "Extract again" if insights exist, else "Extract insights".
QString extracting(AppLanguage l) { return localizedLiteral(l, "提炼中", "提煉中", "Extracting"); }
QString extractAgain(AppLanguage l) { return localizedLiteral(l, "重新提炼", "重新提煉", "Extract again"); }
QString extractInsights(AppLanguage l) { return localizedLiteral(l, "观点提炼", "觀點提煉", "Extract insights"); }
QString moveToFolder(AppLanguage l) { return localizedLiteral(l, "移到记录夹…", "移到記錄夾…", "Move to Folder…"); }
QString deleteRecord(AppLanguage l) { return localizedLiteral(l, "删除", "刪除", "Delete"); }
QString copiedFolderNotSelectable(AppLanguage l)
{
    return localizedLiteral(l, "这是文件夹副本，不是单独的记录，不能选择或移动",
        "這是資料夾副本，不是單獨的記錄，不能選擇或移動",
        "This folder is a copy, not a record of its own: it cannot be selected or moved");
}

QString railHome(AppLanguage l) { return localizedLiteral(l, "首页", "首頁", "Home"); }
QString railNewFolder(AppLanguage l)
{
    return localizedLiteral(l, "新建记录夹", "新增記錄夾", "New record folder");
}
QString railManageFolders(AppLanguage l)
{
    return localizedLiteral(l, "管理记录夹", "管理記錄夾", "Manage record folders");
}
QString railSettings(AppLanguage l) { return localizedLiteral(l, "设置", "設定", "Settings"); }
// In Chinese only the ellipsis sets this apart from railManageFolders(); in English the singular
// does so too.
QString railManageFolder(AppLanguage l) { return localizedLiteral(l, "管理记录夹…", "管理記錄夾…", "Manage Folder…"); }

QString select(AppLanguage l) { return localizedLiteral(l, "选择", "選擇", "Select"); }
// English shortens this to the bare "Cancel", while both Chinese versions say that it is the
// selection that is cancelled.
QString cancelSelect(AppLanguage l) { return localizedLiteral(l, "取消选择", "取消選擇", "Cancel"); }
// The wording lives in SharedTexts, so a change made there reaches its other callers as well.
QString cancel(AppLanguage l) { return SharedTexts::cancel(l); }
// The same words as moveToFolder() without the ellipsis; a change to one usually calls for the
// same change to the other.
QString moveHeading(AppLanguage l) { return localizedLiteral(l, "移到记录夹", "移到記錄夾", "Move to Folder"); }
QString currentLocation(AppLanguage l) { return localizedLiteral(l, "当前位置", "目前位置", "Current location"); }
QString moveTo(AppLanguage l) { return localizedLiteral(l, "移到", "移到", "Move to"); }
// Mentions both the source file and the destination, so the one text serves a failure at either
// end.
QString moveFailed(AppLanguage l)
{
    return localizedLiteral(l, "移动未完成，请检查原文件和目标文件夹后重试。",
        "移動未完成，請檢查原始檔案和目標資料夾後重試。",
        "Move did not complete. Check the file and destination, then try again.");
}

} // namespace velmora::LongSessionHistoryTexts
