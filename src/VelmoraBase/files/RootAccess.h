#pragma once

#include "VelmoraBase/concurrency/OrderedMutex.h"
#include "VelmoraBase/files/AtomicFile.h"
#include "VelmoraBase/files/CompareAndWrite.h"
#include "VelmoraBase/files/FileError.h"
#include "VelmoraBase/files/FileStamp.h"
#include "VelmoraBase/files/RootDirectory.h"
#include "VelmoraBase/files/UniqueFd.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <expected>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace velmora {

struct WalkEntry;

inline constexpr std::chrono::milliseconds kDefaultWriterPatience = std::chrono::seconds(5);

struct RootAccessOptions {
    // The folder of the root's lock file. Empty: the user's shared lock
    // folder (AppFolders::sharedLockFolder), the same for every process of
    // the user whatever its environment. Never inside the root: the lock
    // file is ours, not the library's, and sync clients would copy it.
    QString lockFolder;
    BeneathResolution resolution = BeneathResolution::kernelFirst;
    // How moves go; tests pick the fallback to cover file systems without
    // renameat2's flags.
    RenameStrategy renameStrategy = RenameStrategy::kernelFirst;
    // How long a change waits for another process of ours that holds the
    // root (FileErrorCode::lockTimedOut after it).
    std::chrono::milliseconds lockPatience = std::chrono::seconds(10);
    // How long a read waits for another program that has the file open for
    // writing (FileErrorCode::writerHeldOpen after it).
    std::chrono::milliseconds writerPatience = kDefaultWriterPatience;
    // Tests only: the fault hook of every checked write that brings none of
    // its own, so that a test can act at a step of a write made by the
    // records library.
    AtomicFaultHook faultHook = {};
};

// A hidden configuration file (".velmora-folders.md", say) whose write was
// killed mid-exchange while another program's save of it was swapped out:
// the sweep never leaves a copy that nobody sees without telling.
struct RecoveredConfiguration {
    QString path; // absolute
    // Empty when the other program's save was put back in place (the dead
    // write's change is gone); otherwise the hidden name it was left under,
    // beside the file, because the file holds a third version.
    QString keptAs;
    bool operator==(const RecoveredConfiguration&) const = default;
};

struct RootFileContents {
    QByteArray bytes;
    QString revision; // CompareAndWrite::revision(bytes)
    FileStamp stamp; // of the descriptor the bytes came from, after reading
};

// A folder of records that other programs share: editors, file managers and
// sync clients change it at any moment. The root is resolved (links
// included) when it is chosen and held open; every path below it is relative
// and opened through RootDirectory, so a link swapped in after a check cannot
// send a read, write or move elsewhere.
//
// Changes take the root lock: a process-wide mutex for the resolved root
// (LockRank::recordsRootWrite), an exclusive flock on a lock file in the
// user's shared lock folder, keyed by the resolved root, and then one on the
// root folder itself. The folder's own flock orders a library over the same
// folder whose lock file is elsewhere (another user's on this machine, an
// instance with state of its own): the staging, swapped-out and note names
// are fixed, and only one writer at a time may use them. NFS and SMB keep a
// folder's lock on the one machine, so writers on two machines stay
// unordered there; a file system that refuses it leaves the order to the
// lock file, and each write's names beside its file are then its own
// (CompareAndWriteOptions::lockOrdersEveryWriter), so that writers nothing
// orders never meet at one: they meet as conflicts, and none takes the
// other's files for a dead writer's leftovers or renames over them. On Linux editors and sync clients ignore
// advisory locks, so the lock only orders our own threads and processes; the
// safety against everyone else is CompareAndWrite's checked exchange (a
// change made before the write is refused and kept) and its read-back (a
// change made later is reported).
//
// Every change first checks that the folder held open is still the one its
// path names: a root moved away (to the trash, say), removed or replaced
// refuses writes with FileErrorCode::rootMoved, and the caller resolves the
// root again. Staging files are named by a fixed pattern; under the lock any
// such file is a dead writer's, so one in a write's way is removed, and
// opening a root sweeps the leftovers of the whole tree (where the folder's
// own lock is refused, only those ten minutes old: a writer on another
// machine may be mid-save). A file a write had
// swapped out of place when it died is not a staging file: the sweep removes
// it only when its record holds the same bytes, and otherwise keeps it
// beside the record as a recovered copy (recoveredCopies).
//
// A RootAccess may be used from any thread at once. The lock is held only for
// one synchronous body: never across co_await, never while waiting for the
// main thread, and one root at a time; asking for it again inside a body
// fails with FileErrorCode::lockAlreadyHeld.
class RootAccess {
public:
    class Locked;

    static std::expected<RootAccess, FileError> open(const QString& rootPath, RootAccessOptions options = {});

    // The resolved root.
    const QString& path() const { return m_directory.path(); }
    const RootDirectory& directory() const { return m_directory; }
    QString lockFilePath() const { return m_lockFilePath; }

