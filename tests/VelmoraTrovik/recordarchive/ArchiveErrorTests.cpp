/*
 * Checks archive error wording against a fixed table, where a row names an error code, an
 * interface language and the exact text expected. One loop wraps the code in the general Error
 * type and asks that for the message, so the lookup from code to text is tested along with the
 * words. A reworded message needs its row changed to match, down to the punctuation.
 */
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveResults.h"

#include "VelmoraBase/core/Error.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

namespace Archive = LongSessionRecordArchive;
using Archive::ArchiveError;

// The rows worded for this desktop (the file manager, the cloud drive) and a
// sample of those kept as written, each through the error's own message.
TEST(ArchiveErrorMessages, RowsInEachInterfaceLanguage)
{
    struct Case {
        ArchiveError error;
        AppLanguage language;
        const char* message;
    };
    const Case cases[] = {
        { ArchiveError::folderNotFound, AppLanguage::zhTW, "記錄夾不存在或已被移動。" },
        { ArchiveError::folderNotFound, AppLanguage::zhCN, "记录夹不存在或已被移动。" },
        { ArchiveError::unsafeArchivePath, AppLanguage::zhTW,
            "記錄對應指向 Velmora Records 之外；已停止自動寫入。" },
        { ArchiveError::unsafeArchivePath, AppLanguage::en,
            "The record link points outside Velmora Records, so automatic writes stopped." },
        { ArchiveError::folderContainsUnmanagedItems, AppLanguage::zhCN,
            "这个记录夹里还有其它文件，删除会误伤它们，已取消。请先在文件管理器里挪走或确认后再试。" },
        { ArchiveError::folderContainsUnmanagedItems, AppLanguage::zhTW,
            "這個記錄夾裡還有其他檔案，刪除會誤傷它們，已取消。請先在檔案管理員移走或確認後再試。" },
        { ArchiveError::folderContainsUnmanagedItems, AppLanguage::en,
            "This folder contains other files, so deleting it was cancelled to keep them safe. Move or "
            "review "
            "those files in your file manager first." },
        { ArchiveError::archivedDocumentCloudConflict, AppLanguage::zhTW,
            "這筆記錄在雲端硬碟中有不同版本，暫未同步。現有內容皆已保留，請先處理版本衝突。" },
        { ArchiveError::notYetArchived, AppLanguage::zhTW,
            "這筆記錄尚未建立桌面文件，或內容尚無法匯出，無法移至記錄夾。" },
        { ArchiveError::notYetArchived, AppLanguage::zhCN,
            "这份记录还没有桌面文档，或内容尚未可导出，无法移到记录夹。" },
    };
    for (const Case& c : cases) {
        // The trace carries only the code's number, so rows that share a code are told apart by
        // the expected text in the failure output.
        SCOPED_TRACE(int(c.error));
        // The table holds narrow literals, so they are decoded as UTF-8 before comparison with the
        // QString. EXPECT rather than ASSERT lets the remaining rows run after a mismatch.
        EXPECT_EQ(Error(c.error).message(c.language), QString::fromUtf8(c.message));
    }
}

} // namespace
} // namespace velmora::test
