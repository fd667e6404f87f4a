/*
 * Builds the texts shown for stored sessions: counts, durations, move and deletion messages,
 * activity labels and date titles. The functions keep no state and hand back a finished QString,
 * so they can be called in any order. Translated wording goes through localizedLiteral, which is
 * given the Simplified Chinese, Traditional Chinese and English texts in that order, and numbers,
 * titles and details are joined around it. Month and day titles go to DateFormatter with a pattern
 * and a locale name chosen from the language.
 */
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"

#include "VelmoraBase/core/AppLanguageLocale.h"
#include "VelmoraBase/core/LocalizedLiteral.h"
#include "VelmoraBase/dates/Calendar.h"
#include "VelmoraBase/dates/DateFormatter.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/sessions/store/LongSessionHistoryBackgroundActivity.h"

namespace velmora::LongSessionL10n {

// ---- Session history ----

QString historyRecordingWord(AppLanguage lang)
{
    return localizedLiteral(lang, "录音", "錄音", "Recording");
}

QString historySessionUnreadable(AppLanguage lang)
{
    return localizedLiteral(lang, "无法读取这条记录", "無法讀取這筆記錄", "This session could not be read");
}

QString historyCopiedFolder(AppLanguage lang)
{
    return localizedLiteral(lang, "这是另一条记录的文件夹副本，不会单独保存为记录，只能只读查看原文",
        "這是另一筆記錄的資料夾副本，不會單獨儲存為記錄，只能唯讀檢視原文",
        "This folder is a copy of another record's folder. It is not kept as a record of its own: its "
        "transcript opens read-only");
}

// The detail is appended unchanged after the colon, so an empty one leaves the text ending in a
// colon. The English text carries its own trailing space; the full-width Chinese colon needs none.
QString historyTranscriptHeadOnly(AppLanguage lang, const QString& detail)
{
    return localizedLiteral(lang, "无法读取完整原文，仅显示开头，不能编辑：",
               "無法讀取完整原文，僅顯示開頭，不能編輯：",
               "The whole transcript could not be read. Only its beginning is shown, and it cannot be "
               "edited: ")
        + detail;
}

namespace {

// English counts are singular for exactly 1, 0 included in the plural.
QString englishCount(qint64 count, const char* one, const char* many)
{
    // The singular text is returned whole, so it must contain the digit itself, while the plural
    // is only a suffix and must begin with a space: 1 gives "1 item", 0 gives "0 items".
    return count == 1 ? QString::fromUtf8(one) : QString::number(count) + QString::fromUtf8(many);
}

} // namespace

QString charCount(AppLanguage lang, qint64 n)
{
    // The separator dot is part of the result in each language, so callers must not add one of
    // their own: 1200 gives "· 1200 chars".
    return QStringLiteral("· ") + QString::number(n) + localizedLiteral(lang, " 字", " 字", " chars");
}

QString currentRecordingDuration(AppLanguage lang, const QString& duration)
{
    return localizedLiteral(lang, "本次 ", "本次 ", "This recording ") + duration;
}

QString totalRecordingDuration(AppLanguage lang, const QString& duration)
{
    return localizedLiteral(lang, "累计 ", "累計 ", "Total ") + duration;
}

QString historyResultCount(AppLanguage lang, qint64 count, bool matching)
{
    // English leaves early because it needs a singular form; the Chinese measure words below do
    // not change with the number. With matching set, 1 gives "1 match" in English and "1 条匹配" in
    // Simplified Chinese.
    if (lang == AppLanguage::en)
        return matching ? englishCount(count, "1 match", " matches")
                        : englishCount(count, "1 recording", " recordings");
    const QString n = QString::number(count);
    if (matching)
        return n + localizedLiteral(lang, " 条匹配", " 條符合", " matches");
    return n + localizedLiteral(lang, " 条记录", " 條記錄", " recordings");
}

QString historyDayItemCount(AppLanguage lang, qint64 count)
{
    if (lang == AppLanguage::en)
        return englishCount(count, "1 item", " items");
    return QString::number(count) + localizedLiteral(lang, " 条", " 條", " items");
}

QString historySelectedCount(AppLanguage lang, qint64 count)
{
    const QString n = QString::number(count);
    // The English prefix is empty because its word order puts the number first: 3 gives "3
    // selected" but "已选 3 份".
    return localizedLiteral(lang, "已选 ", "已選 ", "") + n
        + localizedLiteral(lang, " 份", " 份", " selected");
}

QString moveToRecordFolderAction(AppLanguage lang, qint64 count)
{
    // A single record needs no number, and 0 is treated the same way, so the label shows a count
    // only from 2 up, as in "Move 2".
    if (count <= 1)
        return localizedLiteral(lang, "移动", "移動", "Move");
    return localizedLiteral(lang, "移动 ", "移動 ", "Move ") + QString::number(count)
        + localizedLiteral(lang, " 份", " 份", "");
}

QString moveToRecordFolderMessage(AppLanguage lang, const std::optional<QString>& title, qint64 count)
{
    // Several records are described by their number alone and the title is not read. Counts of 0
    // and 1 go on to the single-record wording.
    if (count > 1) {
        return localizedLiteral(lang, "将已选的 ", "將已選的 ", "Move ") + QString::number(count)
            + localizedLiteral(lang, " 份记录移到目标记录夹。每份对应的 Records 文档文件会一并搬家。",
                " 份記錄移到目標記錄夾。每份對應的 Records 文件會一併搬家。",
                " selected recordings to another folder. Each Records document file moves with them.");
    }
    // A missing title, an empty one and one made only of whitespace all become the empty string
    // here, so the one check below covers the three cases.
    const QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(title.value_or(QString()));
    if (trimmed.isEmpty()) {
        return localizedLiteral(lang, "将这份记录移到另一个记录夹。对应的 Records 文档文件会一并搬家。",
            "將這份記錄移到另一個記錄夾。對應的 Records 文件會一併搬家。",
            "Move this recording to another folder. Its Records document file moves with it.");
    }
    // Uses the trimmed title so that the quotation marks sit tight around it: " Standup " is shown
    // as “Standup”.
    return localizedLiteral(lang, "将「", "將「", "Move “") + trimmed
        + localizedLiteral(lang, "」移到另一个记录夹。对应的 Records 文档文件会一并搬家。",
            "」移到另一個記錄夾。對應的 Records 文件會一併搬家。",
            "” to another folder. Its Records document file moves with it.");
}

QString moveToRecordFolderDone(AppLanguage lang, const QString& folder)
{
    // A blank folder name is replaced by the label of the default folder, so the message always
    // names a destination.
    QString name = TextTrimming::trimmedWhitespacesAndNewlines(folder);
    if (name.isEmpty())
        name = localizedLiteral(lang, "默认记录夹", "預設記錄夾", "Default Folder");
    return localizedLiteral(lang, "已移到 ", "已移到 ", "Moved to ") + name;
}

QString historyBackgroundActivityLabel(AppLanguage lang, const LongSessionHistoryBackgroundActivity& activity)
{
    using Kind = LongSessionHistoryBackgroundActivity::Kind;
    // Of the kinds listed, only transcribing leaves the switch; the others return at once and
    // ignore percent even if it is set.
    switch (activity.kind) {
    case Kind::recording:
        return localizedLiteral(lang, "录音中", "錄音中", "Recording");
    case Kind::finishingTranscription:
        return localizedLiteral(lang, "收尾转写中", "收尾轉寫中", "Finishing transcription");
    case Kind::extracting:
        return localizedLiteral(lang, "提炼中", "提煉中", "Extracting");
    case Kind::transcribing:
        break;
    }
    // Tests whether a percentage is present, not whether it is above zero: a stored 0 still gives
    // "Transcribing · 0%". The dereference below relies on this check.
    if (!activity.percent)
        return localizedLiteral(lang, "转写中", "轉寫中", "Transcribing");
    return localizedLiteral(lang, "转写中 · ", "轉寫中 · ", "Transcribing · ")
        + QString::number(*activity.percent) + u'%';
}

QString historyMonthTitle(AppLanguage lang, const QDateTime& date, const QTimeZone& timeZone)
{
    // The zone passed in decides the month near a boundary: 23:30 UTC on 31 March is already April
    // in UTC+2. A caller that groups sessions by month needs the same zone for both.
    const QString pattern = localizedLiteral(lang, "yyyy年M月", "yyyy年M月", "yyyy-MM");
    return DateFormatter::format(date, pattern, dateFormatLocaleNameOf(lang), timeZone);
}

QString historyDaySectionTitle(AppLanguage lang, const QDateTime& date, const Calendar& calendar)
{
    const QString pattern = localizedLiteral(lang, "M月d日 EEE", "M月d日 EEE", "EEE, MMM d");
    // Formatted in the calendar's own zone, so that the printed day and the today check below
    // agree on where a day begins.
    const QString formatted = DateFormatter::format(date, pattern, dateFormatLocaleNameOf(lang), calendar.timeZone());
    if (!calendar.isDateInToday(date))
        return formatted;
    // The word for today is put in front of the date and does not replace it, as in "Today · Tue,
    // Mar 5".
    return localizedLiteral(lang, "今天", "今天", "Today") + QStringLiteral(" · ") + formatted;
}

QString historyRecordedTime(const QDateTime& date, const Calendar& calendar)
{
    // An invalid date has no components: it reads as midnight.
    const DateComponents parts = date.isValid() ? calendar.components(date) : DateComponents {};
    // Always 24-hour with both parts padded to two digits, whatever the language: hour 9 and
    // minute 5 give "09:05". %02d reads an int, so the field types matter here.
    return QString::asprintf("%02d:%02d", parts.hour, parts.minute);
}

// ---- Stored sessions: deleting, discarding and the record archive ----

QString recordDeletionFailed(AppLanguage lang, bool documentWasTrashed, const QString&)
{
    // The flag tells a half-finished deletion, with the document already in Trash, from the
    // general failure. Both texts say the app record was kept, so they fit only while it still
    // exists. The unnamed last argument never reaches the text.
    if (documentWasTrashed)
        return localizedLiteral(lang, "文档已移入废纸篓，但 App 记录未能删除，已保留。请重试。",
            "文件已移入廢紙簍，但 App 記錄未能刪除，已保留。請重試。",
            "The document is in Trash, but the app record could not be deleted. It was kept; please retry.");
    return localizedLiteral(lang, "删除未完成，App 记录已保留。", "刪除未完成，App 記錄已保留。",
        "Deletion did not finish. The app record was kept.");
}

QString recordsRootDeletePartialFailure(AppLanguage lang, int failedCount)
{
    const QString count = QString::number(failedCount);
    // The English "item(s)" fits both one and many, so no separate singular is chosen here.
    return localizedLiteral(lang, "有 ", "有 ", "") + count
        + localizedLiteral(lang, " 条历史未能移入废纸篓，已保留并停止继续清理。",
            " 條歷史未能移入廢紙簍，已保留並停止繼續清理。",
            " history item(s) could not be moved to Trash. They were kept and cleanup stopped.");
}

QString historyCleanupFailed(AppLanguage lang)
{
    return localizedLiteral(lang, "历史清理失败", "歷史清理失敗", "History cleanup failed");
}

QString historyMoveFailed()
{
    return QStringLiteral("移动失败");
}

QString sharedRecordDeletedElsewhere()
{
    return QStringLiteral("这份记录已在其他设备删除。本机记录仍保留，不会自动重新上传。");
}

} // namespace velmora::LongSessionL10n