    // The copies this opening kept of files that writers killed mid-write
    // had swapped out of place (another program's save, perhaps), as paths
    // relative to the root, beside the files they came from; each is logged.
    const QStringList& recoveredCopies() const { return m_recoveredCopies; }
    // The configuration files among those, of every root any opening in this
    // process swept, each handed out once: whoever shows the person what
    // happened takes them, whichever opening swept.
    static std::vector<RecoveredConfiguration> takeRecoveredConfiguration();

    // A record's size cap.
    static constexpr qint64 kRecordMaxBytes = CompareAndWriteOptions::kDefaultMaxBytes;

    // A regular file below the root, its size checked on the open descriptor
    // against maxBytes (NSFileReadTooLargeError above it; negative: no
    // limit). Symbolic links, folders and other items are refused. A file
    // with other hard links is read: the kernel lets only someone who may
    // read and write a file link it, and the no-replace fallback itself
    // leaves a moved file under both names when it dies between its two
    // steps. Takes no lock: writers replace files whole, so a read sees one
    // version or the other. Another program saving in place (truncating and
    // writing the file it has open) is waited for: the bytes are taken under
    // a read lease, which the kernel grants only while nobody has the file
    // open for writing and which holds off a writer opening it meanwhile
    // (waited for, without spinning, up to the writer patience; a file still
    // open for writing then fails with FileErrorCode::writerHeldOpen, since
    // what it holds may be a save half written). Where the root's file
    // system grants no lease at all (NFS, SMB; found by the probe made when
    // the root is opened, and again when another folder stands at its
    // path), or where this file has none (its lease refused for anything
    // but a writer: a file of another owner, to a reader without
    // CAP_LEASE), no writer can be waited for: the file's identity, size and
    // content time before and after the read must agree, else it is read
    // again after a short pause, and a file someone else changed just now is
    // taken only once it has stood still for the settle time, judged by its
    // own times on its file system's clock (FileSettle.h; one of our own
    // saves, still as we left it, at once): between the two halves of a
    // save made with a pause it looks as whole as ever. A file emptied just
    // now (a shell's `>` before the command that writes it) is a save on its
    // way on every road, the leased one too. A file that keeps changing past
    // the writer patience (at least one settle time) fails with
    // FileErrorCode::writerHeldOpen, never as empty or torn content.
    std::expected<RootFileContents, FileError> read(const QString& relativePath, qint64 maxBytes) const;
    // The same read, under the same lease, for a reader that has no use for
    // the revision (a listing's summary): it is left empty, the bytes never
    // hashed. A writer holding the file open is waited for up to
    // `writerPatience` (none: the root's own); a file changed just now on a
    // road without leases, or emptied just now, for one settle time at
    // least.
    std::expected<RootFileContents, FileError> readWithoutRevision(const QString& relativePath,
        qint64 maxBytes, std::optional<std::chrono::milliseconds> writerPatience = std::nullopt) const;
    // The same read below any open folder, for trees the caller only reads
    // (a folder being imported, say): nothing there is locked or swept.
    static std::expected<RootFileContents, FileError> readBeneath(const RootDirectory& directory,
        const QString& relativePath, qint64 maxBytes,
        std::chrono::milliseconds writerPatience = kDefaultWriterPatience);

    // Whether the folder held open is still the one its path names
    // (FileErrorCode::rootMoved when not).
    std::expected<void, FileError> checkInPlace() const;

    // Each of these takes the root lock for its one call; inside locked() use
    // the same operations of Locked instead.
    std::expected<QString, CompareAndWriteError> compareAndWrite(const QString& relativePath,
        const ExpectedContent& expected, QByteArrayView newBytes, const AtomicWriteOptions& write = {},
        qint64 maxBytes = kRecordMaxBytes) const;
    std::expected<FileStamp, FileError> create(
        const QString& relativePath, QByteArrayView bytes, const AtomicWriteOptions& write = {}) const;
    std::expected<void, FileError> move(
        const QString& fromPath, const QString& toPath, const AtomicFaultHook& faultHook = {}) const;
    std::expected<void, FileError> remove(
        const QString& relativePath, const AtomicFaultHook& faultHook = {}) const;
    std::expected<void, FileError> makeFolders(const QString& relativePath) const;

    // Runs `body(const Locked&)` under the root lock and returns what it
    // returns, a std::expected whose error is FileError, CompareAndWriteError
    // or built from a FileError. When the lock cannot be taken the body does
    // not run and that failure is returned; otherwise the body's own result,
    // error included, is the answer.
    template <typename Body> auto locked(Body&& body) const -> std::invoke_result_t<Body&, const Locked&>;

private:
    struct LockEntry;

    RootAccess(RootDirectory directory, QString lockFilePath, LockEntry& entry,
        const RootAccessOptions& options, dev_t device, ino_t inode);

