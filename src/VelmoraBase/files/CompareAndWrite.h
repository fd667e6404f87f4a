#pragma once

#include "VelmoraBase/files/AtomicFile.h"
#include "VelmoraBase/files/FileError.h"
#include "VelmoraBase/files/FileSystemProbe.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <chrono>
#include <expected>
#include <optional>
#include <utility>

namespace velmora {

// What the caller last saw in the file: nothing, the exact bytes, or their
// revision (lowercase-hex SHA-256).
struct ExpectedContent {
    enum class Kind { absent, bytes, revision };

    Kind kind = Kind::absent;
    QByteArray value;

    bool operator==(const ExpectedContent&) const = default;

    static ExpectedContent absent() { return {}; }
    static ExpectedContent bytes(QByteArray bytes) { return { Kind::bytes, std::move(bytes) }; }
    static ExpectedContent revision(const QString& hex)
    {
        return { Kind::revision, hex.toLatin1().toLower() };
    }

    // `current` is the file's bytes, or nothing when it does not exist.
    bool matches(const std::optional<QByteArray>& current) const;
};

struct CompareAndWriteError {
    enum class Kind {
        conflict, // the file no longer holds what the caller expected
        readBackMismatch, // the file did not read back as written (someone wrote in between)
        file, // a file system failure, in `file`
        // Another program moved the file away while it was being written:
        // the new bytes went with it (to `movedTo` when it could be found).
        moved,
    };

    Kind kind = Kind::file;
    // The revision found on disk (conflict, readBackMismatch); nothing when the file is absent.
    std::optional<QString> currentRevision;
    FileError file;
    // moved: the file's new name in the same folder, when it is there;
    // conflict: where the file holding the other save went, when another
    // program moved it during the write.
    std::optional<QString> movedTo = std::nullopt;
    // conflict: another program wrote into our new file while it stood at the
    // path, so that file was put back in place as their save (and may still
    // hold our bytes if their write has not landed yet).
    bool keptOurFileAsTheirs = false;

    bool operator==(const CompareAndWriteError&) const = default;
};

QString errorDomain(const CompareAndWriteError& error);
int errorCode(const CompareAndWriteError& error);
QString errorMessage(const CompareAndWriteError& error, AppLanguage language);

struct CompareAndWriteOptions {
    AtomicWriteOptions write;
    // The file to lock instead of the target's folder (created 0600 when
    // missing). The target itself is never locked: it is replaced.
    QString lockFilePath;
    // The caller already holds the lock that orders this file's writers (a
    // root lock): none is taken here, since a second flock on the same lock
    // file through a fresh descriptor would wait for the caller forever.
    bool callerHoldsLock = false;
    // The largest file read for the comparison; a longer one fails with
    // NSFileReadTooLargeError. Negative: no limit. The read-back allows at
    // least the new bytes.
    qint64 maxBytes = kDefaultMaxBytes;
    // The lock the caller holds orders every writer of the folder (it
    // includes the folder's own lock), so the save uses the target's fixed
    // names beside it. False where it does not (a share that refuses the
    // folder's lock keeps it on one machine): the save's staged, swapped-out
    // and note names are then its own, so that writers the lock does not
    // order never meet at one. A lock taken here on the folder that its
    // file system refuses is the same case, and so is any lock on a share
    // (FileSystemAbilities::share()), whose folder lock may be granted on
    // this machine alone.
    bool lockOrdersEveryWriter = true;
    // How long to wait for the lock taken here; none: for ever.
    std::optional<std::chrono::milliseconds> lockPatience;
    // What the target's file system allows (RootAccess probes its root):
    // no exchange is tried where there is none, and where no read lease is
    // granted the write takes the road that does without one. None: probed
    // in the target's folder, once per file system (probeFileSystemOnce).
    std::optional<FileSystemAbilities> abilities;

