#include "VelmoraBase/files/FileError.h"

#include "VelmoraBase/log/LogFormat.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>

namespace velmora {

namespace {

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

CodeMessages messagesFor(FileErrorCode code)
{
    switch (code) {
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
    }
    return messagesFor(FileErrorCode::NSFileWriteUnknownError);
}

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
        return true;
    }
    return false;
}

QString errnoName(int err)
{
    const char* name = ::strerrorname_np(err);
    return name ? QString::fromLatin1(name) : QStringLiteral("errno %1").arg(err);
}

QString errnoDescription(int err)
{
    // The English text regardless of the process locale.
    const char* text = ::strerrordesc_np(err);
    return text ? QString::fromLatin1(text) : QStringLiteral("Unknown error %1").arg(err);
}

} // namespace

FileError FileError::make(FileErrorCode code, const QString& path, int posixCode)
{
    return FileError { Domain::file, int(code), posixCode, path };
}

FileError FileError::fromErrno(int err, FileAccess access, const QString& path)
{
    const bool read = access == FileAccess::read;
    FileErrorCode code
        = read ? FileErrorCode::NSFileReadUnknownError : FileErrorCode::NSFileWriteUnknownError;
    switch (err) {
    case ENOENT:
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
        code = read ? FileErrorCode::NSFileReadTooLargeError : FileErrorCode::NSFileWriteOutOfSpaceError;
        break;
    case EWOULDBLOCK:
    case ENOLCK:
        code = FileErrorCode::NSFileLockingError;
        break;
    default:
        break;
    }
    return make(code, path, err);
}

FileError FileError::posix(int err, const QString& path)
{
    const int number = err > 0 ? err : EIO;
    return FileError { Domain::posix, number, number, path };
}

FileError FileError::asPosix() const
{
    if (domain == Domain::posix)
        return *this;
    return posix(posixCode, path);
}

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

bool FileError::isFileExists() const
{
    if (domain == Domain::posix)
        return code == EEXIST;
    return code == int(FileErrorCode::NSFileWriteFileExistsError);
}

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
    if (error.domain == FileError::Domain::posix) {
        switch (language) {
        case AppLanguage::zhCN:
            return QStringLiteral("文件操作失败（%1）。").arg(errnoName(error.code));
        case AppLanguage::zhTW:
            return QStringLiteral("檔案操作失敗（%1）。").arg(errnoName(error.code));
        case AppLanguage::en:
            return QStringLiteral("The file operation failed: %1.").arg(errnoDescription(error.code));
        }
    }
    const std::optional<FileErrorCode> code = error.fileCode();
    const CodeMessages messages = messagesFor(code.value_or(FileErrorCode::NSFileWriteUnknownError));
    const QString name = error.path.isEmpty() ? QString() : QFileInfo(error.path).fileName();
    const MessageTemplates& chosen = name.isEmpty() ? messages.unnamed : messages.named;
    const char* text = language == AppLanguage::zhCN ? chosen.zhCN
        : language == AppLanguage::zhTW              ? chosen.zhTW
                                                     : chosen.en;
    QString message = QString::fromUtf8(text);
    return name.isEmpty() ? message : message.arg(name);
}

} // namespace velmora
