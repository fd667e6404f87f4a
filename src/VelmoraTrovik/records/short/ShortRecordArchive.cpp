/*
 * Stands between the callers that deliver dictations and the outbox that stores them, and supplies
 * the archive's date text and error wording. Appending and reconciling first consult the user's
 * switch, then hand the work to the outbox; no day file is read or written here. A null outbox is
 * logged and the request dropped, so callers need not check for one. Each archive error maps to a
 * domain, a numeric code and a message in the chosen language.
 */
#include "VelmoraTrovik/records/short/ShortRecordArchive.h"

#include "VelmoraBase/core/LocalizedLiteral.h"
#include "VelmoraBase/dates/DateFormatter.h"
#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraBase/log/Trovlog.h"

namespace velmora {

QString toString(ShortRecordOutbox::TextKind kind)
{
    switch (kind) {
    case ShortRecordOutbox::TextKind::processed:
        return QStringLiteral("processed");
    case ShortRecordOutbox::TextKind::aiStructured:
        return QStringLiteral("aiStructured");
    }
    // Reached only for a value outside the enumerators.
    return QStringLiteral("processed");
}

bool ShortRecordArchive::isArchiveEnabled()
{
    const QString key = QStringLiteral("shortRecordArchiveEnabled");
    // Presence is tested first, so an absent key means on whatever boolValue gives for it; a
    // stored false yields false || false and switches archiving off.
    return !UserDefaults::standard().object(key).has_value() || UserDefaults::standard().boolValue(key);
}

void ShortRecordArchive::enqueueAppend(ShortRecordOutbox* outbox, const QString& text, const QString& entryID,
    const QDateTime& createdAt, AppLanguage language, TextKind kind)
{
    // Trimming serves only this test: a text of spaces and line breaks is dropped without a log
    // line, while any other goes on with its outer whitespace intact.
    if (!isArchiveEnabled() || text.trimmed().isEmpty())
        return;
    if (!outbox) {
        TROVLOG_INFO(Trovlog::general, "ShortRecordArchive: no outbox; entry dropped");
        return;
    }
    // The zone of the moment of dictation, so a later change of zone does
    // not move the entry to another day.
    outbox->enqueueAppend(text, entryID, createdAt, language, kind, QTimeZone::systemTimeZone());
}

void ShortRecordArchive::enqueueReconcileDocumentName(ShortRecordOutbox* outbox, AppLanguage language)
{
    if (!isArchiveEnabled())
        return;
    if (!outbox) {
        TROVLOG_INFO(Trovlog::general, "ShortRecordArchive: no outbox; reconcile skipped");
        return;
    }
    // The language is used only for this log line; the outbox's reconcile call takes none.
    TROVLOG_INFO(Trovlog::general, "ShortRecordArchive: reconcile for folder %{public}s",
        languageFolderName(language));
    outbox->enqueueReconcile();
}

QString ShortRecordArchive::formattedDate(
    const QDateTime& date, const QTimeZone& timeZone, const QString& format)
{
    // The zone decides the day: 23:30 UTC on 1 March, formatted as "yyyy-MM-dd" in UTC+8, gives 2
    // March.
    return DateFormatter::format(date, format, QStringLiteral("en_US_POSIX"), timeZone);
}

QString errorDomain(ShortRecordArchive::ArchiveError)
{
    // The same for every error; the parameter only selects the overload.
    return QStringLiteral("Velmora.ShortRecordArchive.ArchiveError");
}

int errorCode(ShortRecordArchive::ArchiveError error)
{
    // The code is the enumerator's position, from 0 for emptyText to 7 for layoutAmbiguous, so
    // inserting or reordering enumerators changes the codes.
    return static_cast<int>(error);
}

QString errorMessage(ShortRecordArchive::ArchiveError error, AppLanguage language)
{
    using E = ShortRecordArchive::ArchiveError;
    switch (error) {
    case E::emptyText:
        return localizedLiteral(language, "空白短录音不会写入归档。", "空白短錄音不會寫入歸檔。",
            "Blank short recordings are not saved to the archive.");
    case E::unsafePath:
        return localizedLiteral(language, "短录音归档不在 Velmora Records 内；Velmora 已停止写入。",
            "短錄音歸檔不在 Velmora Records 內；Velmora 已停止寫入。",
            "Short-recording archive points outside Velmora Records; writing stopped.");
    case E::invalidDocument:
        return localizedLiteral(language, "短录音归档无法读取；Velmora 已保留原文件。",
            "短錄音歸檔無法讀取；Velmora 已保留原檔案。",
            "Couldn’t read the short-recording archive; the original file was kept.");
    case E::filenameConflict:
        return localizedLiteral(language, "短录音归档文件夹名称冲突；Velmora 已保留现有文件。",
            "短錄音歸檔資料夾名稱衝突；Velmora 已保留現有檔案。",
            "Short-recording folder name conflict; existing files were kept.");
    case E::migrationVerificationFailed:
        return localizedLiteral(language, "旧短录音迁移核对失败；Velmora 已保留旧文件。",
            "舊短錄音遷移核對失敗；Velmora 已保留舊檔案。",
            "Legacy short-recording migration check failed; original files were kept.");
    case E::invalidRootPath:
        return localizedLiteral(language, "短录音历史路径无效；Velmora 已保留原路径。",
            "短錄音歷史路徑無效；Velmora 已保留原路徑。",
            "Invalid short-recording history folder; the existing location was kept.");
    case E::rootRelocationFailed:
        return localizedLiteral(language, "短录音历史迁移失败；Velmora 已保留原路径。",
            "短錄音歷史遷移失敗；Velmora 已保留原路徑。",
            "Couldn’t move short-recording history; the existing location was kept.");
    case E::layoutAmbiguous:
        return localizedLiteral(language, "多个短录音文件夹中有同一天的记录；Velmora 已保留现有文件。",
            "多個短錄音資料夾中有同一天的記錄；Velmora 已保留現有檔案。",
            "Multiple short-recording folders contain entries for the same day; existing files were kept.");
    }
    // Only a value outside the enumerators gets this empty message.
    return QString();
}

} // namespace velmora
