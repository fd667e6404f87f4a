#include "VelmoraBase/files/RootAccess.h"

#include "VelmoraBase/files/AppFolders.h"
#include "VelmoraBase/files/AtomicRename.h"
#include "VelmoraBase/files/CanonicalPath.h"
#include "VelmoraBase/files/DirectoryWalker.h"
#include "VelmoraBase/files/FileSettle.h"
#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/files/ReadLease.h"
#include "VelmoraBase/log/Trovlog.h"

#include <QDateTime>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace velmora {

namespace {

int runHook(const AtomicFaultHook& faultHook, AtomicWriteStep step)
{
    return faultHook ? faultHook(step) : 0;
}

CompareAndWriteError fileFailure(const FileError& error)
{
    return CompareAndWriteError { CompareAndWriteError::Kind::file, std::nullopt, error };
}

// The root whose lock this thread holds, if any.
thread_local const void* t_heldRoot = nullptr;

// The configuration files sweeps recovered and nobody has taken yet.
struct RecoveredConfigurationList {
    OrderedMutex mutex { LockRank::leaf, "RootAccess.recoveredConfiguration" };
    std::vector<RecoveredConfiguration> entries;
};

RecoveredConfigurationList& recoveredConfigurationList()
{
    static RecoveredConfigurationList list;
    return list;
}

} // namespace

std::vector<RecoveredConfiguration> RootAccess::takeRecoveredConfiguration()
{
    RecoveredConfigurationList& list = recoveredConfigurationList();
    std::lock_guard lock(list.mutex);
    return std::exchange(list.entries, {});
}

struct RootAccess::LockEntry {
    OrderedMutex mutex { LockRank::recordsRootWrite };
    // What the root's file system allows, found once for the folder that
    // stands at the root's path (device and inode): a folder put in its
    // place (a share mounted there, a copy) is probed again.
    OrderedMutex probeMutex { LockRank::leaf, "RootAccess.probe" };
    std::optional<std::pair<dev_t, ino_t>> probedFolder;
    FileSystemAbilities abilities;
    // Whether the log has said that the folder's own flock is refused.
    std::atomic<bool> folderLockRefusalTold { false };
};

// One entry per resolved root for the life of the process: every RootAccess
// of a root, whoever opened it, shares its mutex.
RootAccess::LockEntry& RootAccess::lockEntryFor(const QString& resolvedRoot)
{
    static OrderedMutex tableMutex(LockRank::leaf, "RootAccess.lockTable");
    static std::map<QString, std::unique_ptr<LockEntry>> table;
    std::lock_guard lock(tableMutex);
    std::unique_ptr<LockEntry>& entry = table[resolvedRoot];
    if (!entry)
        entry = std::make_unique<LockEntry>();
    return *entry;
}

RootAccess::RootAccess(RootDirectory directory, QString lockFilePath, LockEntry& entry,
    const RootAccessOptions& options, dev_t device, ino_t inode)
    : m_directory(std::move(directory))
    , m_lockFilePath(std::move(lockFilePath))
    , m_entry(&entry)
    , m_renameStrategy(options.renameStrategy)
    , m_lockPatience(options.lockPatience)
    , m_writerPatience(options.writerPatience)
    , m_faultHook(options.faultHook)
    , m_device(device)
    , m_inode(inode)
{
}

RootAccess::Locked::Locked(const RootAccess& access, RootLock lock)
    : m_access(access), m_lock(std::move(lock)), m_previouslyHeld(t_heldRoot)
{
    t_heldRoot = access.m_entry;
}

RootAccess::Locked::~Locked()
{
    t_heldRoot = m_previouslyHeld;
}