    // A record's cap: nothing the library keeps is larger.
    static constexpr qint64 kDefaultMaxBytes = 20'000'000;
};

// Writes a file only while it still holds what the caller expects. The check,
// the atomic replace and a read-back run under one exclusive lock on the
// folder (or the lock file, or a lock the caller holds), so our own writers
// serialise; editors and sync clients ignore such locks, which is why the
// bytes are compared, not trusted.
//
// The new bytes are staged beside the target (its fixed staging name: the
// lock makes a file found there a dead writer's; where the lock does not
// order every writer, a staging name, swapped-out name and note of the
// save's own, so that no writer meets another's) with the target's mode and
// user extended attributes, and a note of what the write replaces: the
// revisions of the expected bytes and of the new ones, in the user attribute
// "user.velmora.replaces" of the staged file, or where attributes cannot be
// written in a small file beside the target (swapNoteName). The staged file
// is moved to the target's swapped-out name, checked once more against the
// target and exchanged with it in one step (renameat2 RENAME_EXCHANGE).
// What was swapped out is dropped only when it is the very file compared,
// still holding the expected bytes, and nobody has it open for writing (an
// editor that opened it at the path before the exchange saves into it; told
// by a read lease, as below): otherwise it is their save, as one that landed
// before the exchange is. Such a save goes back into place at once by a
// second exchange, whole, and the write reports a conflict. Our file stood
// at the path between the two exchanges, so an editor saving in place may
// have written into it: it is dropped only when it still holds our bytes and
// nobody has it open for writing (a read lease proves that and holds off new
// writers while it is removed); otherwise it is their newest save and goes
// in place in turn. Where that cannot be told it stays under the swapped-out
// name with its note, for the sweep. A dead writer's swapped-out file is
// settled by settleSwappedOut.
//
// Where the file system cannot exchange (FUSE mounts), the file at the path
// is checked under a read lease, which holds off in-place saves, then moved
// aside to the swapped-out name, which takes exactly the file that stood at
// the path, and ours goes in by a rename that never replaces: a save renamed
// over the path before the move goes back in place, one made while the path
// is empty stays, and a file someone opened to save into stays where their
// save goes; each is a conflict. The path is empty only between those two
// renames (a writer killed then leaves the sweep the file to put back).
//
// Where the file system grants no read lease either (NFS, SMB/CIFS), or this
// file has none (refused for anything but a writer: a file of another
// owner, unless we hold CAP_LEASE), nothing
// holds a writer off and nothing tells whether someone has the file open for
// writing; a refused lease there is the file system's answer, never another
// program's writer. The file is compared (bytes and identity: device, inode,
// size, content time) right before it is replaced, kept by a hard link under
// the swapped-out name (set aside by a rename where no link is allowed),
// and ours goes in by one rename that replaces (one that never does after
// the set-aside), so that where a link is allowed the path always names a
// file (a link refused because the name is taken is another save's under
// way: the write is refused and nothing of it touched). Once ours is in,
// the kept file is compared again: a change found
// then was made by a writer that had it open, and it goes back in place as
// the newest save (kept beside as a copy when ours changed too), reported
// as a conflict. A save renamed over the path since the comparison is found
// by the last look at the path, which waits for a rename holding the folder
// (AtomicRename::awaitRenamesUnderWay) and comes right before ours, and
// stays. The limit, which no check can close without a lease or the
// exchange: a write through a handle opened before the replace that lands
// after the last comparison goes into the replaced file and is lost with
// it, and a save whose rename reaches the path between that last look and
// our rename (two calls back to back) is replaced by ours. A rename never
// says what it replaces, and where the path must always name a file only a
// rename that replaces can put ours there; where no link is allowed, the
// look finds the path free and our rename, the same moment later, still
// replaces what came in meanwhile.
//
// A change made after the replace is seen by the read-back, and a file moved
// away with our bytes in it is reported as moved; one moved while their save
// went back in place is a conflict.
//
// The lock is waited for. Thread-safe: each call locks through its own
// descriptor.
class CompareAndWrite {
public:
    static QString revision(QByteArrayView bytes);

    // Returns the revision of the bytes now in the file.
    static std::expected<QString, CompareAndWriteError> replace(const QString& path,
        const ExpectedContent& expected, QByteArrayView newBytes, const CompareAndWriteOptions& options = {});
    static std::expected<QString, CompareAndWriteError> replaceAt(int dirFd, const QString& name,
        const ExpectedContent& expected, QByteArrayView newBytes, const CompareAndWriteOptions& options = {},
        const QString& pathForErrors = {});

    // Where a write keeps what its exchange swapped out of `targetName` while
    // it looks at it: ".<target>.velmora-swapped", or
    // ".velmora-swapped-<hex>" for a target name too long for that. A save
    // whose lock does not order every writer of the folder (a share that
    // keeps folder locks on one machine) has names of its own, told by its
    // `token` (saveToken()): ".<target>.velmora-swapped.<token>", or
    // ".velmora-swapped-<hex>-<token>". Not a staging name: a sweep of
    // staging leftovers leaves it alone.
    static QString swappedOutName(const QString& targetName, const QString& token = {});
    static bool isSwappedOutName(const QString& name);
    // The target a swapped-out name belongs to; none for the long form.
    static std::optional<QString> targetOfSwappedOut(const QString& name);
    // Where a write notes what it replaces when the staged file cannot carry
    // the note: ".<target>.velmora-swap-note", or ".velmora-swap-note-<hex>";
    // with a token, ".<target>.velmora-swap-note.<token>" and so on.
    static QString swapNoteName(const QString& targetName, const QString& token = {});
    static bool isSwapNoteName(const QString& name);
    // The swapped-out name a note belongs to, and the other way round.
    static QString swappedOutNameOfNote(const QString& noteName);
    static QString swapNoteNameOf(const QString& swappedName);
    // A fresh token for the names of one save: 16 random hex digits.
    static QString saveToken();
    // "<stem> (recovered).<extension>", then " (recovered 2)" and so on.
    static QString recoveredCopyName(const QString& targetName, int number);

    // Settles what a writer that died mid-write left under the swapped-out
    // name of `targetName` inside dirFd, with the caller holding the lock
    // that orders the folder's writers. A file whose bytes are the revision a
    // write noted it replaced, or that write's own new bytes, is removed
    // (unless the target is missing: a write without the exchange died with
    // the file set aside, and it goes back in place), and so are the same
    // bytes as the target's; anything else may be another
    // program's save and is kept: moved to the first free recovered-copy name
    // beside the target (or left where it is when none fits). A hidden target
    // (a configuration file) never gets a hidden copy: the save goes back in
    // its place when the target is missing or holds the dead write's own
    // bytes, which were never reported written, and is otherwise left where
    // it is. The note beside goes once nothing is left. Returns the name it
    // is kept under (a hidden target's own when it went back in place), or
    // nothing when nothing is left apart. `swappedName` is the leftover's
    // name when it is a save's own (none: the target's fixed one); its note
    // is the one of the same save.
    static std::expected<std::optional<QString>, FileError> settleSwappedOut(int dirFd,
        const QString& targetName, const QString& pathForErrors = {}, const QString& swappedName = {});

    // The file's bytes, or nothing when it does not exist; refuses links and
    // anything that is not a regular file (without waiting on a FIFO), and
    // files above maxBytes (when not negative).
    static std::expected<std::optional<QByteArray>, FileError> readCurrentAt(
        int dirFd, const QString& name, const QString& pathForErrors = {}, qint64 maxBytes = -1);
};

} // namespace velmora
