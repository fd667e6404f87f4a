/*
 * Reaches items below a root through its open descriptor, so a later rename of the root folder
 * does not redirect the lookups. openBeneath is the core: components checks the text, openat2
 * resolves it in one call under kernelFirst, and a walk with one openat for each part does the
 * work otherwise. openParentBeneath leans on it for the folder above an item, while
 * makeFoldersBeneath walks by itself because it creates as it goes. contains stands apart: it
 * works on path text alone and needs no RootDirectory.
 */
#include "VelmoraBase/files/RootDirectory.h"

#include "VelmoraBase/files/CanonicalPath.h"
#include "VelmoraBase/files/PosixFile.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace velmora {

namespace {

// Chooses the side, read or write, under which a failure is reported. O_RDONLY is zero and cannot
// be tested as a bit, so read is what remains; O_CREAT and O_TRUNC count as writing even beside
// O_RDONLY.
FileAccess accessFor(int flags)
{
    return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) ? FileAccess::write : FileAccess::read;
}

// openat2 returns EAGAIN when it cannot rule out a concurrent rename; a few
// retries settle that.
int openat2Beneath(int rootFd, const QByteArray& path, int flags, mode_t mode)
{
    struct open_how how { };
    how.flags = quint64(flags);
    // O_TMPFILE includes the O_DIRECTORY bit, so test for all of it.
    const bool takesMode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE;
    // openat2 answers EINVAL to a non-zero mode when nothing can be created, where open(2) just
    // ignores it. Without this, openBeneath's default of 0600 would fail a plain read.
    how.mode = takesMode ? mode : 0;
    // O_NOFOLLOW covers just the last part of a path; RESOLVE_NO_SYMLINKS extends the refusal to
    // the folders before it.
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const long fd = ::syscall(SYS_openat2, rootFd, path.constData(), &how, sizeof how);
        if (fd >= 0 || errno != EAGAIN)
            return int(fd);
    }
    // errno is still EAGAIN here, so openBeneath reports that error and does not fall back to the
    // walk.
    return -1;
}

} // namespace

RootDirectory::RootDirectory(QString path, UniqueFd fd, BeneathResolution resolution)
    : m_path(std::move(path)), m_fd(std::move(fd)), m_resolution(resolution)
{
}

std::expected<RootDirectory, FileError> RootDirectory::open(
    const QString& rootPath, BeneathResolution resolution)
{
    auto fd = PosixFile::openDirectory(rootPath);
    if (!fd)
        return std::unexpected(fd.error());
    return RootDirectory(rootPath, std::move(*fd), resolution);
}

std::expected<QStringList, FileError> RootDirectory::components(const QString& relativePath)
{
    const auto invalid = [&] {
        return std::unexpected(FileError::make(FileErrorCode::NSFileReadInvalidFileNameError, relativePath));
    };
    // A NUL would end the C string early, and the system call would see a shorter path than the
    // one checked here.
    if (relativePath.isEmpty() || relativePath.startsWith(QLatin1Char('/'))
        || relativePath.contains(QChar(0)))
        return invalid();
    // Empty parts are kept by split, so "a//b" and "a/" are both refused below.
    const QStringList parts = relativePath.split(QLatin1Char('/'));
    for (const QString& part : parts) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return invalid();
    }
    return parts;
}

