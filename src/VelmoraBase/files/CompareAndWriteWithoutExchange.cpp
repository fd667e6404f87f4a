// CompareAndWrite where the file system cannot exchange two names (a FUSE
// mount, a share): the file at the path is set aside under its read lease and
// ours goes in by a rename that never replaces; where no lease is granted
// either (NFS, SMB), the file is compared before and after ours goes in, and
// placed by a link that never replaces where the share allows one. What
// stays unseen there: a write through a file opened before, landing after
// the last comparison, and where no link is allowed a save of another
// program's whose rename over the path reaches it between our last look at
// the path and our rename.

#include "VelmoraBase/files/CompareAndWriteSteps.h"

#include "VelmoraBase/files/AtomicRename.h"

#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/files/ReadLease.h"
#include "VelmoraBase/log/Trovlog.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::compare_and_write_steps {

namespace {

// What the two roads without the exchange share: the names, the failures
// (each drops our staged file first), the settling of a dead writer's
// leftover and the file at the path, opened as it was compared.
struct Placing {
    Placing(int dirFd, const QString& name, AtomicFile::Staged& staged, const AtomicWriteOptions& write,
        const QString& errorPath, qint64 maxBytes, const SideNames& names)
        : dirFd(dirFd)
        , name(name)
        , staged(staged)
        , write(write)
        , errorPath(errorPath)
        , maxBytes(maxBytes)
        , names(names)
        , target(PosixFile::encode(name))
        , swappedName(names.swapped)
        , swapped(PosixFile::encode(swappedName))
    {
    }

