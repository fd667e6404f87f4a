/*
 * Wraps the POSIX file calls so that failures to open, lock, read, write or sync come back as a
 * FileError and descriptors as a UniqueFd that owns them. Functions taking a directory descriptor
 * accept a single name below it and check it with isValidName; the others take a whole path.
 * Reading runs through openRegular, which accepts only regular files, and then readAll. No state
 * is kept between calls, and locking, reading, writing and syncing start again when a signal
 * interrupts them.
 */
#include "VelmoraBase/files/PosixFile.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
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
    // Accepts exactly one path component. A slash, "." or ".." would lead away from the directory
    // the name is meant for, and a zero character would cut the name short in the system call.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

std::expected<UniqueFd, FileError> PosixFile::lockExclusive(
    UniqueFd fd, const QString& pathForErrors, std::optional<std::chrono::milliseconds> patience)
{
    if (!patience) {
        // Without patience the wait has no limit. The descriptor came in by value and is handed
        // back only with the lock; on an error it goes away with this call.
        while (::flock(fd.get(), LOCK_EX) != 0) {
            if (errno != EINTR)
                return std::unexpected(FileError::fromErrno(errno, FileAccess::write, pathForErrors));
        }
        return fd;
    }
    // flock has no timed wait: ask without blocking, with growing pauses.
    // The deadline is the kernel's monotonic time, like a timed system call.
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + *patience;
    auto pause = milliseconds(1);
    for (;;) {
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0)
            return fd;
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            return std::unexpected(FileError::fromErrno(errno, FileAccess::write, pathForErrors));
        // The deadline is looked at only after a refused attempt, so a patience of zero still gets
        // one try.
        const auto now = steady_clock::now();
        if (now >= deadline)
            return std::unexpected(FileError::make(FileErrorCode::lockTimedOut, pathForErrors, ETIMEDOUT));
        // The pauses run 1, 2, 4, 8, 16 and then 25 ms. The last is cut to end at the deadline,
        // after which the lock is tried once more.
        std::this_thread::sleep_for(std::min<steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, milliseconds(25));
    }
}