bool RootDirectory::contains(const QString& root, const QString& path)
{
    if (root.isEmpty() || path.isEmpty())
        return false;
    // stat follows links, so a root that is itself a link to a folder is accepted; a root that is
    // a file contains nothing. The answer describes the moment of the call and holds nothing open.
    struct stat st { };
    if (::stat(PosixFile::encode(root).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    return CanonicalPath::isUnder(path, root);
}

QString RootDirectory::absolutePath(const QString& relativePath) const
{
    return PosixFile::join(m_path, relativePath);
}

std::expected<UniqueFd, FileError> RootDirectory::openBeneath(
    const QString& relativePath, int flags, mode_t mode) const
{
    const FileAccess access = accessFor(flags);
    const QString errorPath = absolutePath(relativePath);
    auto parts = components(relativePath);
    // components reports a read error with the relative path, so the error is built anew with the
    // full path and the code that fits the access.
    if (!parts) {
        return std::unexpected(
            FileError::make(access == FileAccess::read ? FileErrorCode::NSFileReadInvalidFileNameError
                                                       : FileErrorCode::NSFileWriteInvalidFileNameError,
                errorPath));
    }
    flags |= O_NOFOLLOW | O_CLOEXEC;

    if (m_resolution == BeneathResolution::kernelFirst) {
        const int fd = openat2Beneath(m_fd.get(), PosixFile::encode(relativePath), flags, mode);
        // ENOENT, ELOOP and the like are final answers from the kernel. EPERM may also concern the
        // item itself; the walk then meets that refusal again and reports it.
        if (fd >= 0)
            return UniqueFd(fd);
        // Kernels before 5.6, or a sandbox that filters the call: walk instead.
        if (errno != ENOSYS && errno != EPERM)
            return std::unexpected(FileError::fromErrno(errno, access, errorPath));
    }

    // current is the folder to search next and owns nothing; holder owns it once it is no longer
    // the root. Keeping m_fd out of holder stops the walk from closing the root's own descriptor.
    int current = m_fd.get();
    UniqueFd holder;
    // Stops before the last part: "a/b/c.md" opens a, then b, and leaves c.md to the final openat
    // with the caller's flags. A single part skips the loop.
    for (qsizetype i = 0; i + 1 < parts->size(); ++i) {
        const QByteArray part = PosixFile::encode(parts->at(i));
        UniqueFd next(::openat(current, part.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next) {
            // Saved first, because the fstatat below may overwrite errno.
            int err = errno;
            // A link where a folder should be reads as ENOTDIR here; report it
            // as the kernel's resolver does.
            struct stat st { };
            if (err == ENOTDIR && ::fstatat(current, part.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
                && S_ISLNK(st.st_mode))
                err = ELOOP;
            return std::unexpected(FileError::fromErrno(err, access, errorPath));
        }
        // Closes the folder above, which is no longer needed now that next has been opened through
        // it.
        holder = std::move(next);
        current = holder.get();
    }
    UniqueFd fd(::openat(current, PosixFile::encode(parts->last()).constData(), flags, mode));
    if (!fd)
        return std::unexpected(FileError::fromErrno(errno, access, errorPath));
    return fd;
}

// For "a/b/c.md" the result is a descriptor of a/b and the name "c.md". The item itself is not
// looked up, so it need not exist.
std::expected<RootDirectory::Parent, FileError> RootDirectory::openParentBeneath(
    const QString& relativePath) const
{
    auto parts = components(relativePath);
    if (!parts) {
        FileError error = parts.error();
        error.path = absolutePath(relativePath);
        return std::unexpected(error);
    }
    const QString name = parts->takeLast();
    // The "." goes straight to openat, since components would refuse it as a relative path.
    if (parts->isEmpty()) {
        // A fresh descriptor of the root itself, which the caller may close.
        UniqueFd fd(::openat(m_fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fd)
            return std::unexpected(FileError::fromErrno(errno, FileAccess::read, m_path));
        return Parent { std::move(fd), name };
    }
    auto dir = openBeneath(parts->join(QLatin1Char('/')), O_RDONLY | O_DIRECTORY);
    if (!dir)
        return std::unexpected(dir.error());
    return Parent { std::move(*dir), name };
}

// For "a/b" this makes a in the root, syncs the root, opens a, then does the same for b inside a.
// A failure part way leaves the folders already made in place.
std::expected<void, FileError> RootDirectory::makeFoldersBeneath(const QString& relativePath) const
{
    const QString errorPath = absolutePath(relativePath);
    auto parts = components(relativePath);
    if (!parts)
        return std::unexpected(FileError::make(FileErrorCode::NSFileWriteInvalidFileNameError, errorPath));
    int current = m_fd.get();
    UniqueFd holder;
    for (const QString& part : *parts) {
        const QByteArray name = PosixFile::encode(part);
        // Making first and accepting EEXIST leaves no gap between a check and the creation, so
        // another process making the same folder meanwhile does no harm.
        const bool made = ::mkdirat(current, name.constData(), 0777) == 0;
        if (!made && errno != EEXIST)
            return std::unexpected(FileError::fromErrno(errno, FileAccess::write, errorPath));
        // A folder made now must stay reachable after a crash.
        if (made) {
            // The new entry is stored in the folder above, so that is the one synced, before the
            // walk moves down.
            if (auto synced = PosixFile::syncDirectory(current, errorPath); !synced)
                return synced;
        }
        // What exists must be a folder, not a link to one.
        UniqueFd next(::openat(current, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next) {
            int err = errno;
            struct stat st { };
            if (::fstatat(current, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
                err = ELOOP;
            return std::unexpected(FileError::fromErrno(err, FileAccess::write, errorPath));
        }
        holder = std::move(next);
        current = holder.get();
    }
    return {};
}

} // namespace velmora
