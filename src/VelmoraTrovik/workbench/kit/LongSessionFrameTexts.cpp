#include "VelmoraTrovik/workbench/kit/LongSessionFrameTexts.h"

namespace velmora::LongSessionFrameTexts {

namespace {

QString pick(AppLanguage language, const char16_t* hans, const char16_t* hant, const char16_t* english)
{
    switch (language) {
    case AppLanguage::zhCN:
        return QString::fromUtf16(hans);
    case AppLanguage::zhTW:
        return QString::fromUtf16(hant);
    case AppLanguage::en:
        return QString::fromUtf16(english);
    }
    return {};
}

} // namespace

QString backToHome(AppLanguage language)
{
    return pick(language, u"返回首页", u"返回首頁", u"Back to home");
}

QString renameRecord(AppLanguage language)
{
    return pick(language, u"重命名记录", u"重新命名記錄", u"Rename record");
}

QString renameTooltip(const QString& title, AppLanguage language)
{
    return (renameRecord(language) + QStringLiteral("：") + title).toHtmlEscaped();
}

QString selectedCount(qsizetype count, AppLanguage language)
{
    const QString n = QString::number(count);
    switch (language) {
    case AppLanguage::zhCN:
        return QStringLiteral("已选 ") + n + QStringLiteral(" 份");
    case AppLanguage::zhTW:
        return QStringLiteral("已選 ") + n + QStringLiteral(" 份");
    case AppLanguage::en:
        return n + QStringLiteral(" selected");
    }
    return n;
}

QString cancel(AppLanguage language)
{
    return language == AppLanguage::en ? QStringLiteral("Cancel") : QStringLiteral("取消");
}

QString moveToFolder(AppLanguage language)
{
    return pick(language, u"移到记录夹…", u"移到記錄夾…", u"Move to Folder…");
}

QString openingRecording(AppLanguage language)
{
    return pick(language, u"正在打开记录…", u"正在開啟記錄…", u"Opening recording…");
}

QString standardMode(AppLanguage language)
{
    return pick(language, u"标准模式", u"標準模式", u"Standard mode");
}

QString simpleMode(AppLanguage language)
{
    return pick(language, u"简洁模式", u"簡潔模式", u"Simple mode");
}

QString deleteRecord(AppLanguage language)
{
    return pick(language, u"删除", u"刪除", u"Delete");
}

QString copyRecord(AppLanguage language, bool structured)
{
    return structured ? pick(language, u"复制整理稿", u"複製整理稿", u"Copy result")
                      : pick(language, u"复制", u"複製", u"Copy");
}

QString recordTab(AppLanguage language)
{
    return pick(language, u"录音", u"錄音", u"Record");
}

QString uploadTab(AppLanguage language)
{
    return pick(language, u"上传", u"上傳", u"Upload");
}

QString recentFilesTab(AppLanguage language)
{
    return pick(language, u"最近文件", u"最近檔案", u"Recent files");
}

QString insights(AppLanguage language)
{
    return pick(language, u"观点", u"觀點", u"Insights");
}

} // namespace velmora::LongSessionFrameTexts
