/*
 * Reads a file's status into a FileStamp, by path, by name under an open directory, or from a
 * descriptor. The three readers differ only in the arguments they hand to statItem, which asks
 * statx first and turns to fstatat where the kernel lacks it. Times stay in nanoseconds, and only
 * the date getters round them to milliseconds.
 */
#include "VelmoraBase/files/FileStamp.h"

#include "VelmoraBase/files/PosixFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace velmora {

namespace {

constexpr qint64 kNsPerSecond = 1'000'000'000;

FileStamp::Kind kindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return FileStamp::Kind::regular;
    if (S_ISDIR(mode))
        return FileStamp::Kind::directory;
    if (S_ISLNK(mode))
        return FileStamp::Kind::symlink;
    return FileStamp::Kind::other;
}

qint64 nanoseconds(const struct statx_timestamp& t)
{
    return qint64(t.tv_sec) * kNsPerSecond + qint64(t.tv_nsec);
}

qint64 nanoseconds(const struct timespec& t)
{
    return qint64(t.tv_sec) * kNsPerSecond + qint64(t.tv_nsec);
}

QDateTime dateFromNs(qint64 ns)
{
    // Floor division keeps dates before 1970 on the right millisecond.
    qint64 ms = ns / 1'000'000;
    // Division rounds toward zero, so a negative remainder needs one step down: -1,500,000 ns
    // divides to -1 ms and becomes -2 ms.
    if (ns % 1'000'000 < 0)
        --ms;
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

std::expected<FileStamp, FileError> statItem(
    int dirFd, const QByteArray& name, int flags, const QString& errorPath)
{
    struct statx sx { };
    if (::statx(dirFd, name.constData(), flags | AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &sx)
        == 0) {
        FileStamp stamp;
        stamp.kind = kindOf(sx.stx_mode);
        // Put together from its two halves so that the number equals the st_dev which the fallback
        // below and other stat calls report for the same device.
        stamp.device = quint64(makedev(sx.stx_dev_major, sx.stx_dev_minor));
        stamp.inode = sx.stx_ino;
        stamp.size = qint64(sx.stx_size);
        stamp.permissions = sx.stx_mode & 07777;
        stamp.modificationNs = nanoseconds(sx.stx_mtime);
        stamp.statusChangeNs = nanoseconds(sx.stx_ctime);
        // The mask tells whether a birth time was really supplied. Without this check a missing
        // one would read as 1970 and not as unknown.
        if (sx.stx_mask & STATX_BTIME)
            stamp.creationNs = nanoseconds(sx.stx_btime);
        return stamp;
    }
    // Only a missing statx leads to the fallback; other failures, such as a missing file, are the
    // answer itself.
    if (errno != ENOSYS)
        return std::unexpected(FileError::fromErrno(errno, FileAccess::read, errorPath));

    struct stat st { };
    if (::fstatat(dirFd, name.constData(), &st, flags) != 0)
        return std::unexpected(FileError::fromErrno(errno, FileAccess::read, errorPath));
    FileStamp stamp;
    stamp.kind = kindOf(st.st_mode);
    stamp.device = quint64(st.st_dev);
    stamp.inode = quint64(st.st_ino);
    stamp.size = qint64(st.st_size);
    stamp.permissions = st.st_mode & 07777;
    stamp.modificationNs = nanoseconds(st.st_mtim);
    stamp.statusChangeNs = nanoseconds(st.st_ctim);
    // creationNs stays empty on this way, as struct stat has no birth time.
    return stamp;
}

} // namespace

QString FileStamp::identity() const
{
    return QStringLiteral("%1:%2").arg(device).arg(inode);
}

QDateTime FileStamp::modificationDate() const
{
    return dateFromNs(modificationNs);
}

std::optional<QDateTime> FileStamp::creationDate() const
{
    if (!creationNs)
        return std::nullopt;
    return dateFromNs(*creationNs);
}

std::expected<FileStamp, FileError> FileStamp::read(const QString& path, bool followLinks)
{
    return statItem(AT_FDCWD, PosixFile::encode(path), followLinks ? 0 : AT_SYMLINK_NOFOLLOW, path);
}

std::expected<FileStamp, FileError> FileStamp::readAt(
    int dirFd, const QString& name, bool followLinks, const QString& pathForErrors)
{
    return statItem(dirFd, PosixFile::encode(name), followLinks ? 0 : AT_SYMLINK_NOFOLLOW,
        pathForErrors.isEmpty() ? name : pathForErrors);
}

std::expected<FileStamp, FileError> FileStamp::readFd(int fd, const QString& pathForErrors)
{
    // The empty name together with AT_EMPTY_PATH makes the call describe the descriptor itself,
    // whatever has happened to its path since it was opened.
    return statItem(fd, QByteArray(""), AT_EMPTY_PATH, pathForErrors);
}

bool FileStamp::mayExist(const QString& path)
{
    const auto stamp = read(path);
    // Errors other than a missing file, such as a folder that may not be searched, leave the
    // question open and so count as true.
    return stamp || !stamp.error().isNoSuchFile();
}

} // namespace velmora