std::expected<RootAccess, FileError> RootAccess::open(const QString& rootPath, RootAccessOptions options)
{
    if (rootPath.isEmpty())
        return std::unexpected(FileError::make(FileErrorCode::NSFileReadInvalidFileNameError, rootPath));
    const QString resolved = CanonicalPath::resolved(rootPath);
    auto directory = RootDirectory::open(resolved, options.resolution);
    if (!directory)
        return std::unexpected(directory.error());

    struct stat st { };
    if (::fstat(directory->fd(), &st) != 0)
        return std::unexpected(FileError::fromErrno(errno, FileAccess::read, resolved));

    QString lockFolder = options.lockFolder;
    if (lockFolder.isEmpty()) {
        auto folder = AppFolders(AppFolderRoots::fromSystem()).sharedLockFolder();
        if (!folder)
            return std::unexpected(folder.error());
        lockFolder = *folder;
    }
    // A lock file inside the root would travel with the library.
    if (CanonicalPath::isUnder(lockFolder, resolved))
        return std::unexpected(FileError::fromErrno(EINVAL, FileAccess::write, lockFolder));
    const QString lockFile
        = PosixFile::join(lockFolder, AppFolders::lockFileName(QStringLiteral("root"), resolved));
    LockEntry& entry = lockEntryFor(resolved);
    {
        std::lock_guard probing(entry.probeMutex);
        if (entry.probedFolder != std::pair { st.st_dev, st.st_ino }) {
            entry.abilities = probeFileSystem(directory->fd(), resolved);
            entry.probedFolder = std::pair { st.st_dev, st.st_ino };
        }
        directory->setAbilities(entry.abilities);
    }
    RootAccess access(std::move(*directory), lockFile, entry, options, st.st_dev, st.st_ino);
    access.m_recoveredCopies = access.sweepStagingLeftovers();
    return access;
}

namespace {

// How long a save may have its files beside a record, and more: ten minutes.
constexpr qint64 kLiveSaveNs = 10LL * 60 * 1'000'000'000;

} // namespace

QStringList RootAccess::sweepStagingLeftovers() const
{
    QStringList recovered;
    // Only when the root is free right now: opening a root never waits for
    // another process, and leftovers can wait for the next opening.
    if (!checkNotHeldHere())
        return recovered;
    std::unique_lock guard(rootMutex());
    // Another library over the folder (a lock folder of its own) may be
    // writing: its files are no leftovers then.
    auto lock = lockRoot(std::chrono::milliseconds(0));
    if (!lock) {
        TROVLOG_INFO(Trovlog::general, "RootAccess: staging leftovers not swept now: %s",
            lock.error().logDescription());
        return recovered;
    }
    // Without the folder's own lock (a share that keeps it on one machine),
    // or on a share whose lock may be granted by this machine alone, a
    // writer on another machine may be mid-save: what it has beside a
    // record is left until it is older than any save takes. Judged by the
    // local clock, so a share's clock may be off by as much again.
    const bool everyWriterLocked = lock->folder.isValid() && !m_directory.abilities().share();
    const qint64 liveBeforeNs = QDateTime::currentMSecsSinceEpoch() * 1'000'000 - kLiveSaveNs;
    const auto mayBeLive = [&](const WalkEntry& entry) {
        return !everyWriterLocked && entry.stamp.statusChangeNs > liveBeforeNs;
    };
    const Locked root(*this, std::move(*lock));
    auto walked = DirectoryWalker::walkAt(m_directory.fd(), {}, m_directory.path());
    if (!walked) {
        TROVLOG_WARNING(
            Trovlog::general, "RootAccess: staging leftovers not swept: %s", walked.error().logDescription());
        return recovered;
    }
    int removed = 0;
    std::vector<const WalkEntry*> notes;
    for (const WalkEntry& entry : walked->entries) {
        if (entry.stamp.kind != FileStamp::Kind::regular || mayBeLive(entry))
            continue;
        if (AtomicFile::isStagingName(entry.name)) {
            if (root.remove(entry.relativePath))
                ++removed;
        } else if (CompareAndWrite::isSwappedOutName(entry.name)) {
            // What a write had swapped out when it died: perhaps another
            // program's save, so never simply removed.
            if (const QString kept = settleSwappedOut(entry); !kept.isEmpty()) {
                recovered << kept;
                if (const std::optional<QString> target = CompareAndWrite::targetOfSwappedOut(entry.name);
                    target && target->startsWith(QLatin1Char('.'))) {
                    const QString folder
                        = entry.relativePath.left(entry.relativePath.size() - entry.name.size());
                    const QString keptName = kept.mid(folder.size());
                    RecoveredConfigurationList& list = recoveredConfigurationList();
                    std::lock_guard lock(list.mutex);
                    list.entries.push_back({ m_directory.absolutePath(folder + *target),
                        keptName == *target ? QString() : keptName });
                }
            }
        } else if (CompareAndWrite::isSwapNoteName(entry.name)) {
            notes.push_back(&entry);
        }
    }
    // A write's note outlives its swapped-out file only when the write died
    // between the two; it tells nothing then.
    for (const WalkEntry* note : notes) {
        const QString folder = note->relativePath.left(note->relativePath.size() - note->name.size());
        const QString swapped = folder + CompareAndWrite::swappedOutNameOfNote(note->name);
        if (!m_directory.openBeneath(swapped, O_PATH | O_NOFOLLOW) && root.remove(note->relativePath))
            ++removed;
    }
    if (removed > 0)
        TROVLOG_INFO(Trovlog::general, "RootAccess: removed %d staging leftovers", removed);
    for (const QString& copy : recovered)
        TROVLOG_WARNING(Trovlog::general,
            "RootAccess: kept a copy of an interrupted write's swapped-out file: %s",
            m_directory.absolutePath(copy));
    return recovered;
}

