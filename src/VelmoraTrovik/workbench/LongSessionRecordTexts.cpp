/*
 * Supplies the record page's texts by handing the language and three literals, in the order
 * Simplified Chinese, Traditional Chinese and English, to localizedLiteral. Nothing is stored
 * between calls, so a caller asks again after a language change. Where a text has placeholders
 * they are filled after the wording is chosen, which means the three wordings must carry the same
 * ones. Lists of titles are quoted one by one and joined before they enter the sentence.
 */
#include "VelmoraTrovik/workbench/LongSessionRecordTexts.h"

#include "VelmoraBase/core/LocalizedLiteral.h"
#include "VelmoraBase/core/SharedTexts.h"

namespace velmora::LongSessionRecordTexts {

QString transcriptTitle(AppLanguage l)
{
    return localizedLiteral(l, "原文", "原文", "Transcript");
}
QString cancel(AppLanguage l)
{
    // Delegates to the shared texts, so a change of this wording belongs there and reaches their
    // other users too.
    return SharedTexts::cancel(l);
}
QString findAndReplace(AppLanguage l)
{
    return localizedLiteral(l, "查找替换", "尋找取代", "Find and Replace");
}
QString manualNote(AppLanguage l)
{
    return localizedLiteral(l, "笔记", "筆記", "Note");
}

QString manualNotePlaceholder(AppLanguage l)
{
    return localizedLiteral(
        l, "从这里开始写下你的想法…", "從這裡開始寫下你的想法…", "Start writing your thoughts here…");
}
QString transcribing(AppLanguage l)
{
    return localizedLiteral(l, "转写进行中", "轉寫進行中", "Transcribing");
}

QString deleteRecordTitle(AppLanguage l)
{
    return localizedLiteral(l, "删除这条记录？", "刪除這筆記錄？", "Delete this record?");
}
QString deleteRecordMessage(AppLanguage l)
{
    // The text makes promises about the deletion: recording and processing stop, the text, results
    // and audio go, and Trash can give them back. If the deletion's behaviour changes, all three
    // wordings have to follow.
    return localizedLiteral(l,
        "将停止这条记录的录音和处理，并删除正文、整理结果及录音文件。删除后可在废纸篓中恢复。",
        "將停止這筆記錄的錄音和處理，並刪除正文、整理結果及錄音檔案。刪除後可在垃圾桶中復原。",
        "Stops this record’s recording and processing, then deletes its text, generated results, and audio. "
        "You can restore it from Trash.");
}
QString deleteButton(AppLanguage l)
{
    return localizedLiteral(l, "删除", "刪除", "Delete");
}
QString recordsRootDeletionTitle(AppLanguage l)
{
    return localizedLiteral(
        l, "同时清理 App 内已完成历史？", "同時清理 App 內已完成歷史？", "Also clean completed app history?");
}
QString recordsRootDeletionMessage(AppLanguage l)
{
    // Adjacent literals are joined into one string, so the commas and not the line ends separate
    // the three languages. A comma added inside a wording's pieces would shift the arguments.
    return localizedLiteral(l,
        "仅当你确实删除了整个 Velmora Records "
        "文件夹时继续。已完成长录音的原文、AI成稿和索引将移入废纸篓；未完成的可恢复录音会保留。",
        "僅當你確實刪除了整個 Velmora Records 資料夾時繼續。已完成長錄音的原文、AI "
        "成稿和索引將移入廢紙簍；未完成的可恢復錄音會保留。",
        "Continue only if you intentionally deleted the entire Velmora Records folder. Completed "
        "transcripts, AI "
        "drafts, and indexes move to Trash; incomplete recoverable sessions remain.");
}
QString recordsRootDeletionConfirm(AppLanguage l)
{
    return localizedLiteral(l, "确认并清理已完成历史", "確認並清理已完成歷史", "Confirm and clean history");
}
QString newFolderTitle(AppLanguage l)
{
    return localizedLiteral(l, "新建记录夹", "新增記錄夾", "New record folder");
}
QString newFolderPlaceholder(AppLanguage l)
{
    return localizedLiteral(l, "记录夹名称", "記錄夾名稱", "Record folder name");
}
QString newFolderConfirm(AppLanguage l)
{
    return localizedLiteral(l, "创建并选择", "建立並選擇", "Create and select");
}
QString archiveErrorTitle(AppLanguage l)
{
    return localizedLiteral(l, "纪要沉淀失败", "紀要沉澱失敗", "Couldn’t save record");
}
QString ok(AppLanguage l)
{
    return localizedLiteral(l, "好", "好", "OK");
}

QString starterFoldersFailed(AppLanguage l)
{
    return localizedLiteral(l, "未能创建默认文件夹，请检查记录文件夹的访问权限后重新打开此页面。",
        "未能建立預設資料夾，請檢查記錄資料夾的存取權限後重新打開此頁面。",
        "Could not create the starter folders. Check access to the Records folder and reopen this page.");
}

QString recordRebuilt(AppLanguage l)
{
    return localizedLiteral(l, "这条记录的提交日志无法读取，已根据会话本身重新生成 Records 文档。",
        "這筆記錄的提交日誌無法讀取，已根據會話本身重新產生 Records 文件。",
        "This record's submission journal could not be read; its Records document was rebuilt from the "
        "session itself.");
}

QString typedWordsKeptIn(AppLanguage l, const QString& folder)
{
    // Each language's sentence is split over several literals without commas between them. The
    // single arg call fills %1 once, so a "%1" within the folder's own path stays as it is.
    return localizedLiteral(l, "Records 文档已有别处的新修改并保留了那个版本；你输入的文字已不在编辑器中，"
                               "副本保存在：%1",
                               "Records 文件已有別處的新修改並保留了那個版本；你輸入的文字已不在編輯器中，"
                               "副本儲存在：%1",
                               "The Records document was changed elsewhere and keeps that version; the text you "
                               "typed is no longer in the editor. A copy is kept in: %1")
        .arg(folder);
}

QString refusingFileVersionHeading(AppLanguage l)
{
    return localizedLiteral(l, "文件中现在的版本", "檔案中現在的版本", "What the file holds now");
}

QString refusingFileVersionTitle(AppLanguage l, const QString& title)
{
    // The title "Plan" gives "Title in the file: Plan" in English.
    return localizedLiteral(l, "文件中的标题：%1", "檔案中的標題：%1", "Title in the file: %1").arg(title);
}

QString saveWordsAsCopy(AppLanguage l)
{
    return localizedLiteral(l, "将我的版本另存为副本", "將我的版本另存為副本", "Save my version as a copy");
}

QString wordsSavedAsCopy(AppLanguage l, const QString& title)
{
    // The quotation marks belong to the wording, 「」 in Traditional Chinese and “” in the other
    // two, so callers pass the bare title.
    return localizedLiteral(l, "你的版本已另存为新记录“%1”，可在首页找到。",
        "你的版本已另存為新記錄「%1」，可在首頁找到。",
        "Your version is saved as a new record, “%1”, listed on home.")
        .arg(title);
}

QString takeFileVersion(AppLanguage l)
{
    return localizedLiteral(l, "改用文件中的版本", "改用檔案中的版本", "Use the file’s version");
}

QString saveWordsAsCopyDescription(AppLanguage l)
{
    // In both ways out this record ends up with the file's version. They differ in where the typed
    // text goes: a new record here, a recovery copy in takeFileVersionDescription.
    return localizedLiteral(l, "把你的标题和文字另存为一条新记录；这条记录保留文件中的版本。",
        "把你的標題和文字另存為一筆新記錄；這筆記錄保留檔案中的版本。",
        "Saves your title and text as a new record; this record keeps the file’s version.");
}

QString takeFileVersionDescription(AppLanguage l)
{
    return localizedLiteral(l, "这条记录改用文件中的版本；你输入的文字保存在一份恢复副本中。",
        "這筆記錄改用檔案中的版本；你輸入的文字儲存在一份復原副本中。",
        "This record takes the file’s version; the text you typed is kept in a recovery copy.");
}

QString refusingFileTextName(AppLanguage l)
{
    return localizedLiteral(l, "文件中的原文", "檔案中的原文", "Transcript in the file");
}

QString refusedRecordNamed(AppLanguage l, const QString& message, const QString& title)
{
    // One arg call with two strings replaces %1 and %2 in a single pass. With chained calls, a
    // "%2" inside the message would be taken for a placeholder and filled with the title.
    return localizedLiteral(l, "%1\n\n记录：“%2”", "%1\n\n記錄：「%2」", "%1\n\nRecord: “%2”")
        .arg(message, title);
}

// For the titles A and B the English text is the message, a blank line, then "Records: “A”, “B”";
// both Chinese wordings join with "、" instead. An empty list leaves nothing after the label.
QString refusedRecordsNamed(AppLanguage l, const QString& message, const QStringList& titles)
{
    QStringList quoted;
    // Quoting happens per title and before the join, so the separators stand outside the quotation
    // marks.
    for (const QString& title : titles)
        quoted.append(localizedLiteral(l, "“%1”", "「%1」", "“%1”").arg(title));
    // The message and the joined titles also go in together, so a percent sign in a title is not
    // read as a placeholder.
    return localizedLiteral(l, "%1\n\n记录：%2", "%1\n\n記錄：%2", "%1\n\nRecords: %2")
        .arg(message, quoted.join(localizedLiteral(l, "、", "、", ", ")));
}

QString refusedRecordsCounted(AppLanguage l, int count)
{
    // Takes a number instead of names, so its length does not grow with the number of records; a
    // count of 12 starts the English text with "12 records".
    return localizedLiteral(l, "%1 条记录无法保存到 Records 文档。每条记录的首页卡片上写明了原因。",
        "%1 筆記錄無法儲存到 Records 文件。每筆記錄的首頁卡片上寫明了原因。",
        "%1 records couldn’t be saved to their Records documents. Each one’s card on home says why.")
        .arg(count);
}

} // namespace velmora::LongSessionRecordTexts
