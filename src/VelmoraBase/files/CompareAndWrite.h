#pragma once

#include "VelmoraBase/files/AtomicFile.h"
#include "VelmoraBase/files/FileError.h"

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
    };

    Kind kind = Kind::file;
    // The revision found on disk (conflict, readBackMismatch); nothing when the file is absent.
    std::optional<QString> currentRevision;
    FileError file;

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
    // How long to wait for the lock taken here; none: for ever.
    std::optional<std::chrono::milliseconds> lockPatience;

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
// lock makes a file found there a dead writer's) with the target's mode and
// user extended attributes, moved to the target's swapped-out name and
// exchanged with the target in one step (renameat2 RENAME_EXCHANGE). What
// was swapped out is recognised by its inode, size and content time before
// anything is read: only the very file that was compared, still holding the
// expected bytes, is dropped. A save by another program that landed after
// the first check goes back into place at once by a second exchange, whole,
// and the write reports a conflict; when what that exchange brings out is
// not our candidate as staged, someone saved over it meanwhile, and that
// newer save is exchanged into place in turn. A dead writer's file under a
// swapped-out name is never taken for ours: settleSwappedOut keeps it unless
// the target holds the same bytes. Where the file system cannot exchange,
// the file is checked again on an open descriptor right before a plain
// rename; only that moment is then unguarded. A change made after the
// exchange is seen by the read-back.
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
    // ".velmora-swapped-<hex>" for a target name too long for that. Not a
    // staging name: a sweep of staging leftovers leaves it alone.
    static QString swappedOutName(const QString& targetName);
    static bool isSwappedOutName(const QString& name);
    // The target a swapped-out name belongs to; none for the long form.
    static std::optional<QString> targetOfSwappedOut(const QString& name);
    // "<stem> (recovered).<extension>", then " (recovered 2)" and so on.
    static QString recoveredCopyName(const QString& targetName, int number);

    // Settles what a writer that died mid-write left under the swapped-out
    // name of `targetName` inside dirFd, with the caller holding the lock
    // that orders the folder's writers. The same bytes as the target's are
    // removed; anything else may be another program's save and is kept: moved
    // to the first free recovered-copy name beside the target (or left where
    // it is when none fits). Returns the name it is kept under, or nothing
    // when nothing is left.
    static std::expected<std::optional<QString>, FileError> settleSwappedOut(
        int dirFd, const QString& targetName, const QString& pathForErrors = {});

    // The file's bytes, or nothing when it does not exist; refuses links and
    // anything that is not a regular file (without waiting on a FIFO), and
    // files above maxBytes (when not negative).
    static std::expected<std::optional<QByteArray>, FileError> readCurrentAt(
        int dirFd, const QString& name, const QString& pathForErrors = {}, qint64 maxBytes = -1);
};

} // namespace velmora
