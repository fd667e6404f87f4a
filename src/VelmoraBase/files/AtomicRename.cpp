#include "VelmoraBase/files/AtomicRename.h"

#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/log/Trovlog.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

namespace {

bool kernelRefusedFlag(int err)
{
    return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP;
}

QString asidePath(const QString& destination)
{
    const QFileInfo info(destination);
    const QString name = QStringLiteral(".velmora-swap-%1")
                             .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
    return PosixFile::join(info.path(), name);
}

// Whether the folder open as `dirFd` is the item (device, inode) or lies
// below it: walks up through ".." to the file system's root.
bool isSameOrBelow(int dirFd, dev_t device, ino_t inode)
{
    UniqueFd holder;
    int current = dirFd;
    for (int depth = 0; depth < 4096; ++depth) {
        struct stat here { };
        if (::fstat(current, &here) != 0)
            return false;
        if (here.st_dev == device && here.st_ino == inode)
            return true;
        UniqueFd parent(::openat(current, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!parent)
            return false;
        struct stat above { };
        if (::fstat(parent.get(), &above) != 0 || (above.st_dev == here.st_dev && above.st_ino == here.st_ino))
            return false;
        holder = std::move(parent);
        current = holder.get();
    }
    return false;
}

// link() refuses with EPERM when the file system has no hard links (or the
// item is a folder), which is no permission problem: without the kernel's
// no-replace flag there is then no safe way to move.
FileError linkFailure(int err, const QString& toName)
{
    if (err == EPERM || err == EOPNOTSUPP || err == ENOSYS)
        return FileError::make(FileErrorCode::noReplaceUnsupported, toName, err);
    return FileError::fromErrno(err, FileAccess::write, toName);
}

int renamePaths(const QString& from, const QString& to)
{
    return ::rename(PosixFile::encode(from).constData(), PosixFile::encode(to).constData()) == 0 ? 0 : errno;
}

} // namespace

std::expected<QString, FileError> AtomicRename::moveAsideUnreadable(const QString& path)
{
    const QFileInfo info(path);
    const QString suffix = info.suffix();
    const QString base = suffix.isEmpty() ? info.fileName() : info.completeBaseName();
    QString aside = info.path() + QLatin1Char('/') + base + QStringLiteral(".unreadable-")
        + QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (!suffix.isEmpty())
        aside += QLatin1Char('.') + suffix;
    if (auto moved = renameNoReplace(path, aside); !moved)
        return std::unexpected(moved.error());
    return aside;
}

std::expected<void, FileError> AtomicRename::renameNoReplace(
    const QString& from, const QString& to, RenameStrategy strategy)
{
    return renameNoReplaceAt(AT_FDCWD, from, AT_FDCWD, to, strategy);
}

void AtomicRename::awaitRenamesUnderWay(int dirFd, const QByteArray& existingName)
{
    // Creating a name takes the folder's lock before it looks the name up,
    // as a rename does; an existing name then fails it with EEXIST. Asked
    // twice: the kernel lets a newcomer take a lock just let go before a
    // rename waiting for it wakes, so the first ask can come in ahead of
    // such a rename, which then holds the folder when the second asks.
    for (int ask = 0; ask < 2; ++ask) {
        if (::mkdirat(dirFd, existingName.constData(), 0700) == 0)
            ::unlinkat(dirFd, existingName.constData(), AT_REMOVEDIR);
    }
}

std::expected<void, FileError> AtomicRename::renameNoReplaceAt(int fromDirFd, const QString& fromName,
    int toDirFd, const QString& toName, RenameStrategy strategy, const AtomicFaultHook& faultHook, Fallback fallback)
{
    const QByteArray from = PosixFile::encode(fromName);
    const QByteArray to = PosixFile::encode(toName);
    // The kernel answers EINVAL both for a folder moved into itself and for a
    // flag it does not know; tell the first apart before asking.
    struct stat source { };
    if (::fstatat(fromDirFd, from.constData(), &source, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(source.st_mode)
        && isSameOrBelow(toDirFd, source.st_dev, source.st_ino))
        return std::unexpected(FileError::make(FileErrorCode::folderIntoItself, fromName, EINVAL));
    if (strategy == RenameStrategy::kernelFirst) {
        if (::renameat2(fromDirFd, from.constData(), toDirFd, to.constData(), RENAME_NOREPLACE) == 0)
            return {};
        if (!kernelRefusedFlag(errno))
            return std::unexpected(FileError::fromErrno(errno, FileAccess::write, toName));
    }
    if (fallback == Fallback::checkedRename) {
        if (fromDirFd == toDirFd)
            awaitRenamesUnderWay(fromDirFd, from);
        if (struct stat st { }; ::fstatat(toDirFd, to.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            return std::unexpected(FileError::fromErrno(EEXIST, FileAccess::write, toName));
        if (::renameat(fromDirFd, from.constData(), toDirFd, to.constData()) != 0)
            return std::unexpected(FileError::fromErrno(errno, FileAccess::write, toName));
        return {};
    }
    // link() fails with EEXIST when the name is taken, which is the guarantee
    // we need; a folder cannot be linked, so it fails closed.
    const int linkHook = faultHook ? faultHook(AtomicWriteStep::beforeLink) : 0;
    if (linkHook != 0)
        return std::unexpected(linkFailure(linkHook, toName));
    if (::linkat(fromDirFd, from.constData(), toDirFd, to.constData(), 0) != 0)
        return std::unexpected(linkFailure(errno, toName));
    const int hookError = faultHook ? faultHook(AtomicWriteStep::linked) : 0;
    if (hookError != 0 || ::unlinkat(fromDirFd, from.constData(), 0) != 0) {
        const int err = hookError != 0 ? hookError : errno;
        // Undo so the caller does not end up with the item under two names.
        ::unlinkat(toDirFd, to.constData(), 0);
        return std::unexpected(FileError::fromErrno(err, FileAccess::write, fromName));
    }
    return {};
}

std::expected<AtomicRename::Exchange, FileError> AtomicRename::exchangeAt(
    int dirFd, const QString& first, const QString& second, const QString& pathForErrors)
{
    if (::renameat2(dirFd, PosixFile::encode(first).constData(), dirFd, PosixFile::encode(second).constData(),
            RENAME_EXCHANGE)
        == 0)
        return Exchange::exchanged;
    if (kernelRefusedFlag(errno))
        return Exchange::unsupported;
    return std::unexpected(
        FileError::fromErrno(errno, FileAccess::write, pathForErrors.isEmpty() ? second : pathForErrors));
}

std::expected<void, FileError> AtomicRename::exchange(
    const QString& replacement, const QString& destination, RenameStrategy strategy)
{
    const QByteArray a = PosixFile::encode(replacement);
    const QByteArray b = PosixFile::encode(destination);
    if (strategy == RenameStrategy::kernelFirst) {
        if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_EXCHANGE) == 0)
            return {};
        if (!kernelRefusedFlag(errno))
            return std::unexpected(FileError::fromErrno(errno, FileAccess::write, destination));
    }

    // Both must exist, as with the kernel's exchange.
    struct stat st { };
    if (::lstat(a.constData(), &st) != 0 && errno == ENOENT)
        return std::unexpected(FileError::fromErrno(ENOENT, FileAccess::write, replacement));

    const QString aside = asidePath(destination);
    const QByteArray c = PosixFile::encode(aside);
    if (::link(b.constData(), c.constData()) == 0) {
        // The old file stays at `destination` until the rename replaces it.
        if (const int err = renamePaths(replacement, destination)) {
            ::unlink(c.constData());
            return std::unexpected(FileError::fromErrno(err, FileAccess::write, destination));
        }
    } else {
        if (const int err = renamePaths(destination, aside))
            return std::unexpected(FileError::fromErrno(err, FileAccess::write, destination));
        if (const int err = renamePaths(replacement, destination)) {
            if (const int undo = renamePaths(aside, destination))
                TROVLOG_ERROR(
                    Trovlog::general, "AtomicRename: could not put back %s (errno %d)", destination, undo);
            return std::unexpected(FileError::fromErrno(err, FileAccess::write, destination));
        }
    }
    if (const int err = renamePaths(aside, replacement)) {
        // The destination is already in its new state; only the old copy is
        // left under the aside name.
        TROVLOG_WARNING(Trovlog::general, "AtomicRename: old item left at %s (errno %d)", aside, err);
        return std::unexpected(FileError::fromErrno(err, FileAccess::write, replacement));
    }
    return {};
}

} // namespace velmora