    static std::expected<RootFileContents, FileError> readLeased(const RootDirectory& directory,
        const QString& relativePath, qint64 maxBytes, std::chrono::milliseconds writerPatience,
        bool withRevision);
    static LockEntry& lockEntryFor(const QString& resolvedRoot);
    OrderedMutex& rootMutex() const;
    // Before the mutex: refuses a second lock of this root on this thread.
    std::expected<void, FileError> checkNotHeldHere() const;
    // The root's flocks, released when this goes: the lock file's, then the
    // root folder's own (none where its file system cannot lock a folder).
    struct RootLock {
        UniqueFd file;
        UniqueFd folder;
    };
    // The flocks, each waiting at most `patience` in all, then the check that
    // the root is still in place.
    std::expected<RootLock, FileError> lockRoot(std::chrono::milliseconds patience) const;
    // Removes staging leftovers below the root, under the lock, and settles
    // swapped-out files; returns the copies kept of those.
    QStringList sweepStagingLeftovers() const;
    // One swapped-out file: its kept copy, empty when it was removed.
    QString settleSwappedOut(const WalkEntry& entry) const;

    template <typename E> static E lockFailureAs(const FileError& error)
    {
        if constexpr (std::is_same_v<E, CompareAndWriteError>)
            return CompareAndWriteError { CompareAndWriteError::Kind::file, std::nullopt, error };
        else
            return E(error);
    }

    RootDirectory m_directory;
    QString m_lockFilePath;
    LockEntry* m_entry = nullptr;
    RenameStrategy m_renameStrategy = RenameStrategy::kernelFirst;
    std::chrono::milliseconds m_lockPatience { 0 };
    std::chrono::milliseconds m_writerPatience { kDefaultWriterPatience };
    AtomicFaultHook m_faultHook;
    // The root folder as it was opened.
    dev_t m_device = 0;
    ino_t m_inode = 0;
    QStringList m_recoveredCopies;
};

// The operations of a root while its lock is held; only locked() makes one.
class RootAccess::Locked {
public:
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

    const RootAccess& access() const { return m_access; }

    std::expected<RootFileContents, FileError> read(const QString& relativePath, qint64 maxBytes) const;

    // Writes only while the file holds what the caller expects, through
    // CompareAndWrite under this lock: staged in the file's fixed staging
    // sibling, exchanged with the file after a last comparison, and read
    // back. Returns the revision now in the file. maxBytes caps the read of
    // the current file.
    std::expected<QString, CompareAndWriteError> compareAndWrite(const QString& relativePath,
        const ExpectedContent& expected, QByteArrayView newBytes, const AtomicWriteOptions& write = {},
        qint64 maxBytes = kRecordMaxBytes) const;

    // A new file, never over an existing one (NSFileWriteFileExistsError);
    // staged like a write. Returns the new file's stamp.
    std::expected<FileStamp, FileError> create(
        const QString& relativePath, QByteArrayView bytes, const AtomicWriteOptions& write = {}) const;

    // Moves an item to a place where nothing is (NSFileWriteFileExistsError
    // otherwise, both left alone). Both paths are below this root, so the one
    // root lock covers both.
    std::expected<void, FileError> move(
        const QString& fromPath, const QString& toPath, const AtomicFaultHook& faultHook = {}) const;

    // Removes one of the library's own files (never a folder). Deleting what
    // the user may want back is the deletion gate's work, not this.
    std::expected<void, FileError> remove(
        const QString& relativePath, const AtomicFaultHook& faultHook = {}) const;

    // Makes a folder below the root with any missing folders above it
    // (RootDirectory::makeFoldersBeneath), so that a new file has its place.
    std::expected<void, FileError> makeFolders(const QString& relativePath) const;

    // Removes an empty folder below the root, as rmdir(2) does: one that
    // still holds anything is refused (ENOTEMPTY), and so are a file and a
    // link (ENOTDIR), which stay as they are.
    std::expected<void, FileError> rmdir(const QString& relativePath) const;

private:
    friend class RootAccess;
    Locked(const RootAccess& access, RootLock lock);
    ~Locked();

    const RootAccess& m_access;
    RootLock m_lock;
    const void* m_previouslyHeld = nullptr;
};

template <typename Body>
auto RootAccess::locked(Body&& body) const -> std::invoke_result_t<Body&, const Locked&>
{
    using Result = std::invoke_result_t<Body&, const Locked&>;
    using Error = typename Result::error_type;
    static_assert(std::is_same_v<Result, std::expected<typename Result::value_type, Error>>,
        "the body returns a std::expected, synchronously");

    if (auto free = checkNotHeldHere(); !free)
        return std::unexpected(lockFailureAs<Error>(free.error()));
    // Threads first, then processes; released in reverse order.
    std::unique_lock guard(rootMutex());
    auto lock = lockRoot(m_lockPatience);
    if (!lock)
        return std::unexpected(lockFailureAs<Error>(lock.error()));
    const Locked held(*this, std::move(*lock));
    return body(held);
}

} // namespace velmora
