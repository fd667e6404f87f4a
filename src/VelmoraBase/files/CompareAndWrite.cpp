#include "VelmoraBase/files/CompareAndWrite.h"
#include "VelmoraBase/files/CompareAndWriteSteps.h"

#include "VelmoraBase/files/AtomicRename.h"
#include "VelmoraBase/files/FileSettle.h"
#include "VelmoraBase/files/FileStamp.h"
#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/files/ReadLease.h"
#include "VelmoraBase/log/Trovlog.h"

#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace velmora {

namespace compare_and_write_steps {

// The longest name a folder entry takes, in bytes.
constexpr int kNameMaxBytes = 255;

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

CompareAndWriteError conflict(const std::optional<QByteArray>& current)
{
    return CompareAndWriteError { CompareAndWriteError::Kind::conflict, revisionOf(current), FileError {} };
}

std::expected<UniqueFd, FileError> takeLock(
    int dirFd, const CompareAndWriteOptions& options, const QString& pathForErrors)
{
    if (!options.lockFilePath.isEmpty())
        return PosixFile::lockFileExclusive(options.lockFilePath, options.lockPatience);
    // A fresh open file description: flock on the caller's own descriptor
    // would not exclude another thread sharing it.
    UniqueFd fd(::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return std::unexpected(FileError::fromErrno(errno, FileAccess::write, pathForErrors));
    return PosixFile::lockExclusive(std::move(fd), pathForErrors, options.lockPatience);
}

// The file's user extended attributes, to carry over to its replacement.
Attributes userAttributes(int fd)
{
    Attributes attributes;
    const ssize_t listSize = ::flistxattr(fd, nullptr, 0);
    if (listSize <= 0)
        return attributes;
    QByteArray names(qsizetype(listSize), '\0');
    const ssize_t got = ::flistxattr(fd, names.data(), size_t(names.size()));
    if (got <= 0)
        return attributes;
    for (const QByteArray& name : names.left(qsizetype(got)).split('\0')) {
        if (!name.startsWith("user."))
            continue;
        const ssize_t valueSize = ::fgetxattr(fd, name.constData(), nullptr, 0);
        if (valueSize < 0)
            continue;
        QByteArray value(qsizetype(valueSize), '\0');
        const ssize_t read = ::fgetxattr(fd, name.constData(), value.data(), size_t(value.size()));
        if (read >= 0)
            attributes.emplace_back(name, value.left(qsizetype(read)));
    }
    return attributes;
}

Identity identityOf(const struct stat& st)
{
    return { st.st_dev, st.st_ino, st.st_size,
        qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec };
}

// The identity of the regular file at a name; none for nothing there or
// anything else.
std::optional<Identity> identityAt(int dirFd, const QByteArray& name)
{
    struct stat st { };
    if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return identityOf(st);
}

std::expected<CurrentFile, FileError> inspect(
    int dirFd, const QString& name, const QString& errorPath, qint64 maxBytes)
{
    auto fd = PosixFile::openRegularAt(dirFd, name, errorPath);
    if (!fd) {
        if (fd.error().isNoSuchFile())
            return CurrentFile {};
        return std::unexpected(fd.error());
    }
    struct stat st { };
    if (::fstat(fd->get(), &st) != 0)
        return std::unexpected(FileError::fromErrno(errno, FileAccess::read, errorPath));
    auto bytes = PosixFile::readAll(fd->get(), errorPath, maxBytes);
    if (!bytes)
        return std::unexpected(bytes.error());
    struct stat after { };
    if (::fstat(fd->get(), &after) != 0)
        return std::unexpected(FileError::fromErrno(errno, FileAccess::read, errorPath));
    return CurrentFile { std::move(*bytes), mode_t(st.st_mode & 07777), userAttributes(fd->get()),
        identityOf(after) };
}

// The conflict with what the name holds once everything is back in place.
CompareAndWriteError conflictAt(int dirFd, const QString& name, const QString& errorPath, qint64 maxBytes)
{
    auto now = inspect(dirFd, name, errorPath, maxBytes);
    return conflict(now ? now->bytes : std::nullopt);
}

// How often a checked replace exchanges again when each exchange brings out
// a save newer than the one it put back, before it keeps the last as a copy.
constexpr int kSwapBackRounds = 8;

const QByteArray kNoteAttribute = QByteArrayLiteral("user.velmora.replaces");
constexpr qint64 kNoteMaxBytes = 1024;

std::optional<WriteNote> parseNote(const QByteArray& text)
{
    const QList<QByteArray> parts = text.trimmed().split(' ');
    if (parts.size() != 2 || parts[0].size() != 64 || parts[1].size() != 64)
        return std::nullopt;
    return WriteNote { parts[0], parts[1] };
}

std::optional<WriteNote> noteIn(const Attributes& attributes)
{
    for (const auto& [name, value] : attributes) {
        if (name == kNoteAttribute)
            return parseNote(value);
    }
    return std::nullopt;
}

std::optional<WriteNote> noteBeside(int dirFd, const QString& noteName)
{
    auto fd = PosixFile::openRegularAt(dirFd, noteName, noteName);
    if (!fd)
        return std::nullopt;
    auto bytes = PosixFile::readAll(fd->get(), noteName, kNoteMaxBytes);
    if (!bytes)
        return std::nullopt;
    return parseNote(*bytes);
}

void removeNoteBeside(int dirFd, const QString& noteName)
{
    ::unlinkat(dirFd, PosixFile::encode(noteName).constData(), 0);
}

// The note beside the target, for a file system that kept none on the staged
// file. Not synced: a note lost with the page cache only costs the sweep its
// help, and it then keeps a copy rather than dropping one.
bool writeNoteBeside(int dirFd, const QString& noteName, const WriteNote& note)
{
    const QByteArray name = PosixFile::encode(noteName);
    // Under the lock a note found here is a dead writer's: replaced.
    UniqueFd fd(
        ::openat(dirFd, name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd)
        return false;
    const QByteArray text = note.encoded() + '\n';
    return PosixFile::writeAll(fd.get(), text, QString::fromUtf8(name)).has_value();
}

// Whether the staged file carries the note.
bool carriesNote(int dirFd, const QString& name, const WriteNote& note)
{
    auto fd = PosixFile::openRegularAt(dirFd, name, name);
    if (!fd)
        return false;
    const std::optional<WriteNote> stored = noteIn(userAttributes(fd->get()));
    return stored && stored->encoded() == note.encoded();
}

// The name in the folder that now holds the file `inode`: where another
// program moved it. Only this folder is looked through.
std::optional<QString> nameOfInode(int dirFd, const Identity& file)
{
    UniqueFd listing(::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listing)
        return std::nullopt;
    DIR* dir = ::fdopendir(listing.get());
    if (!dir)
        return std::nullopt;
    listing.release();
    std::optional<QString> found;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_ino != file.inode)
            continue;
        struct stat st { };
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)
            && st.st_dev == file.device && st.st_ino == file.inode) {
            found = PosixFile::decode(QByteArray(entry->d_name));
            break;
        }
    }
    ::closedir(dir);
    return found;
}

