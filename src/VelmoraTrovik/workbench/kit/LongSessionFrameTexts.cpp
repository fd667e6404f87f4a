/*
 * Returns the frame's wording for the language passed with each call; no language or text is kept
 * here, so a caller asks again after the interface language changes. Plain labels hand
 * localizedLiteral three strings in a fixed order: simplified Chinese, traditional Chinese,
 * English. The remaining functions join such a label with a title or a count, or take a word from
 * SharedTexts.
 */
#include "VelmoraTrovik/workbench/kit/LongSessionFrameTexts.h"
#include "VelmoraBase/core/LocalizedLiteral.h"
#include "VelmoraBase/core/SharedTexts.h"

namespace velmora::LongSessionFrameTexts {

QString backToHome(AppLanguage language)
{
    return localizedLiteral(language, "返回首页", "返回首頁", "Back to home");
}

QString renameRecord(AppLanguage language)
{
    return localizedLiteral(language, "重命名记录", "重新命名記錄", "Rename record");
}

QString renameTooltip(const QString& title, AppLanguage language)
{
    // Escaping runs last, over label and title together, so callers pass the plain title and must
    // not escape the result again, or entities would show in place of characters.
    return labelled(language, renameRecord(language), title).toHtmlEscaped();
}

QString selectedCount(qsizetype count, AppLanguage language)
{
    const QString n = QString::number(count);
    // The number's place depends on the language: 3 gives "已选 3 份" for zhCN but "3 selected" for
    // en. Without a default label, a compiler that checks enum switches can point here when a
    // language is added.
    switch (language) {
    case AppLanguage::zhCN:
        return QStringLiteral("已选 ") + n + QStringLiteral(" 份");
    case AppLanguage::zhTW:
        return QStringLiteral("已選 ") + n + QStringLiteral(" 份");
    case AppLanguage::en:
        return n + QStringLiteral(" selected");
    }
    // Reached only by a value outside the three cases; the bare number still tells the count.
    return n;
}

QString cancel(AppLanguage language)
{
    return SharedTexts::cancel(language);
}

QString moveToFolder(AppLanguage language)
{
    return localizedLiteral(language, "移到记录夹…", "移到記錄夾…", "Move to Folder…");
}

QString openingRecording(AppLanguage language)
{
    return localizedLiteral(language, "正在打开记录…", "正在開啟記錄…", "Opening recording…");
}

QString standardMode(AppLanguage language)
{
    return localizedLiteral(language, "标准模式", "標準模式", "Standard mode");
}

QString simpleMode(AppLanguage language)
{
    return localizedLiteral(language, "简洁模式", "簡潔模式", "Simple mode");
}

QString deleteRecord(AppLanguage language)
{
    return localizedLiteral(language, "删除", "刪除", "Delete");
}

QString copyRecord(AppLanguage language, bool structured)
{
    // `structured` changes the wording only; the copying itself is up to the caller.
    return structured ? localizedLiteral(language, "复制整理稿", "複製整理稿", "Copy result")
                      : localizedLiteral(language, "复制", "複製", "Copy");
}

QString recordTab(AppLanguage language)
{
    return localizedLiteral(language, "录音", "錄音", "Record");
}

QString uploadTab(AppLanguage language)
{
    return localizedLiteral(language, "上传", "上傳", "Upload");
}

QString recentFilesTab(AppLanguage language)
{
    return localizedLiteral(language, "最近文件", "最近檔案", "Recent files");
}

QString insights(AppLanguage language)
{
    return localizedLiteral(language, "观点", "觀點", "Insights");
}

QString compactCharacterCount(qsizetype count, AppLanguage language)
{
    // The blank belongs to the unit's literal, so 42 becomes "42 字" or "42 chars". QString::number
    // adds no group separators: 12000 stays "12000".
    return QString::number(count) + localizedLiteral(language, " 字", " 字", " chars");
}

QString restoreBothColumns(AppLanguage language)
{
    return localizedLiteral(language, "还原双栏", "還原雙欄", "Restore both columns");
}

QString widenOriginal(AppLanguage language)
{
    // Simplified and traditional Chinese write this the same way, so the two equal literals are
    // intended to be equal.
    return localizedLiteral(language, "放大原文", "放大原文", "Widen original");
}

QString insightPaneWidth(AppLanguage language)
{
    return localizedLiteral(language, "观点栏宽度", "觀點欄寬度", "Insight pane width");
}

QString splitHalf(AppLanguage language)
{
    return localizedLiteral(language, "一半", "一半", "Half");
}

QString splitExpanded(AppLanguage language)
{
    return localizedLiteral(language, "展开", "展開", "Expanded");
}

QString splitCollapsed(AppLanguage language)
{
    return localizedLiteral(language, "收起", "收起", "Collapsed");
}

} // namespace velmora::LongSessionFrameTexts