std::expected<UniqueFd, FileError> PosixFile::lockFileExclusive(
    const QString& lockFilePath, std::optional<std::chrono::milliseconds> patience)
{
    // Made when missing and left in place afterwards: the lock belongs to the open file, and its
    // existence alone means nothing. A symbolic link under this name is refused.
    UniqueFd fd(::open(encode(lockFilePath).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd)
        return std::unexpected(FileError::fromErrno(errno, FileAccess::write, lockFilePath));
    return lockExclusive(std::move(fd), lockFilePath, patience);
}

QString PosixFile::join(const QString& dir, const QString& name)
{
    // An empty directory must not yield "/name", which would point at the root, and "/" with
    // "name" must not become "//name".
    if (dir.isEmpty())
        return name;
    if (dir.endsWith(QLatin1Char('/')))
        return dir + name;
    return dir + QLatin1Char('/') + name;
}

std::expected<UniqueFd, FileError> PosixFile::openDirectory(const QString& path, bool followLinks)
{
    // Even without followLinks just the last component is kept from being a link; links earlier in
    // the path are still followed.
    UniqueFd fd(::open(
        encode(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW)));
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
    // O_EXCL fails on whatever already has the name, even a link that leads nowhere, so success
    // means that this call made the file.
    UniqueFd fd(
        ::openat(dirFd, encoded.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd)
        return std::unexpected(FileError::fromErrno(errno, FileAccess::write, errorPath));
    // The umask may have taken bits the caller asked for.
    if (::fchmod(fd.get(), mode) != 0) {
        // Kept before unlinkat, which may set errno itself. The file is removed so that a failed
        // call does not leave one with the wrong mode behind.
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
    // The size is only a hint for refusing early and reserving memory. Files that report a size of
    // 0 though they have content, as under /proc, are read by the loop all the same.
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
        // Checked again as the file may have grown since fstat or may not have told its size. With
        // a limit of 10, 10 bytes pass and 11 fail; a negative limit means none.
        if (maxBytes >= 0 && bytes.size() > maxBytes)
            return std::unexpected(FileError::make(FileErrorCode::NSFileReadTooLargeError, pathForErrors));
    }
    return bytes;
}

namespace {

// O_NONBLOCK: opening a FIFO must not wait for a writer. It changes nothing
// for the regular file that is then the only thing accepted.
std::expected<UniqueFd, FileError> openRegular(int dirFd, const QByteArray& name, const QString& errorPath)
{
    UniqueFd fd(::openat(dirFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd)
        return std::unexpected(FileError::fromErrno(errno, FileAccess::read, errorPath));
    // Asked of the open descriptor and not of the name, so the item checked is the one that will
    // be read even if the name is replaced meanwhile.
    struct stat st { };
    if (::fstat(fd.get(), &st) != 0)
        return std::unexpected(FileError::fromErrno(errno, FileAccess::read, errorPath));
    // Opening a directory for reading succeeds, so it has to be turned away here. It gets EISDIR,
    // and other kinds such as a FIFO get EINVAL.
    if (!S_ISREG(st.st_mode))
        return std::unexpected(
            FileError::fromErrno(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, FileAccess::read, errorPath));
    return fd;
}

} // namespace

std::expected<UniqueFd, FileError> PosixFile::openRegularAt(
    int dirFd, const QString& name, const QString& pathForErrors)
{
    const QString errorPath = pathForErrors.isEmpty() ? name : pathForErrors;
    if (!isValidName(name))
        return std::unexpected(FileError::make(FileErrorCode::NSFileReadInvalidFileNameError, errorPath));
    return openRegular(dirFd, encode(name), errorPath);
}

std::expected<QByteArray, FileError> PosixFile::readFile(const QString& path, qint64 maxBytes)
{
    // No isValidName here, because a whole path may contain slashes. AT_FDCWD resolves a relative
    // one against the working directory.
    auto fd = openRegular(AT_FDCWD, encode(path), path);
    if (!fd)
        return std::unexpected(fd.error());
    return readAll(fd->get(), path, maxBytes);
}

std::expected<QByteArray, FileError> PosixFile::readFileAt(
    int dirFd, const QString& name, const QString& pathForErrors, qint64 maxBytes)
{
    const QString errorPath = pathForErrors.isEmpty() ? name : pathForErrors;
    auto fd = openRegularAt(dirFd, name, errorPath);
    if (!fd)
        return std::unexpected(fd.error());
    return readAll(fd->get(), errorPath, maxBytes);
}

std::expected<void, FileError> PosixFile::writeAll(int fd, QByteArrayView bytes, const QString& pathForErrors)
{
    const char* data = bytes.data();
    qsizetype left = bytes.size();
    // A write may take only part of the data: if 6 of 10 bytes go out, the next call starts at the
    // seventh with 4 left. After an error, the part already written stays in the file.
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(FileError::fromErrno(errno, FileAccess::write, pathForErrors));
        }
        // Without progress or an errno the loop could spin for good, so this ends it as EIO.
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
        // Some file systems cannot sync a directory and answer EINVAL, and a read-only one answers
        // EROFS. Both count as success, so a save there does not fail over a step that cannot be
        // done.
        if (errno == EINVAL || errno == EROFS)
            return {};
        return std::unexpected(FileError::fromErrno(errno, FileAccess::write, pathForErrors));
    }
    return {};
}

std::optional<qint64> PosixFile::availableBytes(const QString& path)
{
    struct statvfs info { };
    if (::statvfs(encode(path).constData(), &info) != 0)
        return std::nullopt;
    // f_bavail counts the blocks open to ordinary users, without those reserved for root, in units
    // of f_frsize: 1000 blocks of 4096 give 4,096,000 bytes. A failed query returns nothing, which
    // differs from a full disk's 0.
    return qint64(info.f_bavail) * qint64(info.f_frsize);
}

} // namespace velmora