CompareAndWriteError movedAway(std::optional<QString> to)
{
    CompareAndWriteError error { CompareAndWriteError::Kind::moved, std::nullopt, FileError {} };
    error.movedTo = std::move(to);
    return error;
}

// What became of a file out of place under the swapped-out name that is to
// be dropped: our file after it stood at the path between the two exchanges
// of a conflicting write, or the version the caller replaced.
enum class OurFile {
    dropped, // it held the bytes it should and nobody had it open for writing: removed
    theirs, // another program wrote into it, or has it open to: its save
    undecided, // no way to tell who has it open: left for the sweep
};

// Decides about the file `file` under `swapped` (see OurFile); `same` says
// whether bytes read from it (at most `maxBytes`) are the ones it may be
// dropped with. With the file's read lease held (ReadLease), the bytes as
// they should be and the lease unbroken, removing it loses nothing. Where
// the file system grants no lease (`leases` false), or this file has none
// (refused for anything but a writer: a file of another owner), it is
// dropped when its bytes are as they should be and its identity, size and
// content time are still those it was recognised by.
template <typename Same>
OurFile settleLeased(int dirFd, const QByteArray& swapped, const Identity& file, qint64 maxBytes,
    const Same& same, const QString& errorPath, bool leases)
{
    UniqueFd fd(::openat(dirFd, swapped.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd)
        return OurFile::undecided;
    struct stat st { };
    if (::fstat(fd.get(), &st) != 0 || st.st_dev != file.device || st.st_ino != file.inode)
        return OurFile::theirs;
    ReadLease lease = leases ? ReadLease::take(fd.get()) : ReadLease {};
    // Refused because someone has it open for writing: their save is on its
    // way into it.
    if (lease.refusedForAWriter())
        return OurFile::theirs;
    auto bytes = PosixFile::readAll(fd.get(), errorPath, maxBytes);
    if (!bytes || !same(*bytes))
        return OurFile::theirs;
    if (!lease.held()) {
        struct stat after { };
        if (::fstat(fd.get(), &after) != 0 || identityOf(after) != file)
            return OurFile::theirs;
        ::unlinkat(dirFd, swapped.constData(), 0);
        return OurFile::dropped;
    }
    if (!lease.unbroken())
        return OurFile::theirs;
    ::unlinkat(dirFd, swapped.constData(), 0);
    if (!lease.unbroken())
        TROVLOG_WARNING(Trovlog::general,
            "CompareAndWrite: a program opened the withdrawn file of %s for writing as it was removed",
            errorPath);
    return OurFile::dropped;
}

// Our file under `swapped`, after it stood at the path.
OurFile settleOurs(int dirFd, const QByteArray& swapped, const Identity& ours, QByteArrayView ourBytes,
    const QString& errorPath, bool leases)
{
    return settleLeased(
        dirFd, swapped, ours, qint64(ourBytes.size()) + 1,
        [&](const QByteArray& bytes) { return bytes == ourBytes; }, errorPath, leases);
}

// What one checked replace works with.
struct Replace {
    int dirFd;
    const QString& name;
    const AtomicWriteOptions& write;
    const QString& errorPath;
    qint64 maxBytes;
    QByteArrayView newBytes;
    // Our staged file, recognised by its inode wherever it goes.
    Identity ours;
    // The file system grants read leases.
    bool leases;
    const SideNames& names;
};

// A file about to go in at the path by an exchange, and what it holds as it
// goes in: the measure a later change is told by. Taken under a read lease
// where one is granted, which proves nobody has it open for writing and holds
// off anyone who opens it so until the exchange is done; where it is refused,
// someone who opened it while it stood at the path before is still writing
// into it, and what that save finishes into it until it is in place is taken
// as what went in, not as a newer save made at the path.
class GoingIn {
public:
    GoingIn(int dirFd, const QByteArray& name, bool leases)
        : m_fd(::openat(dirFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC))
    {
        if (!m_fd) {
            m_identity = identityAt(dirFd, name);
            return;
        }
        if (leases)
            m_lease = ReadLease::take(m_fd.get());
        m_identity = identityOn();
    }
    GoingIn(const GoingIn&) = delete;
    GoingIn& operator=(const GoingIn&) = delete;
    ~GoingIn() { release(); }

    // What went in, once the exchange has put it in place (or failed).
    std::optional<Identity> wentIn()
    {
        if (m_fd && !m_lease.held())
            m_identity = identityOn();
        release();
        return m_identity;
    }

private:
    std::optional<Identity> identityOn() const
    {
        struct stat st { };
        if (::fstat(m_fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
            return std::nullopt;
        return identityOf(st);
    }
    void release()
    {
        m_lease.release();
        m_fd.reset();
    }

    UniqueFd m_fd;
    ReadLease m_lease;
    std::optional<Identity> m_identity;
};

// Another program saved after the check, and our file went in place of that
// save by the exchange: put their save back before anything more reads the
// path, by exchanging again, and look at what came out. Our file is dropped
// unless someone wrote into it (or holds it open to) while it stood at the
// path: then it is their newest save and goes in place instead, by one more
// exchange, and so on; a file of theirs renamed over ours is newer the same
// way. The older save of theirs that comes out last is dropped, as a rename
// over it would.
//
// A file is the newest when it changed while it stood at the path: what it
// held when it went in is taken at each exchange (see GoingIn), because an
// in-place save opened while it stood there earlier may still be finishing
// into it while it is out, and that does not make it newer than what the
// path has received since.
CompareAndWriteError swapBack(const Replace& r, bool& leftForSweep)
{
    const QString& swappedName = r.names.swapped;
    const QByteArray swapped = PosixFile::encode(swappedName);
    if (r.write.faultHook)
        (void)r.write.faultHook(AtomicWriteStep::beforeSwapBack);
    // What must come out for the round to end: our file first, then the
    // older save of theirs that the newest one replaces.
    std::optional<Identity> expectedOut = r.ours;
    bool theirsInOurs = false;
    for (int round = 0; round < kSwapBackRounds; ++round) {
        if (r.write.faultHook)
            (void)r.write.faultHook(AtomicWriteStep::swapBackRound);
        GoingIn going(r.dirFd, swapped, r.leases);
        if (r.write.faultHook)
            (void)r.write.faultHook(AtomicWriteStep::swapBackExchange);
        auto exchanged = AtomicRename::exchangeAt(r.dirFd, swappedName, r.name, r.errorPath);
        const std::optional<Identity> goingIn = going.wentIn();
        if (exchanged && *exchanged == AtomicRename::Exchange::exchanged) {
            const std::optional<Identity> cameOut = identityAt(r.dirFd, swapped);
            // Our file as it went in (by the first exchange, or put back
            // unchanged as someone had it open to write): whether it holds
            // only our bytes is for its content and who has it open to say.
            // Once it has come out with a save of theirs in it, it is one of
            // their files like any other: only a change while it stood at
            // the path makes it the newest.
            if (cameOut && expectedOut && cameOut->device == r.ours.device && cameOut->inode == r.ours.inode
                && *expectedOut == r.ours) {
                switch (settleOurs(r.dirFd, swapped, r.ours, r.newBytes, r.errorPath, r.leases)) {
                case OurFile::dropped: {
                    CompareAndWriteError error = conflictAt(r.dirFd, r.name, r.errorPath, r.maxBytes);
                    error.keptOurFileAsTheirs = theirsInOurs;
                    return error;
                }
                case OurFile::undecided: {
                    leftForSweep = true;
                    TROVLOG_INFO(Trovlog::general,
                        "CompareAndWrite: the withdrawn new file of %s is left for the sweep", r.errorPath);
                    return conflictAt(r.dirFd, r.name, r.errorPath, r.maxBytes);
                }
                case OurFile::theirs:
                    TROVLOG_WARNING(Trovlog::general,
                        "CompareAndWrite: another program saved %s into our new file; kept as their save",
                        r.errorPath);
                    theirsInOurs = true;
                    expectedOut = goingIn;
                    continue;
                }
            }
            if (cameOut && cameOut == expectedOut) {
                // A save of theirs that a newer one of theirs now stands in
                // place of: dropped, as a rename over it would.
                ::unlinkat(r.dirFd, swapped.constData(), 0);
                CompareAndWriteError error = conflictAt(r.dirFd, r.name, r.errorPath, r.maxBytes);
                error.keptOurFileAsTheirs = theirsInOurs && cameOut->inode != r.ours.inode;
                return error;
            }
            expectedOut = goingIn;
            continue;
        }
        if (!exchanged && exchanged.error().isNoSuchFile()) {
            // The path went away: another program moved the file, which at
            // that moment was ours. Their save goes where it went, in its
            // place, and ours comes out to be settled. It is still their
            // save that our bytes met: the write reports the conflict (and
            // where the file went), so that the caller keeps its bytes.
            const std::optional<QString> movedTo = nameOfInode(r.dirFd, r.ours);
            if (movedTo) {
                auto again = AtomicRename::exchangeAt(r.dirFd, swappedName, *movedTo, r.errorPath);
                if (again && *again == AtomicRename::Exchange::exchanged) {
                    const OurFile settled = settleOurs(r.dirFd, swapped, r.ours, r.newBytes, r.errorPath, r.leases);
                    if (settled == OurFile::undecided)
                        leftForSweep = true;
                    else if (settled == OurFile::theirs)
                        (void)settleSwappedOutAs(r.dirFd, r.name, r.names, r.errorPath);
                    CompareAndWriteError error = conflictAt(r.dirFd, *movedTo, r.errorPath, r.maxBytes);
                    error.movedTo = movedTo;
                    return error;
                }
            }
            // Moved where this folder does not show, or removed: their save
            // is kept as a copy.
            (void)settleSwappedOutAs(r.dirFd, r.name, r.names, r.errorPath);
            return conflict(std::nullopt);
        }
        // The file system failed us, or the file went where we cannot
        // follow: what is out of place stays, kept as a copy.
        (void)settleSwappedOutAs(r.dirFd, r.name, r.names, r.errorPath);
        if (!exchanged && !exchanged.error().isNoSuchFile())
            return CompareAndWriteError { CompareAndWriteError::Kind::file, std::nullopt, exchanged.error() };
        return conflictAt(r.dirFd, r.name, r.errorPath, r.maxBytes);
    }
    // Saves keep coming: nothing is guessed at, what is out of place is kept.
    (void)settleSwappedOutAs(r.dirFd, r.name, r.names, r.errorPath);
    return conflictAt(r.dirFd, r.name, r.errorPath, r.maxBytes);
}

// Removes our own file from the swapped-out name while it has never stood at
// the path; anything else there is settled.
void dropOurs(int dirFd, const QString& name, const SideNames& names, const Identity& ours,
    const QString& errorPath)
{
    const QByteArray swapped = PosixFile::encode(names.swapped);
    if (identityAt(dirFd, swapped) == ours) {
        ::unlinkat(dirFd, swapped.constData(), 0);
        return;
    }
    (void)settleSwappedOutAs(dirFd, name, names, errorPath);
}

// Moves what stands under the swapped-out name of `targetName` to the first
// free recovered-copy name beside it, where the user sees it; with
// `keepingFile`, by a rename that never links, for a file someone may be
// opening (AtomicRename::Fallback::checkedRename).
// Returns the name it is kept under (the swapped-out one when no copy name
// is free), or nothing when nothing is there any more.
std::expected<std::optional<QString>, FileError> keepAsCopy(int dirFd, const QString& targetName,
    const SideNames& names, const QString& errorPath, std::optional<RenameStrategy> keepingFile)
{
    const QString& swappedName = names.swapped;
    for (int number = 1; number <= 100; ++number) {
        const QString copy = CompareAndWrite::recoveredCopyName(targetName, number);
        if (PosixFile::encode(copy).size() > kNameMaxBytes)
            break;
        auto moved = keepingFile ? AtomicRename::renameNoReplaceAt(dirFd, swappedName, dirFd, copy, *keepingFile,
                                       {}, AtomicRename::Fallback::checkedRename)
                                 : AtomicRename::renameNoReplaceAt(dirFd, swappedName, dirFd, copy);
        if (moved) {
            TROVLOG_WARNING(
                Trovlog::general, "CompareAndWrite: kept what was swapped out of %s as %s", errorPath, copy);
            removeNoteBeside(dirFd, names.note);
            (void)PosixFile::syncDirectory(dirFd, errorPath);
            return copy;
        }
        if (moved.error().isNoSuchFile()) {
            removeNoteBeside(dirFd, names.note);
            return std::nullopt;
        }
        if (!moved.error().isFileExists()) {
            FileError error = moved.error();
            error.path = errorPath;
            return std::unexpected(error);
        }
    }
    TROVLOG_WARNING(
        Trovlog::general, "CompareAndWrite: kept what was swapped out of %s as %s", errorPath, swappedName);
    return swappedName;
}

// Puts the staged file in place of an existing one whose content the caller
// expects, without losing a save that lands in between (see the class).
// `leftForSweep` is set when our file stays under the swapped-out name.
std::expected<void, CompareAndWriteError> placeOverExisting(int dirFd, const QString& name,
    AtomicFile::Staged& staged, const CurrentFile& compared, const ExpectedContent& expected,
    const AtomicWriteOptions& write, const QString& errorPath, qint64 maxBytes, QByteArrayView newBytes,
    const FileSystemAbilities& abilities, const SideNames& names, bool& leftForSweep)
{
    const QByteArray target = PosixFile::encode(name);
    QByteArray from = PosixFile::encode(staged.name());
    std::optional<Identity> ours;
    if (write.renameStrategy == RenameStrategy::kernelFirst && abilities.exchange) {
        ours = identityAt(dirFd, from);
        if (!ours)
            return std::unexpected(fileFailure(FileError::fromErrno(ENOENT, FileAccess::write, errorPath)));
        // What the exchange swaps out stands under a name of its own, which no
        // sweep of staging leftovers removes: a crash from here on leaves
        // another program's save there, not in a file taken for ours.
        const QString& swappedName = names.swapped;
        auto moved = AtomicRename::renameNoReplaceAt(dirFd, staged.name(), dirFd, swappedName);
        if (!moved && moved.error().isFileExists()) {
            // A dead writer's: kept when it is not what the file holds.
            if (settleSwappedOutAs(dirFd, name, names, errorPath))
                moved = AtomicRename::renameNoReplaceAt(dirFd, staged.name(), dirFd, swappedName);
        }
        // Where the file system cannot move it there without replacing (nor
        // link it), there is no exchange either: the staged file goes in by
        // the checked rename below.
        std::expected<AtomicRename::Exchange, FileError> exchanged = AtomicRename::Exchange::unsupported;
        if (moved) {
            staged.markMoved();
            from = PosixFile::encode(swappedName);
            // A save that landed since the check is seen here, before our
            // file can be reached at the path at all.
            if (identityAt(dirFd, target) != compared.identity) {
                dropOurs(dirFd, name, names, *ours, errorPath);
                return std::unexpected(conflictAt(dirFd, name, errorPath, maxBytes));
            }
            const int refused = write.faultHook ? write.faultHook(AtomicWriteStep::beforeExchange) : 0;
            if (refused == 0)
                exchanged = AtomicRename::exchangeAt(dirFd, swappedName, name, errorPath);
        } else {
            TROVLOG_INFO(Trovlog::general, "CompareAndWrite: no exchange for %s: %s", errorPath,
                moved.error().logDescription());
            ours.reset();
        }
        if (!exchanged) {
            dropOurs(dirFd, name, names, *ours, errorPath);
            // The file went away after the check: nothing to exchange with.
            if (exchanged.error().isNoSuchFile())
                return std::unexpected(conflict(std::nullopt));
            return std::unexpected(fileFailure(exchanged.error()));
        }
        if (*exchanged == AtomicRename::Exchange::exchanged) {
            // Our bytes are in place; the swapped-out name holds what was there.
            if (write.faultHook)
                (void)write.faultHook(AtomicWriteStep::exchanged);
            // Decided on the file's identity first: a save of theirs goes
            // back at once, before our withdrawn bytes can be read at the path.
            const std::optional<Identity> swappedOut = identityAt(dirFd, from);
            if (swappedOut == compared.identity) {
                // The version the caller replaced, dropped as a rename over it
                // would, once nobody can still be writing into it: an editor
                // that opened it at the path before the exchange saves into it
                // out of place, and that save then goes back in place.
                switch (settleLeased(
                    dirFd, from, compared.identity, maxBytes,
                    [&](const QByteArray& bytes) { return expected.matches(bytes); }, errorPath,
                    abilities.leases)) {
                case OurFile::dropped:
                    return {};
                case OurFile::undecided:
                    leftForSweep = true;
                    TROVLOG_INFO(Trovlog::general,
                        "CompareAndWrite: the replaced version of %s is left for the sweep", errorPath);
                    return {};
                case OurFile::theirs:
                    break;
                }
            }
            const Replace replace {
                dirFd, name, write, errorPath, maxBytes, newBytes, *ours, abilities.leases, names
            };
            return std::unexpected(swapBack(replace, leftForSweep));
        }
    }
    if (ours) {
        // The swapped-out name is for what the path holds; ours waits under
        // its staging name again.
        if (::renameat(dirFd, from.constData(), dirFd, PosixFile::encode(staged.name()).constData()) != 0) {
            const int err = errno;
            dropOurs(dirFd, name, names, *ours, errorPath);
            return std::unexpected(fileFailure(FileError::fromErrno(err, FileAccess::write, errorPath)));
        }
    }
    return placeWithoutExchange(dirFd, name, staged, compared, expected, write, errorPath, maxBytes, newBytes,
        abilities, names, leftForSweep);
}

} // namespace compare_and_write_steps

using namespace compare_and_write_steps;

std::expected<std::optional<QString>, FileError> CompareAndWrite::settleSwappedOut(
    int dirFd, const QString& targetName, const QString& pathForErrors, const QString& swappedName)
{
    const SideNames names = swappedName.isEmpty()
        ? SideNames::of(targetName)
        : SideNames { swappedName, swapNoteNameOf(swappedName) };
    return settleSwappedOutAs(dirFd, targetName, names, pathForErrors.isEmpty() ? targetName : pathForErrors);
}

namespace compare_and_write_steps {

std::expected<std::optional<QString>, FileError> settleSwappedOutAs(
    int dirFd, const QString& targetName, const SideNames& names, const QString& errorPath)
{
    const auto revision = [](QByteArrayView bytes) { return CompareAndWrite::revision(bytes); };
    const QString& swappedName = names.swapped;
    const QByteArray swapped = PosixFile::encode(swappedName);
    const auto removeSwapped = [&]() -> std::expected<std::optional<QString>, FileError> {
        if (::unlinkat(dirFd, swapped.constData(), 0) != 0 && errno != ENOENT)
            return std::unexpected(FileError::fromErrno(errno, FileAccess::write, errorPath));
        removeNoteBeside(dirFd, names.note);
        return std::nullopt;
    };
    auto leftover = inspect(dirFd, swappedName, errorPath, CompareAndWriteOptions::kDefaultMaxBytes);
    if (!leftover && leftover.error().fileCode() != FileErrorCode::NSFileReadTooLargeError)
        return std::unexpected(leftover.error());
    if (leftover && !leftover->bytes) {
        removeNoteBeside(dirFd, names.note);
        return std::nullopt;
    }
    auto current = inspect(dirFd, targetName, errorPath, CompareAndWriteOptions::kDefaultMaxBytes);
    if (leftover) {
        // What the dead write noted: on its staged file (which may be the
        // leftover, or the target once exchanged in) or beside the target.
        std::vector<WriteNote> notes;
        for (const std::optional<WriteNote>& note : { noteIn(leftover->attributes),
                 current ? noteIn(current->attributes) : std::nullopt, noteBeside(dirFd, names.note) }) {
            if (note)
                notes.push_back(*note);
        }
        const QByteArray leftoverRevision = revision(*leftover->bytes).toLatin1();
        // The version that write replaced, or its own new bytes: nobody else's.
        if (std::ranges::any_of(notes, [&](const WriteNote& note) { return note.names(leftoverRevision); })) {
            // A write without the exchange that died with the file set aside
            // left the path empty: the file goes back.
            if (current && !current->bytes
                && AtomicRename::renameNoReplaceAt(dirFd, swappedName, dirFd, targetName)) {
                removeNoteBeside(dirFd, names.note);
                (void)PosixFile::syncDirectory(dirFd, errorPath);
                TROVLOG_WARNING(Trovlog::general,
                    "CompareAndWrite: put back what an interrupted write had set aside of %s", errorPath);
                if (targetName.startsWith(QLatin1Char('.')))
                    return targetName;
                return std::nullopt;
            }
            return removeSwapped();
        }
        // The same bytes are in place: nothing is lost with it.
        if (current && current->bytes == leftover->bytes)
            return removeSwapped();
        if (targetName.startsWith(QLatin1Char('.'))) {
            // A configuration file: their save goes back in its place when
            // that holds nothing or only the dead write's bytes.
            const bool deadWritesOwn
                = current && current->bytes && std::ranges::any_of(notes, [&](const WriteNote& note) {
                      return note.written == revision(*current->bytes).toLatin1();
                  });
            if (!current || !current->bytes) {
                if (AtomicRename::renameNoReplaceAt(dirFd, swappedName, dirFd, targetName)) {
                    removeNoteBeside(dirFd, names.note);
                    (void)PosixFile::syncDirectory(dirFd, errorPath);
                    TROVLOG_WARNING(Trovlog::general,
                        "CompareAndWrite: put back what an interrupted write had swapped out of %s",
                        errorPath);
                    return targetName;
                }
            } else if (deadWritesOwn) {
                auto exchanged = AtomicRename::exchangeAt(dirFd, swappedName, targetName, errorPath);
                if (exchanged && *exchanged == AtomicRename::Exchange::exchanged) {
                    (void)removeSwapped();
                    (void)PosixFile::syncDirectory(dirFd, errorPath);
                    TROVLOG_WARNING(Trovlog::general,
                        "CompareAndWrite: put back what an interrupted write had swapped out of %s",
                        errorPath);
                    return targetName;
                }
            }
            TROVLOG_WARNING(Trovlog::general,
                "CompareAndWrite: left what an interrupted write had swapped out of %s as %s", errorPath,
                swappedName);
            return swappedName;
        }
    }
    // It may be another program's save: kept beside the file, where the user
    // sees it, under the first free name.
    return keepAsCopy(dirFd, targetName, names, errorPath);
}

} // namespace compare_and_write_steps

std::expected<std::optional<QByteArray>, FileError> CompareAndWrite::readCurrentAt(
    int dirFd, const QString& name, const QString& pathForErrors, qint64 maxBytes)
{
    auto current = inspect(dirFd, name, pathForErrors.isEmpty() ? name : pathForErrors, maxBytes);
    if (!current)
        return std::unexpected(current.error());
    return std::move(current->bytes);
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
    if (!PosixFile::isValidName(name) || AtomicFile::isStagingName(name) || isSwappedOutName(name)
        || isSwapNoteName(name))
        return std::unexpected(
            fileFailure(FileError::make(FileErrorCode::NSFileWriteInvalidFileNameError, errorPath)));
    UniqueFd lock;
    bool lockOrdersEveryWriter = options.lockOrdersEveryWriter;
    if (!options.callerHoldsLock) {
        auto taken = takeLock(dirFd, options, errorPath);
        if (taken) {
            lock = std::move(*taken);
        } else if (!options.lockFilePath.isEmpty()
            || taken.error().fileCode() == FileErrorCode::lockTimedOut) {
            return std::unexpected(fileFailure(taken.error()));
        } else {
            // A share that locks no folders (ENOLCK, EBADF, EOPNOTSUPP):
            // nothing orders this folder's writers, and the save's names
            // beside the target are its own.
            static std::atomic<bool> told { false };
            if (!told.exchange(true))
                TROVLOG_INFO(Trovlog::general, "CompareAndWrite: %s cannot be locked as a folder: %s",
                    QFileInfo(errorPath).path(), taken.error().logDescription());
            lockOrdersEveryWriter = false;
        }
    }
    const FileSystemAbilities abilities
        = options.abilities ? *options.abilities : probeFileSystemOnce(dirFd, QFileInfo(errorPath).path());
    // A share's folder lock, even granted, may not reach a writer on another
    // machine.
    if (abilities.share())
        lockOrdersEveryWriter = false;
    const SideNames names = SideNames::of(name, lockOrdersEveryWriter ? QString() : saveToken());

    auto current = inspect(dirFd, name, errorPath, options.maxBytes);
    if (!current)
        return std::unexpected(fileFailure(current.error()));
    if (!expected.matches(current->bytes))
        return std::unexpected(conflict(current->bytes));

    // The replacement keeps what the file was to the user: its permissions
    // and its user attributes (tags, origin notes), but not the note of the
    // write that made it, which this write replaces with its own.
    AtomicWriteOptions write = options.write;
    write.staging = lockOrdersEveryWriter ? StagingName::fixedUnderLock : StagingName::random;
    std::optional<WriteNote> note;
    if (current->bytes) {
        note = WriteNote { revision(*current->bytes).toLatin1(), revision(newBytes).toLatin1() };
        write.mode = current->mode;
        write.extendedAttributes = current->attributes;
        std::erase_if(write.extendedAttributes,
            [](const auto& attribute) { return attribute.first == kNoteAttribute; });
        if (write.userAttributes)
            write.extendedAttributes.emplace_back(kNoteAttribute, note->encoded());
    }
    auto staged = AtomicFile::stage(dirFd, name, newBytes, write, errorPath);
    if (!staged)
        return std::unexpected(fileFailure(staged.error()));
    // Our new file, open to read wherever another program moves it: whether
    // it still holds our bytes once moved away is for its content to say.
    UniqueFd ours(::openat(dirFd, PosixFile::encode(staged->name()).constData(),
        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (struct stat st { }; ours
        && (::fstat(ours.get(), &st) != 0 || st.st_dev != staged->device() || st.st_ino != staged->inode()))
        ours.reset();
    if (const int err = write.faultHook ? write.faultHook(AtomicWriteStep::beforeRename) : 0)
        return std::unexpected(fileFailure(FileError::fromErrno(err, FileAccess::write, errorPath)));

    if (current->bytes) {
        // Written before our file can stand under the swapped-out name, so
        // that a crash from then on leaves the sweep the note.
        const bool noteBesideWritten = write.renameStrategy == RenameStrategy::kernelFirst
            && !carriesNote(dirFd, staged->name(), *note) && writeNoteBeside(dirFd, names.note, *note);
        bool leftForSweep = false;
        auto placed = placeOverExisting(dirFd, name, *staged, *current, expected, write, errorPath,
            options.maxBytes, newBytes, abilities, names, leftForSweep);
        if (noteBesideWritten && !leftForSweep)
            removeNoteBeside(dirFd, names.note);
        if (!placed)
            return std::unexpected(placed.error());
    } else {
        auto moved = AtomicRename::renameNoReplaceAt(
            dirFd, staged->name(), dirFd, name, write.renameStrategy, write.faultHook);
        if (!moved) {
            if (moved.error().isFileExists()) {
                // Another program made the file after the check.
                auto now = inspect(dirFd, name, errorPath, options.maxBytes);
                return std::unexpected(conflict(now ? now->bytes : std::nullopt));
            }
            FileError error = moved.error();
            error.path = errorPath;
            return std::unexpected(fileFailure(error));
        }
        staged->markMoved();
    }
    if (const int err = write.faultHook ? write.faultHook(AtomicWriteStep::renamed) : 0)
        return std::unexpected(fileFailure(FileError::fromErrno(err, FileAccess::write, errorPath)));
    if (auto synced = PosixFile::syncDirectory(dirFd, errorPath); !synced)
        return std::unexpected(fileFailure(synced.error()));

    const qint64 readBackCap
        = options.maxBytes < 0 ? -1 : std::max<qint64>(options.maxBytes, newBytes.size());
    auto readBack = inspect(dirFd, name, errorPath, readBackCap);
    if (!readBack)
        return std::unexpected(fileFailure(readBack.error()));
    if (!readBack->bytes) {
        // Gone from the path since it went in: moved by another program, or
        // removed. Our bytes went with it only when it still holds them: an
        // editor that saved into it in place before moving it made it their
        // save, which ours met, as a conflict.
        const Identity written { staged->device(), staged->inode(), 0, 0 };
        std::optional<QString> movedTo = nameOfInode(dirFd, written);
        if (ours) {
            auto held = PosixFile::readAll(ours.get(), errorPath, readBackCap);
            if (!held || *held != newBytes) {
                CompareAndWriteError error = conflict(held ? std::optional<QByteArray>(*held) : std::nullopt);
                error.movedTo = std::move(movedTo);
                return std::unexpected(error);
            }
        }
        return std::unexpected(movedAway(std::move(movedTo)));
    }
    if (*readBack->bytes != newBytes)
        return std::unexpected(CompareAndWriteError {
            CompareAndWriteError::Kind::readBackMismatch, revisionOf(readBack->bytes), FileError {} });
    // Ours stands at the path, whole, as read back: a read of it need not
    // wait for it to stand still (FileSettle.h) while it stays so.
    if (auto written = FileStamp::readAt(dirFd, name, false, errorPath); written
        && Identity { dev_t(written->device), ino_t(written->inode), off_t(written->size), written->modificationNs }
            == readBack->identity)
        noteOwnWrite(*written);
    return revision(newBytes);
}

} // namespace velmora