QString RootAccess::settleSwappedOut(const WalkEntry& entry) const
{
    const qsizetype slash = entry.relativePath.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? QString() : entry.relativePath.left(slash + 1);
    const std::optional<QString> target = CompareAndWrite::targetOfSwappedOut(entry.name);
    // A target too long to be named in it: left where it is, and reported.
    if (!target)
        return entry.relativePath;
    auto parent = m_directory.openParentBeneath(folder + *target);
    if (!parent)
        return entry.relativePath;
    auto settled = CompareAndWrite::settleSwappedOut(
        parent->dir.get(), parent->name, m_directory.absolutePath(folder + *target), entry.name);
    if (!settled) {
        TROVLOG_WARNING(Trovlog::general, "RootAccess: %s left as it is: %s",
            m_directory.absolutePath(entry.relativePath), settled.error().logDescription());
        return entry.relativePath;
    }
    if (!*settled)
        return QString();
    return folder + **settled;
}

std::expected<void, FileError> RootAccess::checkInPlace() const
{
    const auto moved = [&] { return std::unexpected(FileError::make(FileErrorCode::rootMoved, path())); };
    struct stat held { };
    if (::fstat(m_directory.fd(), &held) != 0 || held.st_nlink == 0)
        return moved();
    struct stat named { };
    if (::stat(PosixFile::encode(path()).constData(), &named) != 0)
        return moved();
    if (named.st_dev != m_device || named.st_ino != m_inode || held.st_dev != m_device
        || held.st_ino != m_inode)
        return moved();
    return {};
}

std::expected<void, FileError> RootAccess::checkNotHeldHere() const
{
    if (t_heldRoot == m_entry)
        return std::unexpected(FileError::make(FileErrorCode::lockAlreadyHeld, m_lockFilePath, EDEADLK));
    return {};
}

OrderedMutex& RootAccess::rootMutex() const
{
    return m_entry->mutex;
}

