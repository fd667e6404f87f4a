/*
 * Supplies the history page's wording for record sync, storage of short results and clearing them,
 * as stateless functions in the same namespace as the other settings texts. None of them checks
 * the situation it describes: the caller decides when a notice applies and which of two reasons to
 * show. Several sentences make promises about what sync or clearing does, so they have to change
 * together with that behaviour.
 */
#include "VelmoraTrovik/settingsui/SettingsTexts.h"

#include "VelmoraBase/core/LocalizedLiteral.h"
#include "VelmoraBase/core/SharedTexts.h"

// The history page.
namespace velmora::SettingsTexts {

QString recordsSyncTitle(AppLanguage l)
{
    return localizedLiteral(l, "记录同步", "記錄同步", "Record sync");
}

QString recordsSyncSwitch(AppLanguage l)
{
    return localizedLiteral(l, "云盘自动同步", "雲端硬碟自動同步", "Sync with the cloud drive");
}

QString recordsSyncPreparing(AppLanguage l)
{
    return localizedLiteral(l, "正在准备记录同步", "正在準備記錄同步", "Preparing record sync");
}

// Tells the user that only Markdown records travel and audio does not; syncing audio would make
// all three versions wrong.
QString recordsSyncDescription(AppLanguage l)
{
    return localizedLiteral(l, "使用同一个云盘文件夹，在多台电脑之间同步 Markdown 记录。音频不参与同步。",
        "使用同一個雲端硬碟資料夾，在多台電腦之間同步 Markdown 記錄。音訊不參與同步。",
        "Sync Markdown records across your computers through the same cloud drive folder. Audio stays on "
        "this computer.");
}

// Claims that records were already found, so it is true only after the caller has detected some in
// the cloud drive folder.
QString recordsSyncExistingLibrary(AppLanguage l)
{
    return localizedLiteral(l, "检测到当前云盘已有历史记录，开启后即可恢复记录夹与文档。",
        "偵測到目前雲端硬碟已有歷史記錄，開啟後即可恢復記錄夾與文件。",
        "Existing records were found in your cloud drive. Turn on sync to restore your folders and notes.");
}

QString storageTitle(AppLanguage l)
{
    return localizedLiteral(l, "存储", "儲存", "Storage");
}

QString archiveShortResults(AppLanguage l)
{
    return localizedLiteral(l, "短录音结果存档", "短錄音結果存檔", "Archive short results");
}

QString historyLocation(AppLanguage l)
{
    return localizedLiteral(l, "位置", "位置", "Location");
}

QString historyChoose(AppLanguage l)
{
    return localizedLiteral(l, "选择…", "選擇…", "Choose…");
}

// One of two reasons for a blocked location choice. This one asks the user to turn sync off;
// historyChooseBlockedByWork only asks them to wait.
QString historyChooseBlockedBySync(AppLanguage l)
{
    return localizedLiteral(l, "关闭云盘同步后可选择其他位置。", "關閉雲端硬碟同步後可選擇其他位置。",
        "Turn off cloud drive sync to choose another location.");
}

QString historyChooseBlockedByWork(AppLanguage l)
{
    return localizedLiteral(l, "请等待当前操作完成。", "請等待目前操作完成。",
        "Please wait for the current operation to finish.");
}

// A pattern shown literally, with no date filled in, hence no language parameter. It brings its
// own slash: a folder name "notes" gives "notes/YYYY-MM-DD.md", and a name already ending in a
// slash would show two.
QString historyFilePatternSuffix()
{
    return QStringLiteral("/YYYY-MM-DD.md");
}

QString usedSpace(AppLanguage l)
{
    return localizedLiteral(l, "已用空间", "已用空間", "Used space");
}

QString noShortRecordHistory(AppLanguage l)
{
    return localizedLiteral(l, "尚无短录音历史", "尚無短錄音歷史", "No short-record history yet");
}

QString historyActionsTitle(AppLanguage l)
{
    return localizedLiteral(l, "操作", "操作", "Actions");
}

QString showInFileManager(AppLanguage l)
{
    return localizedLiteral(l, "在文件管理器中显示", "在檔案管理器中顯示", "Show in file manager");
}

// Ends in an ellipsis where clearShortRecordHistoryTitle ends in a question mark; the words are
// otherwise the same, so reword both together.
QString clearShortRecordHistory(AppLanguage l)
{
    return localizedLiteral(l, "清除短录音历史…", "清除短錄音歷史…", "Clear short-record history…");
}

QString clearShortRecordHistoryTitle(AppLanguage l)
{
    return localizedLiteral(l, "清除短录音历史？", "清除短錄音歷史？", "Clear short-record history?");
}

// Promises a move to the Trash, not a permanent deletion, and limits it to short-record Markdown.
QString clearShortRecordHistoryMessage(AppLanguage l)
{
    return localizedLiteral(l, "将把短录音 Markdown 移入废纸篓。已复制或粘贴的文字不会受影响。",
        "會將短錄音 Markdown 移入廢紙簍。已複製或貼上的文字不會受影響。",
        "Moves short-record Markdown to the Trash. Text you already copied or pasted is not affected.");
}

// Uses the same shared label as resetSheetCancel, so both cancel buttons read alike.
QString clearShortRecordHistoryCancel(AppLanguage l)
{
    return SharedTexts::cancel(l);
}

QString historyOperationFailed(AppLanguage l)
{
    return localizedLiteral(
        l, "操作未完成，请稍后重试", "操作未完成，請稍後重試", "Operation did not finish. Please try again");
}

} // namespace velmora::SettingsTexts
