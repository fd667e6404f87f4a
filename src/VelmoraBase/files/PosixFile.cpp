#include "VelmoraBase/files/PosixFile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

QByteArray PosixFile::encode(const QString& path)
{
    return QFile::encodeName(path);
}

QString PosixFile::decode(const QByteArray& path)
{
    return QFile::decodeName(path);
}

bool PosixFile::isValidName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

std::expected<UniqueFd, FileError> PosixFile::lockExclusive(UniqueFd fd, const QString& pathForErrors)
{
    while (::flock(fd.get(), LOCK_EX) != 0) {
        if (errno != EINTR)
            return std::unexpected(FileError::fromErrno(errno, FileAccess::write, pathForErrors));
    }
    return fd;
}

std::expected<UniqueFd, FileError> PosixFile::lockFileExclusive(const QString& lockFilePath)
{
    UniqueFd fd(::open(encode(lockFilePath).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd)
        return std::unexpected(FileError::fromErrno(errno, FileAccess::write, lockFilePath));
    return lockExclusive(std::move(fd), lockFilePath);
}

QString PosixFile::join(const QString& dir, const QString& name)
{
    if (dir.isEmpty())
        return name;
    if (dir.endsWith(QLatin1Char('/')))
        return dir + name;
    return dir + QLatin1Char('/') + name;
}

std::expected<UniqueFd, FileError> PosixFile::openDirectory(const QString& path)
{
    UniqueFd fd(::open(encode(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return std::unexpected(FileError::fromErrno(errno, FileAccess::read, path));
    return fd;
}

std::expected<UniqueFd, FileError> PosixFile::openDirectoryAt(
    int dirFd, const QString& name, const QString& pathForErrors)
{
    const QString errorPath = pathForErrors.isEmpty() ? name : pathForErrors;
    if (!isValidName(name))
        return std::unexpected(FileError::make(FileErrorCode::NSFileReadInvalidFileNameError, errorPath));
    UniqueFd fd(::openat(dirFd, encode(name).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd)
        return std::unexpected(FileError::fromErrno(errno, FileAccess::read, errorPath));
    return fd;
}

std::expected<UniqueFd, FileError> PosixFile::createExclusive(
    int dirFd, const QString& name, mode_t mode, const QString& pathForErrors)
{
    const QString errorPath = pathForErrors.isEmpty() ? name : pathForErrors;
    if (!isValidName(name))
        return std::unexpected(FileError::make(FileErrorCode::NSFileWriteInvalidFileNameError, errorPath));
    const QByteArray encoded = encode(name);
    UniqueFd fd(
        ::openat(dirFd, encoded.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd)
        return std::unexpected(FileError::fromErrno(errno, FileAccess::write, errorPath));
    // The umask may have taken bits the caller asked for.
    if (::fchmod(fd.get(), mode) != 0) {
        const int err = errno;
        ::unlinkat(dirFd, encoded.constData(), 0);
        return std::unexpected(FileError::fromErrno(err, FileAccess::write, errorPath));
    }
    return fd;
}

std::expected<QByteArray, FileError> PosixFile::readAll(int fd, const QString& pathForErrors, qint64 maxBytes)
{
    QByteArray bytes;
    struct stat st { };
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        if (maxBytes >= 0 && st.st_size > maxBytes)
            return std::unexpected(FileError::make(FileErrorCode::NSFileReadTooLargeError, pathForErrors));
        bytes.reserve(qsizetype(st.st_size));
    }
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(FileError::fromErrno(errno, FileAccess::read, pathForErrors));
        }
        if (n == 0)
            break;
        bytes.append(buffer, qsizetype(n));
        if (maxBytes >= 0 && bytes.size() > maxBytes)
            return std::unexpected(FileError::make(FileErrorCode::NSFileReadTooLargeError, pathForErrors));
    }
    return bytes;
}

std::expected<QByteArray, FileError> PosixFile::readFile(const QString& path, qint64 maxBytes)
{
    UniqueFd fd(::open(encode(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd)
        return std::unexpected(FileError::fromErrno(errno, FileAccess::read, path));
    return readAll(fd.get(), path, maxBytes);
}

std::expected<QByteArray, FileError> PosixFile::readFileAt(
    int dirFd, const QString& name, const QString& pathForErrors, qint64 maxBytes)
{
    const QString errorPath = pathForErrors.isEmpty() ? name : pathForErrors;
    if (!isValidName(name))
        return std::unexpected(FileError::make(FileErrorCode::NSFileReadInvalidFileNameError, errorPath));
    UniqueFd fd(::openat(dirFd, encode(name).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd)
        return std::unexpected(FileError::fromErrno(errno, FileAccess::read, errorPath));
    return readAll(fd.get(), errorPath, maxBytes);
}

std::expected<void, FileError> PosixFile::writeAll(int fd, QByteArrayView bytes, const QString& pathForErrors)
{
    const char* data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(FileError::fromErrno(errno, FileAccess::write, pathForErrors));
        }
        if (n == 0)
            return std::unexpected(FileError::fromErrno(EIO, FileAccess::write, pathForErrors));
        data += n;
        left -= n;
    }
    return {};
}

std::expected<void, FileError> PosixFile::syncFile(int fd, const QString& pathForErrors)
{
    while (::fsync(fd) != 0) {
        if (errno != EINTR)
            return std::unexpected(FileError::fromErrno(errno, FileAccess::write, pathForErrors));
    }
    return {};
}

std::expected<void, FileError> PosixFile::syncDirectory(int dirFd, const QString& pathForErrors)
{
    while (::fsync(dirFd) != 0) {
        if (errno == EINTR)
            continue;
        if (errno == EINVAL || errno == EROFS)
            return {};
        return std::unexpected(FileError::fromErrno(errno, FileAccess::write, pathForErrors));
    }
    return {};
}

} // namespace velmora
