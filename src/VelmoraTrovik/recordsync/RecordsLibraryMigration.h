#pragma once

#include "VelmoraBase/core/Error.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <functional>
#include <optional>
#include <set>

namespace velmora {

class Clock;
class GateFileManager;

// The file operations every copy of the records library between two roots
// goes through: the content revision of a file, a guarded read, the write of
// a new file that never replaces anything, safe parent folders, the listing
// of a library's Markdown files, the canonical form of a root, the
// containment test of a path, the fast stamp and the identity of a file.
//
// Stateless; every operation runs synchronously on the caller's thread and
// blocks on the file system. Refusals are RecordsSyncConfiguration::SyncError
// cases: unsafePath for a path or file that must not be touched (a symbolic
// link where none may be, a path outside its root, a name that is not UTF-8,
// a file that is not a regular UTF-8 file of at most kMaxFileBytes bytes) and
// sourceChanged for a file that appeared or vanished underneath. Platform
// errors pass through unchanged.
//
// Paths are absolute, "/"-separated and compared exactly: names are never
// folded to NFC or NFD.
class RecordsLibraryMigration {
public:
    // The caller's check between steps; an error stops the operation and is
    // passed up unchanged.
    using ValidateContext = std::function<Result<void>()>;

    static constexpr qint64 kMaxFileBytes = 20'000'000;
    // Temporary siblings of a write are named by this prefix and a UUID; the
    // deletion gate knows them by it.
    static inline const QString kTemporaryPrefix = QStringLiteral(".velmora-migration-");
    // A copied record is readable by all, as the records library makes its
    // own files; the migration's private files pass 0600.
    static constexpr mode_t kRecordFileMode = 0644;
    // The library's recently-deleted folder, listed although it is hidden.
    static inline const QString kDeletedDirectoryName = QStringLiteral(".RecentlyDeleted");

    // A cheap fingerprint of a regular file from its status alone.
    struct FileFastStamp {
        qint64 dev = 0;
        quint64 ino = 0;
        qint64 size = 0;
        qint64 mtimeSec = 0;
        qint64 mtimeNsec = 0;
        qint64 ctimeSec = 0;
        qint64 ctimeNsec = 0;
        // Seconds on the monotonic clock when the stamp was taken.
        double capturedUptime = 0;

        // All eight fields, the capture time included.
        bool operator==(const FileFastStamp&) const = default;
        // The file's own fields only: the same file, unchanged by its status.
        bool sameStatus(const FileFastStamp& other) const;

        // The status of the path itself (a link is not followed): the file
        // error NSFileReadNoSuchFileError when it cannot be read, unsafePath
        // unless it is a regular file of at most kMaxFileBytes bytes.
        static Result<FileFastStamp> capture(const QString& path, const Clock& clock);
    };

    // One planned destination file and the account of one staged copy
    // (RecordsLibraryMigrationReceipt.h).
    struct Entry;
    struct CopyReceipt;

    // Lowercase hexadecimal SHA-256 of the bytes: the one notion of equal
    // content of a copy.
    static QString revision(QByteArrayView bytes);

    // The bytes of a regular file that is not a link, of at most
    // kMaxFileBytes bytes and valid UTF-8 (unsafePath otherwise). Checked on
    // the open descriptor, so a file swapped after the check is not read.
    static Result<QByteArray> read(const QString& path);

    // Creates `destination` holding `bytes`, never over anything: written
    // fully into a temporary sibling (created exclusively with `mode`),
    // synced, and renamed without replacing. `validateContext` is asked before
    // anything is written and again just before the rename. With
    // `sourceMetadata` the copy keeps that file's modification time (Linux
    // cannot set a birth time). Returns the new file's identity, taken from
    // the written descriptor, so a file this call put in place is always
    // accounted for. sourceChanged when something already stands at the
    // destination; a file appearing there meanwhile fails the rename with
    // NSFileWriteFileExistsError. The temporary sibling is removed through
    // the deletion gate on every exit; if the gate refuses, it stays and an
    // error line is logged.
    static Result<QString> writeNew(const QByteArray& bytes, const QString& destination,
        GateFileManager& files, const std::optional<QString>& sourceMetadata,
        const ValidateContext& validateContext, mode_t mode = kRecordFileMode);

    // Removes what writes cut off midway (a killed process) left behind:
    // the regular files directly in each folder whose names are
    // kTemporaryPrefix and a UUID, each through the deletion gate and only
    // while it still holds the bytes read here. A folder that is neither
    // `root` nor inside it without a link on the way, or that cannot be
    // read, is passed over. Never fails; the gate logs what it refused.
    static void sweepTemporarySiblings(
        const std::set<QString>& folders, const QString& root, GateFileManager& files);

    // Makes the folders between `root` (made too when missing) and
    // `target`'s parent. The target must lie inside the root, and nothing
    // from its parent up to the root may be a symbolic link (unsafePath).
    // Folders are made one at a time below the root's open descriptor, with
    // `folderMode`.
    static Result<void> ensureSafeParent(
        const QString& target, const QString& root, mode_t folderMode = 0777);

    // Every regular "*.md" file (extension in any letter case) below the
    // root, its ".RecentlyDeleted" folder included, hidden items and
    // symbolic links left out, sorted by full path in plain string order. A
    // root that cannot be opened lists nothing. A folder that cannot be read
    // fails the listing, and so does a name that is not UTF-8 (unsafePath).
    static Result<QStringList> markdownFiles(const QString& root);

    // The root with links resolved in its existing ancestors and the part
    // that does not exist yet kept as written; a root that is itself a
    // symbolic link, or a relative path, is unsafePath.
    static Result<QString> canonicalLibraryRoot(const QString& root);

    // Accepts a path strictly inside the first root (in the given order)
    // that it lies under, when it is in standard form and no existing part
    // from the path up to that root is a symbolic link; unsafePath
    // otherwise.
    static Result<void> validatePath(const QString& path, const QStringList& roots);

    // "<device>:<inode>" of the item at the path (not followed), none when
    // its status cannot be read.
    static std::optional<QString> fileIdentity(const QString& path);
};

} // namespace velmora