    void step(AtomicWriteStep reached) const
    {
        if (write.faultHook)
            (void)write.faultHook(reached);
    }
    void dropStaged() const
    {
        struct stat st { };
        const QByteArray staging = PosixFile::encode(staged.name());
        if (::fstatat(dirFd, staging.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
            && st.st_dev == staged.device() && st.st_ino == staged.inode())
            ::unlinkat(dirFd, staging.constData(), 0);
        staged.markMoved();
    }
    std::unexpected<CompareAndWriteError> refuse(const std::optional<QByteArray>& current) const
    {
        dropStaged();
        return std::unexpected(conflict(current));
    }
    std::unexpected<CompareAndWriteError> refuseAt() const
    {
        dropStaged();
        return std::unexpected(conflictAt(dirFd, name, errorPath, maxBytes));
    }
    std::unexpected<CompareAndWriteError> failed(const FileError& error) const
    {
        dropStaged();
        FileError located = error;
        located.path = errorPath;
        return std::unexpected(fileFailure(located));
    }

    // The file at the path, when it is still the one compared.
    struct Opened {
        UniqueFd held;
        struct stat st;
        // Something that cannot be settled (a folder) stands under the
        // swapped-out name, leaving nowhere to set the file aside.
        bool nowhereAside;
    };

    // What stands under the swapped-out name goes beside the target as a
    // copy; where that fails it stays there with the note, which has the
    // next sweep settle it (put it back where the path is empty), and the
    // log says so.
    void keepBeside() const
    {
        auto kept = keepAsCopy(dirFd, name, names, errorPath, write.renameStrategy);
        if (kept && (!*kept || **kept != swappedName))
            return;
        leftForSweep = true;
        TROVLOG_WARNING(Trovlog::general,
            "CompareAndWrite: the other version of %s could not be kept as a copy (%s); it stays as %s for "
            "the next opening of the folder",
            errorPath, kept ? QStringLiteral("no copy name free") : kept.error().logDescription(),
            swappedName);
    }
    // What was set aside goes back to the path, or where another file stands
    // there by now, beside it as a copy.
    void putBack() const
    {
        auto back = AtomicRename::renameNoReplaceAt(
            dirFd, swappedName, dirFd, name, write.renameStrategy, {}, AtomicRename::Fallback::checkedRename);
        if (back || back.error().isNoSuchFile())
            return;
        if (!back.error().isFileExists())
            TROVLOG_WARNING(Trovlog::general, "CompareAndWrite: %s could not be put back in place: %s",
                errorPath, back.error().logDescription());
        keepBeside();
    }

    // Settles a dead writer's leftover under the swapped-out name first (the
    // move aside must not replace it), then opens the file at the path to
    // read.
    std::expected<Opened, CompareAndWriteError> openCompared(const CurrentFile& compared) const
    {
        bool nowhereAside = false;
        if (struct stat st { }; ::fstatat(dirFd, swapped.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            (void)settleSwappedOutAs(dirFd, name, names, errorPath);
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
        struct stat st { };
        if (::fstat(held.get(), &st) != 0)
            return failed(FileError::fromErrno(errno, FileAccess::write, errorPath));
        if (!S_ISREG(st.st_mode) || identityOf(st) != compared.identity)
            return refuseAt();
        return Opened { std::move(held), st, nowhereAside };
    }

    // Replaces the file at the path by a checked plain rename, where nothing
    // can be set aside: only a save renamed over the path in that moment is
    // unguarded.
    std::expected<void, CompareAndWriteError> replaceChecked(const struct stat& held) const
    {
        TROVLOG_WARNING(Trovlog::general,
            "CompareAndWrite: nowhere to set %s aside; replaced by a checked rename", errorPath);
        const QByteArray staging = PosixFile::encode(staged.name());
        AtomicRename::awaitRenamesUnderWay(dirFd, staging);
        const std::optional<Identity> atPath = identityAt(dirFd, target);
        if (!atPath || atPath->device != held.st_dev || atPath->inode != held.st_ino)
            return refuseAt();
        if (::renameat(dirFd, staging.constData(), dirFd, target.constData()) != 0)
            return failed(FileError::fromErrno(errno, FileAccess::write, errorPath));
        staged.markMoved();
        return {};
    }

    int dirFd;
    const QString& name;
    AtomicFile::Staged& staged;
    const AtomicWriteOptions& write;
    const QString& errorPath;
    qint64 maxBytes;
    const SideNames& names;
    QByteArray target;
    QString swappedName;
    QByteArray swapped;
    // A file set aside stays under the swapped-out name, with the note.
    mutable bool leftForSweep = false;
};

std::expected<void, CompareAndWriteError> placeUnleased(
    const Placing& p, const CurrentFile& compared, const ExpectedContent& expected, bool hardLinks);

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
// two renames. A lease refused because the file is open for writing is
// their save on its way: the write is refused as a conflict, and the file
// stays. Refused for anything else (a file of another owner), the file has
// no lease, and the write takes the road that does without one.
std::expected<void, CompareAndWriteError> setAsideAndPlace(const Placing& p, const CurrentFile& compared,
    const ExpectedContent& expected, bool hardLinks)
{
    const int dirFd = p.dirFd;
    const QString& name = p.name;
    const QString& errorPath = p.errorPath;
    const AtomicWriteOptions& write = p.write;
    const qint64 maxBytes = p.maxBytes;
    const QByteArray& target = p.target;
    const QByteArray& swapped = p.swapped;
    AtomicFile::Staged& staged = p.staged;
    const auto step = [&](AtomicWriteStep reached) { p.step(reached); };
    const auto dropStaged = [&] { p.dropStaged(); };
    const auto refuse = [&](const std::optional<QByteArray>& current) { return p.refuse(current); };
    const auto refuseAt = [&] { return p.refuseAt(); };
    const auto failed = [&](const FileError& error) { return p.failed(error); };

    auto opened = p.openCompared(compared);
    if (!opened)
        return std::unexpected(opened.error());
    const UniqueFd& held = opened->held;
    const struct stat& heldStat = opened->st;
    const bool nowhereAside = opened->nowhereAside;
    const ReadLease lease = ReadLease::take(held.get());
    if (lease.refusedForAWriter()) {
        // The file system grants leases (its probe said so): this file is
        // open for writing in another program, and their save is on its way.
        TROVLOG_INFO(
            Trovlog::general, "CompareAndWrite: %s is open for writing in another program", errorPath);
        return refuseAt();
    }
    if (!lease.held())
        return placeUnleased(p, compared, expected, hardLinks);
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

    const auto putBack = [&] { p.putBack(); };

    // In-place saves are held off by the lease meanwhile.
    if (nowhereAside)
        return p.replaceChecked(heldStat);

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
        p.keepBeside();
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

// Puts the staged file in place where the file system grants no read lease
// (NFS, SMB): nothing holds a writer off, so a writer is told by what it
// changes. The file at the path is compared, bytes and identity, right
// before it is replaced, and again once it is set aside under the
// swapped-out name by a rename; ours goes in by a link that never replaces
// (where the file system allows no link, a rename right after a last look at
// the path that waits for a rename holding the folder). Then the
// kept file is compared again: unchanged, it is dropped, as a rename over it
// would; changed, a writer that had it open saved into it, and it goes back
// in place as the newest save (beside ours as a copy when ours was written
// into too), a conflict. See the class for what stays unseen.
std::expected<void, CompareAndWriteError> placeUnleased(const Placing& p, const CurrentFile& compared,
    const ExpectedContent& expected, bool hardLinks)
{
    auto opened = p.openCompared(compared);
    if (!opened)
        return std::unexpected(opened.error());
    const UniqueFd& held = opened->held;
    const struct stat& heldStat = opened->st;
    const auto isHeld = [&](const std::optional<Identity>& file) {
        return file && file->device == heldStat.st_dev && file->inode == heldStat.st_ino;
    };
    // The file as compared: the same bytes, and its identity, size and
    // content time unchanged by the read.
    const auto unchanged = [&]() -> std::expected<bool, FileError> {
        if (::lseek(held.get(), 0, SEEK_SET) != 0)
            return std::unexpected(FileError::fromErrno(errno, FileAccess::read, p.errorPath));
        auto bytes = PosixFile::readAll(held.get(), p.errorPath, p.maxBytes);
        if (!bytes)
            return std::unexpected(bytes.error());
        struct stat after { };
        if (::fstat(held.get(), &after) != 0)
            return std::unexpected(FileError::fromErrno(errno, FileAccess::read, p.errorPath));
        return expected.matches(*bytes) && identityOf(after) == compared.identity;
    };
    if (auto same = unchanged(); !same || !*same) {
        if (!same)
            return p.failed(same.error());
        return p.refuseAt();
    }
    if (opened->nowhereAside)
        return p.replaceChecked(heldStat);

    const std::optional<Identity> ours = identityAt(p.dirFd, PosixFile::encode(p.staged.name()));
    // A save of theirs now stands under the swapped-out name, ours at the
    // path: theirs is the newest, back in place over ours while ours is as
    // we wrote it, kept beside as a copy otherwise.
    const auto theirsBack = [&] {
        if (ours && identityAt(p.dirFd, p.target) == ours) {
            if (::renameat(p.dirFd, p.swapped.constData(), p.dirFd, p.target.constData()) != 0) {
                TROVLOG_WARNING(Trovlog::general,
                    "CompareAndWrite: %s could not be put back in place (errno %d)", p.errorPath, errno);
                p.keepBeside();
            }
        } else {
            p.keepBeside();
        }
        return std::unexpected(conflictAt(p.dirFd, p.name, p.errorPath, p.maxBytes));
    };
    // Ours is in place: the file kept is compared again.
    const auto settleKept = [&]() -> std::expected<void, CompareAndWriteError> {
        p.staged.markMoved();
        p.step(AtomicWriteStep::placedWithoutExchange);
        const bool kept = isHeld(identityAt(p.dirFd, p.swapped));
        // Moved away by another program once ours was in: it is where they
        // put it; ours stands at the path, which the read-back checks.
        if (!kept)
            return {};
        if (const auto same = unchanged(); same && *same) {
            ::unlinkat(p.dirFd, p.swapped.constData(), 0);
            return {};
        }
        // A writer that had the file open saved into it while ours went in.
        TROVLOG_WARNING(Trovlog::general,
            "CompareAndWrite: another program saved into the replaced version of %s while it was replaced; "
            "put back",
            p.errorPath);
        return theirsBack();
    };

    p.step(AtomicWriteStep::beforeSetAside);
    // Set aside by a rename, which takes exactly the file at the path, and
    // ours in by a link that never replaces (where no link is allowed, a
    // checked rename). A save renamed over the path before the set-aside is
    // what it took, and goes back; one renamed over the empty path is found
    // by our link and stays. Nothing is replaced unseen, at the cost of a
    // path that is empty between the two calls: a reader meeting it is told
    // the file is missing, and reads again.
    if (::renameat(p.dirFd, p.target.constData(), p.dirFd, p.swapped.constData()) != 0) {
        if (errno == ENOENT)
            return p.refuse(std::nullopt);
        return p.failed(FileError::fromErrno(errno, FileAccess::write, p.errorPath));
    }
    // What was set aside goes back, or beside what stands at the path now.
    const auto putBack = [&] { p.putBack(); };
    if (!isHeld(identityAt(p.dirFd, p.swapped))) {
        // A save renamed over the path since the comparison was taken
        // aside: it goes back.
        p.dropStaged();
        putBack();
        return std::unexpected(conflictAt(p.dirFd, p.name, p.errorPath, p.maxBytes));
    }
    p.step(AtomicWriteStep::setAside);
    // Compared once more now that it is set aside, the last comparison: a
    // save into it from a writer that had it open goes back before ours
    // goes in.
    if (const auto same = unchanged(); !same || !*same) {
        p.dropStaged();
        putBack();
        if (!same) {
            FileError error = same.error();
            error.path = p.errorPath;
            return std::unexpected(fileFailure(error));
        }
        return std::unexpected(conflictAt(p.dirFd, p.name, p.errorPath, p.maxBytes));
    }
    if (auto placed = AtomicRename::renameNoReplaceAt(p.dirFd, p.staged.name(), p.dirFd, p.name,
            p.write.renameStrategy, p.write.faultHook,
            hardLinks ? AtomicRename::Fallback::link : AtomicRename::Fallback::checkedRename);
        !placed) {
        p.dropStaged();
        if (placed.error().isFileExists()) {
            // Another program made a file at the path while it was empty:
            // theirs stays, and the file set aside is kept beside it unless
            // it is as compared.
            if (auto same = unchanged(); same && *same && isHeld(identityAt(p.dirFd, p.swapped)))
                ::unlinkat(p.dirFd, p.swapped.constData(), 0);
            else
                p.keepBeside();
            return std::unexpected(conflictAt(p.dirFd, p.name, p.errorPath, p.maxBytes));
        }
        putBack();
        FileError error = placed.error();
        error.path = p.errorPath;
        return std::unexpected(fileFailure(error));
    }
    return settleKept();
}

} // namespace

std::expected<void, CompareAndWriteError> placeWithoutExchange(int dirFd, const QString& name,
    AtomicFile::Staged& staged, const CurrentFile& compared, const ExpectedContent& expected,
    const AtomicWriteOptions& write, const QString& errorPath, qint64 maxBytes, QByteArrayView newBytes,
    const FileSystemAbilities& abilities, const SideNames& names, bool& leftForSweep)
{
    // While the file is set aside (or linked aside) our staged file, which
    // may carry the note, is where a sweep does not look: a crash then
    // leaves the sweep the note beside, which has it put the file back when
    // the path is empty and drop the kept file when it is not.
    const bool noteWritten = compared.bytes && !noteBeside(dirFd, names.note)
        && writeNoteBeside(dirFd, names.note,
            { CompareAndWrite::revision(*compared.bytes).toLatin1(),
                CompareAndWrite::revision(newBytes).toLatin1() });
    const Placing placing(dirFd, name, staged, write, errorPath, maxBytes, names);
    auto placed = abilities.leases ? setAsideAndPlace(placing, compared, expected, abilities.hardLinks)
                                   : placeUnleased(placing, compared, expected, abilities.hardLinks);
    // A file left under the swapped-out name keeps its note for the sweep.
    leftForSweep = leftForSweep || placing.leftForSweep;
    if (noteWritten && !placing.leftForSweep)
        removeNoteBeside(dirFd, names.note);
    return placed;
}

} // namespace velmora::compare_and_write_steps
