/*
 * Turns errno values and file error codes into FileError values, and those into yes/no answers,
 * log lines and messages for the user. fromErrno() picks a file code by errno and kind of access,
 * posix() keeps the bare errno, and both carry the errno in posixCode so that asPosix(),
 * isOutOfSpace() and the log line can still use it. The predicates read the domain first where a
 * number means different things in each. errorMessage() goes through fileCode() to the text table
 * in messagesFor(), so that table and isKnownFileCode() have to list the same codes. Nothing here
 * keeps state between calls.
 */
#include "VelmoraBase/files/FileError.h"

#include "VelmoraBase/core/LocalizedLiteral.h"
#include "VelmoraBase/log/LogFormat.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>

namespace velmora {

namespace {

// One sentence in three languages. The pointers are not owned: they point at string literals,
// which live as long as the program, so copies of the struct can be returned and kept freely.
struct MessageTemplates {
    const char* zhCN;
    const char* zhTW;
    const char* en;
};

// %1 is the item's name; the second set is used when no path is known.
struct CodeMessages {
    MessageTemplates named;
    MessageTemplates unnamed;
};

// Has no default label, so a compiler that warns about unhandled enumerators can point out a new
// code without a text. A new code needs a case here and in isKnownFileCode(): with only the case
// here, fileCode() returns nothing and errorMessage() shows the general "couldn't be saved" text
// instead.
CodeMessages messagesFor(FileErrorCode code)
{
    switch (code) {
    // Both codes mean a missing item and share one text; fromErrno() chooses between them by
    // access.
    case FileErrorCode::NSFileNoSuchFileError:
    case FileErrorCode::NSFileReadNoSuchFileError:
        return { { "文件“%1”不存在。", "檔案「%1」不存在。", "The file “%1” doesn’t exist." },
            { "文件不存在。", "檔案不存在。", "The file doesn’t exist." } };
    case FileErrorCode::NSFileLockingError:
        return { { "无法锁定文件“%1”。", "無法鎖定檔案「%1」。", "The file “%1” couldn’t be locked." },
            { "无法锁定文件。", "無法鎖定檔案。", "The file couldn’t be locked." } };
    case FileErrorCode::NSFileReadUnknownError:
        return { { "无法读取文件“%1”。", "無法讀取檔案「%1」。", "The file “%1” couldn’t be read." },
            { "无法读取文件。", "無法讀取檔案。", "The file couldn’t be read." } };
    case FileErrorCode::NSFileReadNoPermissionError:
        return { { "没有读取文件“%1”的权限。", "沒有讀取檔案「%1」的權限。",
                     "You don’t have permission to read the file “%1”." },
            { "没有读取文件的权限。", "沒有讀取檔案的權限。",
                "You don’t have permission to read the file." } };
    case FileErrorCode::NSFileReadInvalidFileNameError:
    case FileErrorCode::NSFileWriteInvalidFileNameError:
        return { { "文件名“%1”无效。", "檔名「%1」無效。", "The file name “%1” is invalid." },
            { "文件名无效。", "檔名無效。", "The file name is invalid." } };
    case FileErrorCode::NSFileReadCorruptFileError:
        return { { "文件“%1”已损坏或格式不正确。", "檔案「%1」已損毀或格式不正確。",
                     "The file “%1” is damaged or isn’t in the expected format." },
            { "文件已损坏或格式不正确。", "檔案已損毀或格式不正確。",
                "The file is damaged or isn’t in the expected format." } };
    case FileErrorCode::NSFileReadTooLargeError:
        return { { "文件“%1”太大，无法读取。", "檔案「%1」太大，無法讀取。",
                     "The file “%1” is too large to read." },
            { "文件太大，无法读取。", "檔案太大，無法讀取。", "The file is too large to read." } };
    case FileErrorCode::NSFileWriteUnknownError:
        return { { "无法保存文件“%1”。", "無法儲存檔案「%1」。", "The file “%1” couldn’t be saved." },
            { "无法保存文件。", "無法儲存檔案。", "The file couldn’t be saved." } };
    case FileErrorCode::NSFileWriteNoPermissionError:
        return {
            { "没有保存“%1”的权限。", "沒有儲存「%1」的權限。", "You don’t have permission to save “%1”." },
            { "没有保存文件的权限。", "沒有儲存檔案的權限。", "You don’t have permission to save the file." }
        };
    case FileErrorCode::NSFileWriteFileExistsError:
        return { { "“%1”已存在。", "「%1」已存在。", "“%1” already exists." },
            { "同名项目已存在。", "同名項目已存在。", "An item with the same name already exists." } };
    case FileErrorCode::NSFileWriteOutOfSpaceError:
        return { { "磁盘空间不足，无法保存“%1”。", "磁碟空間不足，無法儲存「%1」。",
                     "There isn’t enough disk space to save “%1”." },
            { "磁盘空间不足，无法保存文件。", "磁碟空間不足，無法儲存檔案。",
                "There isn’t enough disk space to save the file." } };
    case FileErrorCode::NSFileWriteVolumeReadOnlyError:
        return { { "无法保存“%1”，因为所在的磁盘是只读的。", "無法儲存「%1」，因為所在的磁碟是唯讀的。",
                     "“%1” couldn’t be saved because the volume is read-only." },
            { "无法保存文件，因为所在的磁盘是只读的。", "無法儲存檔案，因為所在的磁碟是唯讀的。",
                "The file couldn’t be saved because the volume is read-only." } };
    case FileErrorCode::NSCoderInvalidValueError:
        return { { "“%1”的数据不完整，无法使用。", "「%1」的資料不完整，無法使用。",
                     "The data of “%1” isn’t complete and couldn’t be used." },
            { "数据不完整，无法使用。", "資料不完整，無法使用。", "The data isn’t complete and couldn’t be used." } };
    case FileErrorCode::rootMoved:
        return { { "记录文件夹“%1”已被移动或替换，请重新选择。", "記錄資料夾「%1」已被移動或取代，請重新選擇。",
                     "The records folder “%1” moved or was replaced. Choose it again." },
            { "记录文件夹已被移动或替换，请重新选择。", "記錄資料夾已被移動或取代，請重新選擇。",
                "The records folder moved or was replaced. Choose it again." } };
    case FileErrorCode::noReplaceUnsupported:
        return { { "“%1”所在磁盘的文件系统无法安全地新建或移动文件（不支持不覆盖的重命名，也不支持硬链接）。",
                     "「%1」所在磁碟的檔案系統無法安全地新增或移動檔案（不支援不覆寫的重新命名，也不支援硬連結）。",
                     "The file system of the drive holding “%1” can’t create or move files safely (it supports "
                     "neither renaming without replacing nor hard links)." },
            { "所在磁盘的文件系统无法安全地新建或移动文件（不支持不覆盖的重命名，也不支持硬链接）。",
                "所在磁碟的檔案系統無法安全地新增或移動檔案（不支援不覆寫的重新命名，也不支援硬連結）。",
                "The drive’s file system can’t create or move files safely (it supports neither renaming "
                "without replacing nor hard links)." } };
    case FileErrorCode::folderIntoItself:
        return { { "无法把文件夹“%1”移到它自己或它的子文件夹里。", "無法把資料夾「%1」移到它自己或它的子資料夾裡。",
                     "The folder “%1” can’t be moved into itself or one of its subfolders." },
            { "无法把文件夹移到它自己或它的子文件夹里。", "無法把資料夾移到它自己或它的子資料夾裡。",
                "A folder can’t be moved into itself or one of its subfolders." } };
    case FileErrorCode::lockTimedOut:
        return { { "“%1”正被另一个 Velmora 进程占用，且长时间没有响应。", "「%1」正被另一個 Velmora 行程佔用，且長時間沒有回應。",
                     "“%1” is held by another Velmora process that isn’t responding." },
            { "文件正被另一个 Velmora 进程占用，且长时间没有响应。", "檔案正被另一個 Velmora 行程佔用，且長時間沒有回應。",
                "The file is held by another Velmora process that isn’t responding." } };
    case FileErrorCode::lockAlreadyHeld:
        return { { "无法锁定“%1”：这一操作已经持有它的锁。", "無法鎖定「%1」：這一操作已經持有它的鎖。",
                     "“%1” couldn’t be locked: this operation already holds its lock." },
            { "无法锁定：这一操作已经持有该锁。", "無法鎖定：這一操作已經持有該鎖。",
                "The lock couldn’t be taken: this operation already holds it." } };
    case FileErrorCode::writerHeldOpen:
        return { { "“%1”仍被另一个程序打开写入，暂时无法读取。", "「%1」仍被另一個程式開啟寫入，暫時無法讀取。",
                     "“%1” is still open for writing in another program, so it can’t be read yet." },
            { "文件仍被另一个程序打开写入，暂时无法读取。", "檔案仍被另一個程式開啟寫入，暫時無法讀取。",
                "The file is still open for writing in another program, so it can’t be read yet." } };
    }
    // Reached for a value outside the cases above, since an enum can hold a number that has no
    // enumerator. The recursion is one level deep, because NSFileWriteUnknownError has a case that
    // returns; removing that case would make this call itself without end.
    return messagesFor(FileErrorCode::NSFileWriteUnknownError);
}

// The code field of a FileError is a plain int, so the cast may yield a value that no enumerator
// has. Such a value matches no case and ends at the final return false.
bool isKnownFileCode(int code)
{
    switch (FileErrorCode(code)) {
    case FileErrorCode::NSFileNoSuchFileError:
    case FileErrorCode::NSFileLockingError:
    case FileErrorCode::NSFileReadUnknownError:
    case FileErrorCode::NSFileReadNoPermissionError:
    case FileErrorCode::NSFileReadInvalidFileNameError:
    case FileErrorCode::NSFileReadCorruptFileError:
    case FileErrorCode::NSFileReadNoSuchFileError:
    case FileErrorCode::NSFileReadTooLargeError:
    case FileErrorCode::NSFileWriteUnknownError:
    case FileErrorCode::NSFileWriteNoPermissionError:
    case FileErrorCode::NSFileWriteInvalidFileNameError:
    case FileErrorCode::NSFileWriteFileExistsError:
    case FileErrorCode::NSFileWriteOutOfSpaceError:
    case FileErrorCode::NSFileWriteVolumeReadOnlyError:
    case FileErrorCode::NSCoderInvalidValueError:
    case FileErrorCode::rootMoved:
    case FileErrorCode::noReplaceUnsupported:
    case FileErrorCode::folderIntoItself:
    case FileErrorCode::lockTimedOut:
    case FileErrorCode::lockAlreadyHeld:
    case FileErrorCode::writerHeldOpen:
        return true;
    }
    return false;
}

QString errnoName(int err)
{
    const char* name = ::strerrorname_np(err);
    // strerrorname_np() returns null for a number it doesn't know, so the number itself is shown
    // then, as in "errno 9999".
    return name ? QString::fromLatin1(name) : QStringLiteral("errno %1").arg(err);
}

QString errnoDescription(int err)
{
    // The English text regardless of the process locale.
    const char* text = ::strerrordesc_np(err);
    // Null for an unknown number here too; building a QString from it would lose the number, so it
    // is put into the text.
    return text ? QString::fromLatin1(text) : QStringLiteral("Unknown error %1").arg(err);
}

} // namespace

FileError FileError::make(FileErrorCode code, const QString& path, int posixCode)
{
    return FileError { Domain::file, int(code), posixCode, path };
}

// Starts from the general code for the access and narrows it where the errno says more. Anything
// other than FileAccess::read is treated as a write. The original errno travels along, so folding
// several errnos into one code loses nothing: ENOTEMPTY becomes "file exists", yet the log still
// says ENOTEMPTY.
FileError FileError::fromErrno(int err, FileAccess access, const QString& path)
{
    const bool read = access == FileAccess::read;
    FileErrorCode code
        = read ? FileErrorCode::NSFileReadUnknownError : FileErrorCode::NSFileWriteUnknownError;
    switch (err) {
    case ENOENT:
        // Callers that only care whether the item is gone should ask isNoSuchFile(), which accepts
        // both codes. DirectoryWalker does so to pass over items removed since the listing.
        code = read ? FileErrorCode::NSFileReadNoSuchFileError : FileErrorCode::NSFileNoSuchFileError;
        break;
    case EACCES:
    case EPERM:
        code
            = read ? FileErrorCode::NSFileReadNoPermissionError : FileErrorCode::NSFileWriteNoPermissionError;
        break;
    case EEXIST:
    case ENOTEMPTY:
        code = FileErrorCode::NSFileWriteFileExistsError;
        break;
    case ENOSPC:
    case EDQUOT:
        // A read keeps the general read code, as the texts for a full or read-only disk speak of
        // saving. isOutOfSpace() still answers true for it, through posixCode.
        code = read ? FileErrorCode::NSFileReadUnknownError : FileErrorCode::NSFileWriteOutOfSpaceError;
        break;
    case EROFS:
        code = read ? FileErrorCode::NSFileReadUnknownError : FileErrorCode::NSFileWriteVolumeReadOnlyError;
        break;
    case ENAMETOOLONG:
        code = read ? FileErrorCode::NSFileReadInvalidFileNameError
                    : FileErrorCode::NSFileWriteInvalidFileNameError;
        break;
    case EFBIG:
        // A write beyond the allowed file size shares the message of a full disk, but
        // isOutOfSpace() tells them apart by the errno kept beside the code.
        code = read ? FileErrorCode::NSFileReadTooLargeError : FileErrorCode::NSFileWriteOutOfSpaceError;
        break;
    // EWOULDBLOCK is what a non-blocking flock() reports while the lock is held elsewhere. On
    // Linux EAGAIN is the same number, so a separate case for it would not compile.
    case EWOULDBLOCK:
    case ENOLCK:
        code = FileErrorCode::NSFileLockingError;
        break;
    // Other errnos, ENOTDIR or EIO for example, keep the general read or write code chosen at the
    // top.
    default:
        break;
    }
    return make(code, path, err);
}

FileError FileError::posix(int err, const QString& path)
{
    // A posix error always holds a positive errno. Zero and negative values become EIO, so a
    // negated errno such as -ENOENT must be turned positive before it is passed in.
    const int number = err > 0 ? err : EIO;
    return FileError { Domain::posix, number, number, path };
}

FileError FileError::asPosix() const
{
    if (domain == Domain::posix)
        return *this;
    // A file error made without an errno has posixCode 0 and so comes out as EIO. The file code is
    // dropped in the conversion: a rootMoved error no longer answers true to isRootMoved()
    // afterwards.
    return posix(posixCode, path);
}

// Empty for a posix error, whose code is an errno and must not be read as a FileErrorCode, and for
// a number that is not in the list of known codes.
std::optional<FileErrorCode> FileError::fileCode() const
{
    if (domain != Domain::file || !isKnownFileCode(code))
        return std::nullopt;
    return FileErrorCode(code);
}

bool FileError::isNoSuchFile() const
{
    if (domain == Domain::posix)
        return code == ENOENT;
    return code == int(FileErrorCode::NSFileNoSuchFileError)
        || code == int(FileErrorCode::NSFileReadNoSuchFileError);
}

// In the posix domain only EEXIST counts. In the file domain ENOTEMPTY does as well, because
// fromErrno() gives both the same code.
bool FileError::isFileExists() const
{
    if (domain == Domain::posix)
        return code == EEXIST;
    return code == int(FileErrorCode::NSFileWriteFileExistsError);
}

bool FileError::isOutOfSpace() const
{
    // The errno decides first, whichever the domain and access. The code is needed for errors made
    // directly with make() and no errno.
    if (posixCode == ENOSPC || posixCode == EDQUOT)
        return true;
    // fromErrno(EFBIG, ...) for a write yields this same code, although freeing disk space would
    // not help, so EFBIG is excluded.
    return domain == Domain::file && code == int(FileErrorCode::NSFileWriteOutOfSpaceError)
        && posixCode != EFBIG;
}

bool FileError::isRootMoved() const
{
    return domain == Domain::file && code == int(FileErrorCode::rootMoved);
}

// Gives domain and code, then the errno name and the path when there are any; a posix error for
// ENOENT ends its first part with "2 (ENOENT)". The path goes through logRedacted() and must not
// be added to the text in plain form.
QString FileError::logDescription() const
{
    QString text = QStringLiteral("%1 %2").arg(errorDomain(*this)).arg(code);
    if (posixCode != 0)
        text += QStringLiteral(" (%1)").arg(errnoName(posixCode));
    if (!path.isEmpty())
        text += QStringLiteral(" path=") + logRedacted(path);
    return text;
}

QString errorDomain(const FileError& error)
{
    return error.domain == FileError::Domain::posix ? FileError::kPosixDomain : FileError::kFileDomain;
}

int errorCode(const FileError& error)
{
    return error.code;
}

QString errorMessage(const FileError& error, AppLanguage language)
{
    // The path plays no part in the posix messages; only the errno is shown.
    if (error.domain == FileError::Domain::posix) {
        // English names the failure in words; the Chinese texts keep the errno name.
        return localizedLiteral(
            language, "文件操作失败（%1）。", "檔案操作失敗（%1）。", "The file operation failed: %1.")
            .arg(language == AppLanguage::en ? errnoDescription(error.code) : errnoName(error.code));
    }
    const std::optional<FileErrorCode> code = error.fileCode();
    // An unknown code falls back to the general save failure. The table is held in a local because
    // `chosen` below refers into it.
    const CodeMessages messages = messagesFor(code.value_or(FileErrorCode::NSFileWriteUnknownError));
    // Only the last path component is shown: "/data/notes.txt" gives "notes.txt". QFileInfo
    // returns an empty name for a path ending in "/", and the message is then the one without a
    // name.
    const QString name = error.path.isEmpty() ? QString() : QFileInfo(error.path).fileName();
    const MessageTemplates& chosen = name.isEmpty() ? messages.unnamed : messages.named;
    QString message = localizedLiteral(language, chosen.zhCN, chosen.zhTW, chosen.en);
    // The unnamed texts contain no %1, so arg() is called only when there is a name to put in.
    return name.isEmpty() ? message : message.arg(name);
}

} // namespace velmora
