/*
 * Gives an ArchiveError the three things an error needs outside the archive: a domain shared by
 * all cases, a number, and a sentence for the user in the chosen language. The functions keep no
 * state and do no I/O, so their result depends on their arguments alone. The number follows the
 * declaration order in the header, while the text is chosen by a switch over the case. A new case
 * therefore needs a place in the enum and a branch here.
 */
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveResults.h"

#include "VelmoraBase/core/LocalizedLiteral.h"

namespace velmora::LongSessionRecordArchive {

// The parameter has no name because the domain is the same for each case; the code tells the cases
// apart.
QString errorDomain(ArchiveError)
{
    return QStringLiteral("Velmora.LongSessionRecordArchive.ArchiveError");
}

// The code is the enumerator's position, counted from 0: desktopUnavailable gives 0,
// invalidArchiveState 2 and notYetArchived 16. Inserting or reordering cases shifts the codes
// after that point, so a case added at the end leaves the present numbers as they are.
int errorCode(ArchiveError error)
{
    return static_cast<int>(error);
}

QString errorMessage(ArchiveError error, AppLanguage language)
{
    // Binds the language once, so a branch passes just its texts. The three parameters share one
    // type, so texts given in the wrong order still compile and show up as the wrong language.
    const auto pick = [language](const char* zhCN, const char* zhTW, const char* en) {
        return localizedLiteral(language, zhCN, zhTW, en);
    };
    // There is no default branch, which lets a compiler that checks enum switches point at a case
    // without a message.
    switch (error) {
    case ArchiveError::desktopUnavailable:
        return pick("无法找到桌面目录。", "找不到桌面目錄。", "Could not locate the Desktop folder.");
    case ArchiveError::invalidFolderName:
        return pick("记录夹名称无效。", "記錄夾名稱無效。", "Invalid record folder name.");
    // savePendingFirstArchive returns this case too, when something unexpected lies at the pending
    // file's path or the bytes read back differ.
    case ArchiveError::invalidArchiveState:
        return pick("记录映射已损坏；为避免重复或覆盖，Velmora 已停止自动写入。",
            "記錄對應已損壞；為避免重複或覆蓋，Velmora 已停止自動寫入。",
            "The record index link is damaged. Velmora paused auto-writing to avoid duplicates or "
            "overwrites.");
    case ArchiveError::archivedDocumentMissing:
        return pick("对应的 Records 文档已被删除；Velmora 不会自动重新创建。",
            "對應的 Records 文件已被刪除；Velmora 不會自動重新建立。",
            "The matching document in Records was deleted; Velmora won’t recreate it automatically.");
    case ArchiveError::archivedDocumentModified:
        return pick("Records 文档结构无法可靠识别；Velmora 已保留你的版本，不会自动覆盖。",
            "Records 文件結構無法可靠辨識；Velmora 已保留你的版本，不會自動覆蓋。",
            "The Records document structure changed in an unrecognized way; Velmora preserved your file "
            "instead "
            "of overwriting it.");
    case ArchiveError::archivedDocumentChangedDuringWrite:
        return pick("Records 文档刚刚有新修改，本次保存已停止，未覆盖新内容。请稍后重试。",
            "Records 文件剛剛有新修改，本次儲存已停止，未覆蓋新內容。請稍後重試。",
            "The Records document was updated elsewhere just now. Save stopped without overwriting newer "
            "edits; "
            "try again shortly.");
    case ArchiveError::archivedDocumentCloudConflict:
        return pick("这条记录在云盘中有不同版本，暂未同步。已有内容均已保留，请先处理版本冲突。",
            "這筆記錄在雲端硬碟中有不同版本，暫未同步。現有內容皆已保留，請先處理版本衝突。",
            "This record has conflicting versions in the cloud drive. All existing content is kept; "
            "resolve the conflict before syncing.");
    case ArchiveError::continuationSourceConflict:
        return pick("Records 原文和续录内容都有新修改，暂未同步。两份内容均已保留，请先核对原文。",
            "Records 原文與續錄內容都有新修改，暫未同步。兩份內容皆已保留，請先核對原文。",
            "Both the Records file and continued recording were modified. Both versions are kept; review the "
            "transcript first.");
    // The text promises that nothing was deleted, so this case fits only a refusal that comes
    // before any removal.
    case ArchiveError::documentIdentityUnverified:
        return pick("无法确认对应文档，本次未删除。记录已保留，请确认文件位置后重试。",
            "無法確認對應文件，本次未刪除。記錄已保留，請確認檔案位置後重試。",
            "The matching document could not be confirmed. Nothing was deleted. Check its location and try "
            "again.");
    case ArchiveError::recordsUnavailableForDeletion:
        return pick("暂时无法读取 Records 文件夹，本次未删除。请稍后重试。",
            "暫時無法讀取 Records 資料夾，本次未刪除。請稍後重試。",
            "The Records folder could not be read. Nothing was deleted. Please try again later.");
    case ArchiveError::unsafeArchivePath:
        return pick("记录映射指向 Velmora Records 之外；已停止自动写入。",
            "記錄對應指向 Velmora Records 之外；已停止自動寫入。",
            "The record link points outside Velmora Records, so automatic writes stopped.");
    case ArchiveError::recordsRootStillAvailable:
        return pick("Velmora Records 仍可访问；已取消批量删除。",
            "Velmora Records 仍可存取；已取消批次刪除。",
            "Velmora Records is still accessible; bulk removal was cancelled.");
    case ArchiveError::folderAlreadyExists:
        return pick("已有同名记录夹。", "已有同名記錄夾。", "A folder with this name already exists.");
    case ArchiveError::folderNotFound:
        return pick("记录夹不存在或已被移动。", "記錄夾不存在或已被移動。",
            "The folder no longer exists or was moved.");
    case ArchiveError::invalidFolderDestination:
        return pick("无法把文档移动到这个记录夹。", "無法將文件移動到這個記錄夾。",
            "Couldn’t move the document into that folder.");
    case ArchiveError::folderContainsUnmanagedItems:
        return pick("这个记录夹里还有其它文件，删除会误伤它们，已取消。请先在文件管理器里挪走或确认后再试。",
            "這個記錄夾裡還有其他檔案，刪除會誤傷它們，已取消。請先在檔案管理員移走或確認後再試。",
            "This folder contains other files, so deleting it was cancelled to keep them safe. Move or "
            "review those files in your file manager first.");
    case ArchiveError::notYetArchived:
        return pick("这份记录还没有桌面文档，或内容尚未可导出，无法移到记录夹。",
            "這筆記錄尚未建立桌面文件，或內容尚無法匯出，無法移至記錄夾。",
            "This record does not have a saved document yet, so it can’t be moved to a folder yet.");
    }
    // Reached only by a value that matches no enumerator, such as one cast from a foreign integer;
    // the message is then empty.
    return {};
}

} // namespace velmora::LongSessionRecordArchive
