#include "VelmoraBase/files/CompareAndWrite.h"

#include "VelmoraBase/files/PosixFile.h"

#include <QCryptographicHash>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace velmora {

namespace {

CompareAndWriteError fileFailure(const FileError& error)
{
    return CompareAndWriteError { CompareAndWriteError::Kind::file, std::nullopt, error };
}

std::optional<QString> revisionOf(const std::optional<QByteArray>& bytes)
{
    if (!bytes)
        return std::nullopt;
    return CompareAndWrite::revision(*bytes);
}

std::expected<UniqueFd, FileError> takeLock(
    int dirFd, const CompareAndWriteOptions& options, const QString& pathForErrors)
{
    if (!options.lockFilePath.isEmpty())
        return PosixFile::lockFileExclusive(options.lockFilePath);
    // A fresh open file description: flock on the caller's own descriptor
    // would not exclude another thread sharing it.
    UniqueFd fd(::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return std::unexpected(FileError::fromErrno(errno, FileAccess::write, pathForErrors));
    return PosixFile::lockExclusive(std::move(fd), pathForErrors);
}

} // namespace

bool ExpectedContent::matches(const std::optional<QByteArray>& current) const
{
    switch (kind) {
    case Kind::absent:
        return !current.has_value();
    case Kind::bytes:
        return current.has_value() && *current == value;
    case Kind::revision:
        return current.has_value() && CompareAndWrite::revision(*current).toLatin1() == value;
    }
    return false;
}

QString errorDomain(const CompareAndWriteError& error)
{
    if (error.kind == CompareAndWriteError::Kind::file)
        return errorDomain(error.file);
    return QStringLiteral("Velmora.CompareAndWrite");
}

int errorCode(const CompareAndWriteError& error)
{
    switch (error.kind) {
    case CompareAndWriteError::Kind::conflict:
        return 1;
    case CompareAndWriteError::Kind::readBackMismatch:
        return 2;
    case CompareAndWriteError::Kind::file:
        return errorCode(error.file);
    }
    return 0;
}

QString errorMessage(const CompareAndWriteError& error, AppLanguage language)
{
    switch (error.kind) {
    case CompareAndWriteError::Kind::conflict:
        switch (language) {
        case AppLanguage::zhCN:
            return QStringLiteral("文件已被其他程序修改，本次没有写入。");
        case AppLanguage::zhTW:
            return QStringLiteral("檔案已被其他程式修改，本次沒有寫入。");
        case AppLanguage::en:
            return QStringLiteral("The file was changed by another program, so it was not written.");
        }
        break;
    case CompareAndWriteError::Kind::readBackMismatch:
        switch (language) {
        case AppLanguage::zhCN:
            return QStringLiteral("写入后读回的内容与写入的不一致。");
        case AppLanguage::zhTW:
            return QStringLiteral("寫入後讀回的內容與寫入的不一致。");
        case AppLanguage::en:
            return QStringLiteral("The file did not read back as it was written.");
        }
        break;
    case CompareAndWriteError::Kind::file:
        return errorMessage(error.file, language);
    }
    return {};
}

QString CompareAndWrite::revision(QByteArrayView bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

std::expected<std::optional<QByteArray>, FileError> CompareAndWrite::readCurrentAt(
    int dirFd, const QString& name, const QString& pathForErrors, qint64 maxBytes)
{
    const QString errorPath = pathForErrors.isEmpty() ? name : pathForErrors;
    if (!PosixFile::isValidName(name))
        return std::unexpected(FileError::make(FileErrorCode::NSFileReadInvalidFileNameError, errorPath));
    UniqueFd fd(::openat(dirFd, PosixFile::encode(name).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        if (errno == ENOENT)
            return std::optional<QByteArray>();
        return std::unexpected(FileError::fromErrno(errno, FileAccess::read, errorPath));
    }
    struct stat st { };
    if (::fstat(fd.get(), &st) != 0)
        return std::unexpected(FileError::fromErrno(errno, FileAccess::read, errorPath));
    if (!S_ISREG(st.st_mode))
        return std::unexpected(
            FileError::fromErrno(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, FileAccess::read, errorPath));
    auto bytes = PosixFile::readAll(fd.get(), errorPath, maxBytes);
    if (!bytes)
        return std::unexpected(bytes.error());
    return std::optional<QByteArray>(std::move(*bytes));
}

std::expected<QString, CompareAndWriteError> CompareAndWrite::replace(const QString& path,
    const ExpectedContent& expected, QByteArrayView newBytes, const CompareAndWriteOptions& options)
{
    const QFileInfo info(path);
    auto dir = PosixFile::openDirectory(info.path());
    if (!dir)
        return std::unexpected(
            fileFailure(FileError::fromErrno(dir.error().posixCode, FileAccess::write, path)));
    return replaceAt(dir->get(), info.fileName(), expected, newBytes, options, path);
}

std::expected<QString, CompareAndWriteError> CompareAndWrite::replaceAt(int dirFd, const QString& name,
    const ExpectedContent& expected, QByteArrayView newBytes, const CompareAndWriteOptions& options,
    const QString& pathForErrors)
{
    const QString errorPath = pathForErrors.isEmpty() ? name : pathForErrors;
    UniqueFd lock;
    if (!options.callerHoldsLock) {
        auto taken = takeLock(dirFd, options, errorPath);
        if (!taken)
            return std::unexpected(fileFailure(taken.error()));
        lock = std::move(*taken);
    }

    auto current = readCurrentAt(dirFd, name, errorPath, options.maxBytes);
    if (!current)
        return std::unexpected(fileFailure(current.error()));
    if (!expected.matches(*current))
        return std::unexpected(CompareAndWriteError {
            CompareAndWriteError::Kind::conflict, revisionOf(*current), FileError {} });

    if (auto written = AtomicFile::replaceAt(dirFd, name, newBytes, options.write, errorPath); !written)
        return std::unexpected(fileFailure(written.error()));

    auto readBack = readCurrentAt(dirFd, name, errorPath, options.maxBytes);
    if (!readBack)
        return std::unexpected(fileFailure(readBack.error()));
    if (!readBack->has_value() || **readBack != newBytes)
        return std::unexpected(CompareAndWriteError {
            CompareAndWriteError::Kind::readBackMismatch, revisionOf(*readBack), FileError {} });
    return revision(newBytes);
}

} // namespace velmora
