/*
 * Supplies the folder manager's wording by handing localizedLiteral three literals in a fixed
 * order: Simplified Chinese, Traditional Chinese, English. The functions keep no state and take
 * the language on each call, so a widget shows the wording it was built with until its owner asks
 * again. Texts with a number are joined by plain concatenation, with no plural forms. The wording
 * for cancelling comes from SharedTexts instead, so it follows the shared text.
 */
#include "VelmoraTrovik/workbench/folders/LongSessionFolderManagerTexts.h"

#include "VelmoraBase/core/LocalizedLiteral.h"
#include "VelmoraBase/core/SharedTexts.h"

namespace velmora::LongSessionFolderManagerTexts {

QString folderListTitle(AppLanguage l) { return localizedLiteral(l, "记录夹", "記錄夾", "Folders"); }
QString searchPlaceholder(AppLanguage l) { return localizedLiteral(l, "搜索记录夹", "搜尋記錄夾", "Search folders"); }
QString defaultFolderLabel(AppLanguage l) { return localizedLiteral(l, "默认记录夹", "預設記錄夾", "Default Folder"); }
QString documentCount(AppLanguage l, int count)
{
    // The blank belongs to the suffix, so a new translation needs its own leading blank.
    // QString::number groups no digits: 1200 gives "1200 documents".
    return QString::number(count) + localizedLiteral(l, " 份文档", " 份文件", " documents");
}
// Ends in an ellipsis because choosing it deletes nothing yet: the view uses it for the row's menu
// item and for the button that opens the delete controls. The button that does delete uses
// deleteFolderConfirm, which has no ellipsis.
QString deleteFolderMenuItem(AppLanguage l) { return localizedLiteral(l, "删除记录夹…", "刪除記錄夾…", "Delete Folder…"); }
QString newFolder(AppLanguage l) { return localizedLiteral(l, "新建记录夹", "新增記錄夾", "New Folder"); }
QString close(AppLanguage l) { return localizedLiteral(l, "关闭", "關閉", "Close"); }
QString errorAlertTitle(AppLanguage l)
{
    // The view sets this above the model's own error message, so it names no particular operation.
    return localizedLiteral(l, "操作未完成", "操作未完成", "Couldn’t complete the change");
}
QString errorAlertButton(AppLanguage l) { return localizedLiteral(l, "好", "好", "OK"); }
QString basicsCard(AppLanguage l) { return localizedLiteral(l, "基本信息", "基本資訊", "Basics"); }
QString folderCard(AppLanguage l) { return localizedLiteral(l, "记录夹", "記錄夾", "Folder"); }
QString manageCard(AppLanguage l) { return localizedLiteral(l, "管理", "管理", "Manage"); }
QString newFolderNamePlaceholder(AppLanguage l)
{
    return localizedLiteral(l, "例如：项目讨论", "例如：項目討論", "For example, Project Discussions");
}
QString newFolderHint(AppLanguage l)
{
    // Tells the user where the hotwords went: the view's page for a new folder has no hotword
    // card, which appears once an existing folder is selected.
    return localizedLiteral(l, "创建后可在此配置本夹热词库，供录音整理与观点纠错使用。",
        "建立後可在此設定本夾熱詞庫，供錄音整理與觀點糾錯使用。",
        "After creating, set this folder’s hotword library for structuring and insights.");
}
QString cancel(AppLanguage l) { return SharedTexts::cancel(l); }
QString create(AppLanguage l) { return localizedLiteral(l, "创建", "建立", "Create"); }

QString folderNamePlaceholder(AppLanguage l) { return localizedLiteral(l, "记录夹名称", "記錄夾名稱", "Folder name"); }
QString showOnHome(AppLanguage l) { return localizedLiteral(l, "在首页查看", "在首頁查看", "Show on Home"); }
QString changeEmoji(AppLanguage l) { return localizedLiteral(l, "更换表情", "更換表情", "Change emoji"); }
QString emojiSearchPlaceholder(AppLanguage l)
{
    return localizedLiteral(l, "搜索或粘贴表情", "搜尋或貼上表情", "Search or paste emoji");
}
QString noMatchingEmoji(AppLanguage l) { return localizedLiteral(l, "没有匹配的表情", "沒有符合的表情", "No matching emoji"); }
QString emojiAndSymbols(AppLanguage l)
{
    return localizedLiteral(l, "系统表情与符号…", "系統表情與符號…", "Emoji & Symbols…");
}

QString hotwordCardTitle(AppLanguage l) { return localizedLiteral(l, "热词库", "熱詞庫", "Hotword Library"); }
QString hotwordSeparatorHint(AppLanguage l)
{
    // Names both the ASCII comma and the full-width comma in all three languages. The sentence is
    // a promise to the user, so it has to agree with how the model splits the draft into terms.
    return localizedLiteral(
        l, "词与词之间需用“,”或“，”隔开", "詞與詞之間需用“,”或“，”隔開", "Separate terms with “,” or “，”");
}
QString termCount(AppLanguage l, int count)
{
    // Built like documentCount, with the blank in the suffix: 5 gives "5 terms".
    return QString::number(count) + localizedLiteral(l, " 个词", " 個詞", " terms");
}
QString hotwordDescription(AppLanguage l)
{
    return localizedLiteral(l, "用于本夹语音识别纠错、整理与观点提取。", "用於本夾語音辨識糾錯、整理與觀點擷取。",
        "Used for speech corrections, structuring, and insights in this folder.");
}
QString hotwordPlaceholder(AppLanguage l)
{
    // The sample terms are the same in all three languages; only the words before them are
    // translated.
    return localizedLiteral(l, "例如：SO, RO Number, Project List", "例如：SO, RO Number, Project List",
        "For example: SO, RO Number, Project List");
}
// Labels the button that asks first. The button inside the question uses clearConfirm; the two
// read alike in English but differ in Chinese, so they stay separate texts.
QString clearHotwords(AppLanguage l) { return localizedLiteral(l, "清空热词", "清空熱詞", "Clear"); }
QString saveHotwords(AppLanguage l) { return localizedLiteral(l, "保存热词", "儲存熱詞", "Save"); }
// Shown beside the save button for the model's saved state, as hotwordsCleared is for its cleared
// state; the idle state shows no text.
QString hotwordsSaved(AppLanguage l) { return localizedLiteral(l, "已保存", "已儲存", "Saved"); }
QString hotwordsCleared(AppLanguage l) { return localizedLiteral(l, "已清空", "已清空", "Cleared"); }
QString clearHotwordsTitle(AppLanguage l)
{
    return localizedLiteral(l, "清空本夹热词？", "清空本夾熱詞？", "Clear this folder’s terms?");
}
// The view passes this to the same question box as clearLearnedRulesMessage, so both say that the
// step can't be undone.
QString clearHotwordsMessage(AppLanguage l)
{
    return localizedLiteral(l, "清空后不可恢复，本夹录音整理将不再使用这些词。",
        "清空後無法復原，本夾錄音整理將不再使用這些詞。",
        "This can’t be undone. These terms will no longer be used for this folder’s structuring.");
}
// Labels the destructive button of the view's question box for hotwords and for learned rules
// alike, so it names neither.
QString clearConfirm(AppLanguage l) { return localizedLiteral(l, "清空", "清空", "Clear"); }

QString autoCorrectionTitle(AppLanguage l) { return localizedLiteral(l, "自动纠错", "自動糾錯", "Auto-correction"); }
// Shown above the learned rules while the switch is on; autoCorrectionOffExplanation takes its
// place while it is off.
QString autoCorrectionOnExplanation(AppLanguage l)
{
    return localizedLiteral(l, "保存原文修改后，常用替换会用于本夹的新转写。", "儲存原文修改後，常用替換會用於本夾的新轉寫。",
        "Saved corrections can be learned for new transcripts in this folder.");
}
QString autoCorrectionOffExplanation(AppLanguage l)
{
    return localizedLiteral(l, "开启后，保存原文修改时会自动学习常用替换并用于本夹的新转写。",
        "開啟後，儲存原文修改時會自動學習常用替換並用於本夾的新轉寫。",
        "Turn on to learn frequent fixes from saved edits for new transcripts in this folder.");
}
QString noActiveCorrections(AppLanguage l)
{
    return localizedLiteral(l, "暂无已启用的纠错。", "暫無已啟用的糾錯。", "No active corrections yet.");
}
QString clearLearnedRules(AppLanguage l)
{
    return localizedLiteral(l, "清空学习记录", "清空學習記錄", "Clear learned rules");
}
QString activeStatus(AppLanguage l) { return localizedLiteral(l, "已启用", "已啟用", "Active"); }
QString learningPrefix(AppLanguage l) { return localizedLiteral(l, "学习中 ", "學習中 ", "Learning "); }
QString deleteRuleTooltip(AppLanguage l)
{
    return localizedLiteral(l, "删除这条学习记录", "刪除這條學習記錄", "Delete this learned rule");
}
// Read out as the accessible name of the small cross on a learned rule, whose tooltip is the
// longer deleteRuleTooltip.
QString deleteRuleLabel(AppLanguage l) { return localizedLiteral(l, "删除", "刪除", "Delete"); }
QString clearLearnedRulesTitle(AppLanguage l)
{
    return localizedLiteral(l, "清空本夹学习记录？", "清空本夾學習記錄？", "Clear this folder’s learned rules?");
}
QString clearLearnedRulesMessage(AppLanguage l)
{
    return localizedLiteral(l, "清空后不可恢复，本夹新识别文字将不再自动套用这些写法。",
        "清空後無法復原，本夾新辨識文字將不再自動套用這些寫法。",
        "This can’t be undone. Newly recognized text in this folder will no longer auto-apply these fixes.");
}

QString createFailed(AppLanguage l)
{
    return localizedLiteral(l, "无法创建记录夹。", "無法建立記錄夾。", "Could not create folder.");
}
QString saveFailed(AppLanguage l)
{
    return localizedLiteral(
        l, "无法保存记录夹更改。", "無法儲存記錄夾變更。", "Could not save folder changes.");
}
QString deleteFailed(AppLanguage l)
{
    return localizedLiteral(l, "无法删除记录夹。", "無法刪除記錄夾。", "Could not delete folder.");
}
QString keepOneFolder(AppLanguage l)
{
    // Takes the place of the delete button when the model says that the selected folder can't be
    // deleted.
    return localizedLiteral(l, "至少保留一个记录夹。", "至少保留一個記錄夾。", "Keep at least one record folder.");
}
QString deleteClosedHint(AppLanguage l)
{
    // Stands beside the button while the delete controls are closed; once they are open,
    // deleteOpenHint replaces it and asks for the destination.
    return localizedLiteral(l, "删除记录夹，不删除文档。", "刪除記錄夾，不刪除文件。", "Delete the folder, not its documents.");
}
QString deleteOpenHint(AppLanguage l)
{
    return localizedLiteral(l, "选择文档移至何处。", "選擇文件移至何處。", "Choose where to move its documents.");
}
QString moveDocumentsTo(AppLanguage l) { return localizedLiteral(l, "文档移至", "文件移至", "Move documents to"); }
QString deleteFolderConfirm(AppLanguage l) { return localizedLiteral(l, "删除记录夹", "刪除記錄夾", "Delete Folder"); }
QString summaryModeTitle(AppLanguage l) { return localizedLiteral(l, "默认整理方案", "預設整理方案", "Default summary mode"); }
QString summaryModeHint(AppLanguage l)
{
    return localizedLiteral(
        l, "去录音选择此记录夹时自动预选", "去錄音選擇此記錄夾時自動預選", "Preselected when recording in this folder");
}
// Labels the picker segment whose value is the empty string, beside the two that name a fixed
// mode.
QString summaryModeLastUsed(AppLanguage l) { return localizedLiteral(l, "跟随上次", "跟隨上次", "Last used"); }
QString summaryModeMeeting(AppLanguage l) { return localizedLiteral(l, "会议", "會議", "Meeting"); }
QString summaryModePersonal(AppLanguage l) { return localizedLiteral(l, "个人", "個人", "Personal"); }

} // namespace velmora::LongSessionFolderManagerTexts