std::expected<RootAccess::RootLock, FileError> RootAccess::lockRoot(std::chrono::milliseconds patience) const
{
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + patience;
    auto file = PosixFile::lockFileExclusive(m_lockFilePath, patience);
    if (!file)
        return std::unexpected(file.error());
    RootLock lock { std::move(*file), {} };
    // A fresh open file description of the folder: a flock on the one held
    // open would be shared by every RootAccess of this process.
    UniqueFd folder(::openat(m_directory.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder)
        return std::unexpected(FileError::fromErrno(errno, FileAccess::write, path()));
    const auto left = duration_cast<milliseconds>(
        std::max(deadline - steady_clock::now(), steady_clock::duration::zero()));
    auto folderLock = PosixFile::lockExclusive(std::move(folder), path(), left);
    if (folderLock) {
        lock.folder = std::move(*folderLock);
    } else if (folderLock.error().fileCode() == FileErrorCode::lockTimedOut) {
        return std::unexpected(folderLock.error());
    } else if (!m_entry->folderLockRefusalTold.exchange(true)) {
        // A share that locks no folders (ENOLCK, EBADF, EOPNOTSUPP): the lock
        // file orders this user's processes alone.
        TROVLOG_INFO(Trovlog::general, "RootAccess: %s cannot be locked as a folder: %s", path(),
            folderLock.error().logDescription());
    }
    if (auto inPlace = checkInPlace(); !inPlace) {
        TROVLOG_WARNING(Trovlog::general, "RootAccess: the records folder moved or was replaced: %s",
            inPlace.error().logDescription());
        return std::unexpected(inPlace.error());
    }
    return lock;
}

std::expected<RootFileContents, FileError> RootAccess::read(
    const QString& relativePath, qint64 maxBytes) const
{
    return readBeneath(m_directory, relativePath, maxBytes, m_writerPatience);
}


namespace {

// How a read that waits out a writer looks again: the pause between two
// looks at a file that changed while it was read.
constexpr std::chrono::milliseconds kWriterPause { 25 };
// How many pauses an empty file is watched before its times are believed.
constexpr int kEmptyLooks = 6;

// Whether a file's status before and after a read says that nobody wrote
// into it meanwhile: the same file, the same size and the same content time.
bool sameVersion(const FileStamp& before, const FileStamp& after)
{
    return before.device == after.device && before.inode == after.inode && before.size == after.size
        && before.modificationNs == after.modificationNs;
}

// How long a read may wait for a file someone else changed just now to stand
// still: the caller's patience, and at least long enough for it to settle
// once (a listing that waits for nobody still never takes half a save).
std::chrono::steady_clock::time_point settleDeadline(std::chrono::milliseconds writerPatience)
{
    return std::chrono::steady_clock::now()
        + std::max<std::chrono::milliseconds>(writerPatience, kSettleTime + 4 * kWriterPause);
}

// Whether a file read whole as `read` has stood still long enough to be one
// version, judged by its own times on its file system's clock (FileSettle.h):
// that clock is read first, then the file's status, so that the file was
// unchanged from its last change to at least then. A file of our own
// writing, still as we left it, needs no waiting. Otherwise how much longer
// it must stand still, or nothing when it changed (the look at its status
// failed, or showed another version).
enum class Stillness { settled, fresh, changed };
std::pair<Stillness, qint64> stillness(int fd, const FileStamp& read, const FileSystemAbilities& abilities)
{
    if (isOwnWrite(read))
        return { Stillness::settled, 0 };
    // A file emptied in place shows its new size before its new times: the
    // file system frees its blocks in between, which a busy machine may
    // spread over many milliseconds. An empty one is watched for a while,
    // so that it is judged by the times of its emptying, not by those of the
    // version being emptied.
    for (int look = 0; read.size == 0 && look < kEmptyLooks; ++look) {
        std::this_thread::sleep_for(kWriterPause);
        auto again = FileStamp::readFd(fd);
        if (!again || !sameVersion(read, *again) || again->statusChangeNs != read.statusChangeNs)
            return { Stillness::changed, 0 };
    }
    const qint64 nowNs = fileSystemNowNs(abilities);
    auto look = FileStamp::readFd(fd);
    if (!look || !sameVersion(read, *look) || look->statusChangeNs != read.statusChangeNs)
        return { Stillness::changed, 0 };
    const qint64 leftNs = qint64(std::chrono::nanoseconds(kSettleTime).count()) - stoodStillNs(*look, nowNs);
    if (leftNs <= 0)
        return { Stillness::settled, 0 };
    return { Stillness::fresh, leftNs };
}

// Sleeps `ns` and a little more (file times tick coarser than the clock),
// unless that would end past the deadline: false then.
bool waitBefore(qint64 ns, std::chrono::steady_clock::time_point deadline)
{
    const auto wait = std::chrono::nanoseconds(ns) + std::chrono::milliseconds(5);
    if (std::chrono::steady_clock::now() + wait > deadline)
        return false;
    std::this_thread::sleep_for(wait);
    return true;
}

FileError stillBeingWritten(const QString& errorPath)
{
    TROVLOG_INFO(Trovlog::general, "RootAccess: %s kept changing while it was read", errorPath);
    return FileError::make(FileErrorCode::writerHeldOpen, errorPath, EAGAIN);
}

// A regular file below the root, open to read (never waiting on a FIFO
// planted there), with its stamp.
std::expected<std::pair<UniqueFd, FileStamp>, FileError> openRegular(
    const RootDirectory& directory, const QString& relativePath, const QString& errorPath)
{
    auto fd = directory.openBeneath(relativePath, O_RDONLY | O_NONBLOCK);
    if (!fd)
        return std::unexpected(fd.error());
    auto stamp = FileStamp::readFd(fd->get(), errorPath);
    if (!stamp)
        return std::unexpected(stamp.error());
    if (stamp->kind != FileStamp::Kind::regular)
        return std::unexpected(FileError::fromErrno(
            stamp->kind == FileStamp::Kind::directory ? EISDIR : EINVAL, FileAccess::read, errorPath));
    return std::pair { std::move(*fd), *stamp };
}

// A read where the file system grants no lease (NFS, SMB), or this file has
// none: nothing holds a writer off, so a writer is told by what it changes.
// The bytes are one read when the file's identity, size and content time
// agree before and after it, the size is what was read, and the path still
// names that file; and they are taken as the record only once the file has
// stood still for the settle time by its own clock (one of our own saves,
// still as we left it, at once). Between the two halves of a save made in
// place with a pause, the file is as consistent as ever: only its times
// tell that it changed just now. A file changed just now is therefore
// waited for until it has stood still that long, and read again; one that
// keeps changing past the read's patience (at least one settle time) is
// reported as open for writing (FileErrorCode::writerHeldOpen), never as
// empty or torn content. A writer that pauses longer than the settle time
// between its halves is not seen.
std::expected<RootFileContents, FileError> readChecked(const RootDirectory& directory,
    const QString& relativePath, UniqueFd fd, FileStamp opened, qint64 maxBytes, bool withRevision,
    std::chrono::milliseconds writerPatience)
{
    const QString errorPath = directory.absolutePath(relativePath);
    const auto deadline = settleDeadline(writerPatience);
    for (;;) {
        if (maxBytes >= 0 && opened.size > maxBytes)
            return std::unexpected(FileError::make(FileErrorCode::NSFileReadTooLargeError, errorPath));
        auto bytes = PosixFile::readAll(fd.get(), errorPath, maxBytes);
        if (!bytes)
            return std::unexpected(bytes.error());
        auto after = FileStamp::readFd(fd.get(), errorPath);
        if (!after)
            return std::unexpected(after.error());
        const auto atPath = [&] {
            auto named = directory.openBeneath(relativePath, O_PATH);
            if (!named)
                return false;
            auto stamp = FileStamp::readFd(named->get(), errorPath);
            return stamp && stamp->device == after->device && stamp->inode == after->inode;
        };
        if (sameVersion(opened, *after) && qint64(bytes->size()) == after->size) {
            const auto [still, leftNs] = stillness(fd.get(), *after, directory.abilities());
            if (still == Stillness::settled && atPath()) {
                QString revision = withRevision ? CompareAndWrite::revision(*bytes) : QString();
                return RootFileContents { std::move(*bytes), std::move(revision), *after };
            }
            if (still == Stillness::fresh) {
                // Changed just now: read again once it has stood still.
                if (!waitBefore(leftNs, deadline))
                    return std::unexpected(stillBeingWritten(errorPath));
                if (::lseek(fd.get(), 0, SEEK_SET) == 0 && atPath()) {
                    opened = *after;
                    continue;
                }
            }
        }
        if (!waitBefore(std::chrono::nanoseconds(kWriterPause).count(), deadline))
            return std::unexpected(stillBeingWritten(errorPath));
        auto again = openRegular(directory, relativePath, errorPath);
        if (!again)
            return std::unexpected(again.error());
        fd = std::move(again->first);
        opened = again->second;
    }
}

} // namespace

std::expected<RootFileContents, FileError> RootAccess::readBeneath(const RootDirectory& directory,
    const QString& relativePath, qint64 maxBytes, std::chrono::milliseconds writerPatience)
{
    return readLeased(directory, relativePath, maxBytes, writerPatience, true);
}

std::expected<RootFileContents, FileError> RootAccess::readWithoutRevision(const QString& relativePath,
    qint64 maxBytes, std::optional<std::chrono::milliseconds> writerPatience) const
{
    return readLeased(m_directory, relativePath, maxBytes, writerPatience.value_or(m_writerPatience), false);
}

std::expected<RootFileContents, FileError> RootAccess::readLeased(const RootDirectory& directory,
    const QString& relativePath, qint64 maxBytes, std::chrono::milliseconds writerPatience, bool withRevision)
{
    using namespace std::chrono;
    const QString errorPath = directory.absolutePath(relativePath);
    const auto deadline = settleDeadline(writerPatience);
    for (;;) {
        auto opened = openRegular(directory, relativePath, errorPath);
        // Without the exchange a save leaves the path empty for a moment,
        // between setting the file aside and putting its own in: a file
        // missing then is looked for again, twice, before it is said to be
        // missing (that moment lasts microseconds, a few milliseconds on a
        // slow mount).
        for (int round = 0; !opened && opened.error().isNoSuchFile() && !directory.abilities().exchange
             && round < 2;
             ++round) {
            std::this_thread::sleep_for(kWriterPause);
            opened = openRegular(directory, relativePath, errorPath);
        }
        if (!opened)
            return std::unexpected(opened.error());
        if (!directory.abilities().leases)
            return readChecked(directory, relativePath, std::move(opened->first), opened->second, maxBytes,
                withRevision, writerPatience);

        // A program saving in place may be half way through: the bytes are
        // read under a read lease, which is granted only while nobody has the
        // file open for writing and makes a writer that opens it meanwhile
        // wait until it is released, so the file holds one whole save while
        // it is read. A program saving again and again leaves the file
        // closed only for moments between two saves: the lease is asked for
        // again as each writer closes it, for a while. A file still open for
        // writing after that is not read: it may hold half a save, or nothing
        // yet. Refused for anything but a writer (EACCES: a file of another
        // owner, unless we hold CAP_LEASE), the file has no lease: it is read
        // as on a file system without them.
        const auto left = duration_cast<milliseconds>(
            std::max(deadline - steady_clock::now(), steady_clock::duration::zero()));
        ReadLease lease = ReadLease::takeWaiting(opened->first.get(), std::min(writerPatience, left));
        if (lease.refusedForAWriter())
            return std::unexpected(FileError::make(FileErrorCode::writerHeldOpen, errorPath, EAGAIN));
        if (!lease.held())
            return readChecked(directory, relativePath, std::move(opened->first), opened->second, maxBytes,
                withRevision, writerPatience);
        const UniqueFd fd = std::move(opened->first);
        // What the file holds now, the save waited for.
        auto current = FileStamp::readFd(fd.get(), errorPath);
        if (!current)
            return std::unexpected(current.error());
        if (maxBytes >= 0 && current->size > maxBytes)
            return std::unexpected(FileError::make(FileErrorCode::NSFileReadTooLargeError, errorPath));
        auto bytes = PosixFile::readAll(fd.get(), errorPath, maxBytes);
        auto stamp = FileStamp::readFd(fd.get(), errorPath);
        lease.release();
        if (!bytes)
            return std::unexpected(bytes.error());
        if (!stamp)
            return std::unexpected(stamp.error());
        // Emptied by someone else just now and closed: a save on its way in
        // two steps (a shell's `>` empties the file, a later command writes
        // it), which no lease waits for, since nobody has the file open in
        // between. It is looked at again, every writer pause, until it is
        // written (read then under the lease as any save) or has stood
        // empty for the settle time. Anything else under the lease is one
        // whole save, however fresh.
        if (bytes->isEmpty()) {
            const auto [still, emptyLeftNs] = stillness(fd.get(), *stamp, directory.abilities());
            if (still != Stillness::settled) {
                const qint64 pauseNs = nanoseconds(kWriterPause).count();
                if (!waitBefore(still == Stillness::fresh ? std::min(emptyLeftNs, pauseNs) : pauseNs, deadline))
                    return std::unexpected(stillBeingWritten(errorPath));
                continue;
            }
        }
        QString revision = withRevision ? CompareAndWrite::revision(*bytes) : QString();
        return RootFileContents { std::move(*bytes), std::move(revision), *stamp };
    }
}

std::expected<QString, CompareAndWriteError> RootAccess::compareAndWrite(const QString& relativePath,
    const ExpectedContent& expected, QByteArrayView newBytes, const AtomicWriteOptions& write,
    qint64 maxBytes) const
{
    return locked([&](const Locked& root) {
        return root.compareAndWrite(relativePath, expected, newBytes, write, maxBytes);
    });
}

std::expected<FileStamp, FileError> RootAccess::create(
    const QString& relativePath, QByteArrayView bytes, const AtomicWriteOptions& write) const
{
    return locked([&](const Locked& root) { return root.create(relativePath, bytes, write); });
}

std::expected<void, FileError> RootAccess::move(
    const QString& fromPath, const QString& toPath, const AtomicFaultHook& faultHook) const
{
    return locked([&](const Locked& root) { return root.move(fromPath, toPath, faultHook); });
}

std::expected<void, FileError> RootAccess::remove(
    const QString& relativePath, const AtomicFaultHook& faultHook) const
{
    return locked([&](const Locked& root) { return root.remove(relativePath, faultHook); });
}

std::expected<void, FileError> RootAccess::makeFolders(const QString& relativePath) const
{
    return locked([&](const Locked& root) { return root.makeFolders(relativePath); });
}

std::expected<RootFileContents, FileError> RootAccess::Locked::read(
    const QString& relativePath, qint64 maxBytes) const
{
    return m_access.read(relativePath, maxBytes);
}

std::expected<QString, CompareAndWriteError> RootAccess::Locked::compareAndWrite(const QString& relativePath,
    const ExpectedContent& expected, QByteArrayView newBytes, const AtomicWriteOptions& write,
    qint64 maxBytes) const
{
    const RootDirectory& directory = m_access.m_directory;
    auto parent = directory.openParentBeneath(relativePath);
    if (!parent)
        return std::unexpected(fileFailure(parent.error()));
    CompareAndWriteOptions options;
    options.write = write;
    if (!options.write.faultHook)
        options.write.faultHook = m_access.m_faultHook;
    options.callerHoldsLock = true;
    // Without the folder's own lock (a share that keeps it on one machine),
    // the lock file orders this user's processes alone; on a share even a
    // granted one may reach no other machine (replaceAt knows that too).
    options.lockOrdersEveryWriter = m_lock.folder.isValid() && !directory.abilities().share();
    options.maxBytes = maxBytes;
    options.abilities = directory.abilities();
    return CompareAndWrite::replaceAt(
        parent->dir.get(), parent->name, expected, newBytes, options, directory.absolutePath(relativePath));
}

std::expected<FileStamp, FileError> RootAccess::Locked::create(
    const QString& relativePath, QByteArrayView bytes, const AtomicWriteOptions& write) const
{
    const RootDirectory& directory = m_access.m_directory;
    const QString errorPath = directory.absolutePath(relativePath);
    auto parent = directory.openParentBeneath(relativePath);
    if (!parent)
        return std::unexpected(parent.error());
    AtomicWriteOptions staged = write;
    staged.staging = m_lock.folder.isValid() && !directory.abilities().share() ? StagingName::fixedUnderLock
                                                                              : StagingName::random;
    if (auto created = AtomicFile::createAt(parent->dir.get(), parent->name, bytes, staged, errorPath);
        !created)
        return std::unexpected(created.error());
    auto made = FileStamp::readAt(parent->dir.get(), parent->name, false, errorPath);
    if (made && made->size == bytes.size())
        noteOwnWrite(*made);
    return made;
}

std::expected<void, FileError> RootAccess::Locked::move(
    const QString& fromPath, const QString& toPath, const AtomicFaultHook& faultHook) const
{
    const RootDirectory& directory = m_access.m_directory;
    auto from = directory.openParentBeneath(fromPath);
    if (!from)
        return std::unexpected(from.error());
    auto to = directory.openParentBeneath(toPath);
    if (!to)
        return std::unexpected(to.error());
    const QString toErrorPath = directory.absolutePath(toPath);
    if (const int err = runHook(faultHook, AtomicWriteStep::beforeRename))
        return std::unexpected(FileError::fromErrno(err, FileAccess::write, toErrorPath));
    if (auto moved = AtomicRename::renameNoReplaceAt(
            from->dir.get(), from->name, to->dir.get(), to->name, m_access.m_renameStrategy, faultHook);
        !moved) {
        FileError error = moved.error();
        error.path = error.isNoSuchFile() ? directory.absolutePath(fromPath) : toErrorPath;
        return std::unexpected(error);
    }
    if (const int err = runHook(faultHook, AtomicWriteStep::renamed))
        return std::unexpected(FileError::fromErrno(err, FileAccess::write, toErrorPath));
    if (auto synced = PosixFile::syncDirectory(to->dir.get(), toErrorPath); !synced)
        return synced;
    return PosixFile::syncDirectory(from->dir.get(), directory.absolutePath(fromPath));
}

std::expected<void, FileError> RootAccess::Locked::remove(
    const QString& relativePath, const AtomicFaultHook& faultHook) const
{
    const RootDirectory& directory = m_access.m_directory;
    const QString errorPath = directory.absolutePath(relativePath);
    auto parent = directory.openParentBeneath(relativePath);
    if (!parent)
        return std::unexpected(parent.error());
    if (const int err = runHook(faultHook, AtomicWriteStep::beforeRemove))
        return std::unexpected(FileError::fromErrno(err, FileAccess::write, errorPath));
    // Without AT_REMOVEDIR a folder is refused (EISDIR), and a link is
    // removed itself, never what it points to.
    if (::unlinkat(parent->dir.get(), PosixFile::encode(parent->name).constData(), 0) != 0)
        return std::unexpected(FileError::fromErrno(errno, FileAccess::write, errorPath));
    if (const int err = runHook(faultHook, AtomicWriteStep::removed))
        return std::unexpected(FileError::fromErrno(err, FileAccess::write, errorPath));
    return PosixFile::syncDirectory(parent->dir.get(), errorPath);
}

std::expected<void, FileError> RootAccess::Locked::makeFolders(const QString& relativePath) const
{
    return m_access.m_directory.makeFoldersBeneath(relativePath);
}

std::expected<void, FileError> RootAccess::Locked::rmdir(const QString& relativePath) const
{
    const RootDirectory& directory = m_access.m_directory;
    const QString errorPath = directory.absolutePath(relativePath);
    auto parent = directory.openParentBeneath(relativePath);
    if (!parent)
        return std::unexpected(parent.error());
    // AT_REMOVEDIR refuses a link itself (ENOTDIR), never follows it.
    if (::unlinkat(parent->dir.get(), PosixFile::encode(parent->name).constData(), AT_REMOVEDIR) != 0)
        return std::unexpected(FileError::fromErrno(errno, FileAccess::write, errorPath));
    return PosixFile::syncDirectory(parent->dir.get(), errorPath);
}

} // namespace velmora
