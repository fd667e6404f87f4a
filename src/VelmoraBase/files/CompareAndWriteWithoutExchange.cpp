// CompareAndWrite where the file system cannot exchange two names (a FUSE
// mount, a share): the file at the path is set aside under its read lease and
// ours goes in by a rename that never replaces.

#include "VelmoraBase/files/CompareAndWriteSteps.h"

#include "VelmoraBase/files/AtomicRename.h"

#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/log/Trovlog.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::compare_and_write_steps {

namespace {

// A read lease held on one open file, given up when this goes.
class HeldLease {
public:
    explicit HeldLease(int fd) : m_fd(fd) { }
    HeldLease(const HeldLease&) = delete;
    HeldLease& operator=(const HeldLease&) = delete;
    ~HeldLease() { (void)::fcntl(m_fd, F_SETLEASE, F_UNLCK); }

    // Nobody has opened the file for writing since the lease was taken.
    bool unbroken() const { return ::fcntl(m_fd, F_GETLEASE) == F_RDLCK; }

private:
    int m_fd;
};

// Puts the staged file in place where the file system cannot exchange. No
// single call then replaces the file at the path and says which file it
// replaced, so the file there is held under a read lease while it is checked
// and then moved aside to the swapped-out name, which takes exactly the file
// that stands at the path in that moment; ours goes in after it by a rename
// that never replaces. A save renamed over the path before the move is what
// the move took aside, and goes back; one made at the empty path is found by
// our rename and stays. A program that opens the file to save into it breaks
// the lease (and waits for us to give it up): the file then goes back, or is
// kept as a copy once ours is in place. The path is empty only between the
// two renames. Where no lease is granted, a save into the file could not be
// told from none: the write is refused as a conflict, and the file stays.
std::expected<void, CompareAndWriteError> setAsideAndPlace(int dirFd, const QString& name,
    AtomicFile::Staged& staged, const CurrentFile& compared, const ExpectedContent& expected,
    const AtomicWriteOptions& write, const QString& errorPath, qint64 maxBytes)
{
    const QByteArray target = PosixFile::encode(name);
    const QString swappedName = CompareAndWrite::swappedOutName(name);
    const QByteArray swapped = PosixFile::encode(swappedName);
    const auto step = [&](AtomicWriteStep reached) {
        if (write.faultHook)
            (void)write.faultHook(reached);
    };
    const auto dropStaged = [&] {
        struct stat st { };
        const QByteArray staging = PosixFile::encode(staged.name());
        if (::fstatat(dirFd, staging.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
            && st.st_dev == staged.device() && st.st_ino == staged.inode())
            ::unlinkat(dirFd, staging.constData(), 0);
        staged.markMoved();
    };
    const auto refuse = [&](std::optional<QByteArray> current) {
        dropStaged();
        return std::unexpected(conflict(current));
    };
    const auto refuseAt = [&] {
        dropStaged();
        return std::unexpected(conflictAt(dirFd, name, errorPath, maxBytes));
    };
    const auto failed = [&](const FileError& error) {
        dropStaged();
        FileError located = error;
        located.path = errorPath;
        return std::unexpected(fileFailure(located));
    };

    // A dead writer's leftover under the swapped-out name is settled first:
    // the move aside must not replace it. Something there that cannot be
    // settled (a folder) leaves nowhere to set the file aside.
    bool nowhereAside = false;
    if (struct stat st { }; ::fstatat(dirFd, swapped.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        (void)CompareAndWrite::settleSwappedOut(dirFd, name, errorPath);
        nowhereAside = ::fstatat(dirFd, swapped.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    }

    UniqueFd held(::openat(dirFd, target.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!held) {
        if (errno == ENOENT)
            return refuse(std::nullopt);
        if (errno == ELOOP)
            return refuseAt();
        return failed(FileError::fromErrno(errno, FileAccess::write, errorPath));
    }
    struct stat heldStat { };
    if (::fstat(held.get(), &heldStat) != 0)
        return failed(FileError::fromErrno(errno, FileAccess::write, errorPath));
    if (!S_ISREG(heldStat.st_mode) || identityOf(heldStat) != compared.identity)
        return refuseAt();
    (void)::fcntl(held.get(), F_SETSIG, SIGURG);
    if (::fcntl(held.get(), F_SETLEASE, F_RDLCK) != 0) {
        if (errno == EAGAIN) {
            // Open for writing in another program: their save is on its way.
            TROVLOG_INFO(
                Trovlog::general, "CompareAndWrite: %s is open for writing in another program", errorPath);
        } else {
            TROVLOG_WARNING(Trovlog::general,
                "CompareAndWrite: %s cannot be replaced here without risking another program's save: no "
                "exchange and no lease (errno %d)",
                errorPath, errno);
        }
        return refuseAt();
    }
    const HeldLease lease(held.get());
    const auto isHeld = [&](const std::optional<Identity>& file) {
        return file && file->device == heldStat.st_dev && file->inode == heldStat.st_ino;
    };
    auto bytes = PosixFile::readAll(held.get(), errorPath, maxBytes);
    if (!bytes)
        return failed(bytes.error());
    if (!expected.matches(*bytes))
        return refuse(*bytes);
    if (!lease.unbroken())
        return refuseAt();

    // What was set aside goes back to the path, or where another file stands
    // there by now, beside it as a copy.
    const auto putBack = [&] {
        if (!AtomicRename::renameNoReplaceAt(dirFd, swappedName, dirFd, name, write.renameStrategy, {},
                AtomicRename::Fallback::checkedRename))
            (void)keepAsCopy(dirFd, name, errorPath, write.renameStrategy);
    };

    if (nowhereAside) {
        // Checked at the path right before a plain rename over it, with
        // in-place saves held off by the lease: only a save renamed over the
        // path in that moment is unguarded.
        TROVLOG_WARNING(Trovlog::general,
            "CompareAndWrite: nowhere to set %s aside; replaced by a checked rename", errorPath);
        if (!isHeld(identityAt(dirFd, target)))
            return refuseAt();
        if (::renameat(dirFd, PosixFile::encode(staged.name()).constData(), dirFd, target.constData()) != 0)
            return failed(FileError::fromErrno(errno, FileAccess::write, errorPath));
        staged.markMoved();
        return {};
    }

    step(AtomicWriteStep::beforeSetAside);
    if (::renameat(dirFd, target.constData(), dirFd, swapped.constData()) != 0) {
        if (errno == ENOENT)
            return refuse(std::nullopt);
        return failed(FileError::fromErrno(errno, FileAccess::write, errorPath));
    }
    if (!isHeld(identityAt(dirFd, swapped)) || !lease.unbroken()) {
        // A save renamed over the path since the check was taken aside, or a
        // program is opening the file to save into it: it goes back.
        dropStaged();
        putBack();
        return std::unexpected(conflictAt(dirFd, name, errorPath, maxBytes));
    }

    step(AtomicWriteStep::setAside);
    auto placed = AtomicRename::renameNoReplaceAt(dirFd, staged.name(), dirFd, name, write.renameStrategy);
    // Drops what was set aside, unless someone is opening it to write into
    // it: then it is kept as a copy. Whether it was dropped.
    const auto settleAside = [&] {
        if (lease.unbroken() && isHeld(identityAt(dirFd, swapped))) {
            ::unlinkat(dirFd, swapped.constData(), 0);
            if (!lease.unbroken())
                TROVLOG_WARNING(Trovlog::general,
                    "CompareAndWrite: a program opened the replaced version of %s for writing as it was "
                    "removed",
                    errorPath);
            return true;
        }
        TROVLOG_WARNING(Trovlog::general,
            "CompareAndWrite: another program is saving into the replaced version of %s; kept", errorPath);
        (void)keepAsCopy(dirFd, name, errorPath, write.renameStrategy);
        return false;
    };
    if (!placed) {
        if (placed.error().isFileExists()) {
            // Another program made a file at the path while it was empty:
            // theirs stays.
            dropStaged();
            (void)settleAside();
            return std::unexpected(conflictAt(dirFd, name, errorPath, maxBytes));
        }
        dropStaged();
        putBack();
        FileError error = placed.error();
        error.path = errorPath;
        return std::unexpected(fileFailure(error));
    }
    staged.markMoved();

    step(AtomicWriteStep::placedWithoutExchange);
    if (!settleAside())
        return std::unexpected(conflictAt(dirFd, name, errorPath, maxBytes));
    return {};
}

} // namespace

std::expected<void, CompareAndWriteError> placeWithoutExchange(int dirFd, const QString& name,
    AtomicFile::Staged& staged, const CurrentFile& compared, const ExpectedContent& expected,
    const AtomicWriteOptions& write, const QString& errorPath, qint64 maxBytes, QByteArrayView newBytes)
{
    // While the file is set aside the path is empty, and our staged file,
    // which may carry the note, is where a sweep does not look: a crash then
    // leaves the sweep the note beside, which has it put the file back.
    const bool noteWritten = compared.bytes && !noteBeside(dirFd, name)
        && writeNoteBeside(dirFd, name,
            { CompareAndWrite::revision(*compared.bytes).toLatin1(),
                CompareAndWrite::revision(newBytes).toLatin1() });
    auto placed = setAsideAndPlace(dirFd, name, staged, compared, expected, write, errorPath, maxBytes);
    if (noteWritten)
        removeNoteBeside(dirFd, name);
    return placed;
}

} // namespace velmora::compare_and_write_steps
