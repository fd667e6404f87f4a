#pragma once

#include "VelmoraRecords/document/LibraryTypes.h"

#include "VelmoraBase/core/Error.h"
#include "VelmoraBase/files/RootAccess.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace velmora {

struct CloudDrive;

// One unresolved conflict version of a file. The identifier is the SHA-256
// (64 lowercase hex digits) of the drive's persistent identifier, so it
// stays the same for one version across readings.
struct RecordConflictVersion {
    QString identifier;
    QByteArray bytes;

    bool operator==(const RecordConflictVersion&) const = default;
};

// Lists and resolves the conflict versions of one file through the cloud
// drive it is given, for one write sequence at a time. Resolving marks only
// versions the latest reading saw unchanged. Not shared between threads;
// blocks while it reads the versions' content.
class SystemRecordConflictVersions {
public:
    // The drive must outlive this object.
    explicit SystemRecordConflictVersions(const CloudDrive& drive);
    explicit SystemRecordConflictVersions(const CloudDrive&& drive) = delete;

    // The versions in the drive's order, none when there are none. Replaces
    // the handles on success only. A version not on this device fails with
    // documentNotDownloaded, a repeated identifier with conflict, a link or
    // non-regular content with invalidPath, content above the size limit with
    // documentTooLarge; drive and file errors pass through.
    std::expected<std::vector<RecordConflictVersion>, Error> read(const QString& filePath);

    // Marks exactly `versions` resolved after a fresh reading shows the same
    // versions (conflict otherwise, nothing marked).
    std::expected<void, Error> resolve(
        const std::vector<RecordConflictVersion>& versions, const QString& filePath);

private:
    const CloudDrive& m_drive;
    // Identifier → the drive's persistent identifier, from the latest reading.
    std::map<QString, QByteArray> m_handles;
};

// The rules the verified write and the merged save share.
struct RecordConflictCommit {
    // The versions, unchanged, when their identifiers are distinct and each
    // holds the base, the current or the candidate bytes; conflict otherwise.
    static std::expected<std::vector<RecordConflictVersion>, RecordLibraryError> accepted(
        const std::vector<RecordConflictVersion>& versions, const std::optional<QByteArray>& base,
        const QByteArray& current, const QByteArray& candidate);

    // The same versions in any order: same count, distinct identifiers in
    // each list, and the same bytes under each identifier.
    static bool sameVersions(
        const std::vector<RecordConflictVersion>& a, const std::vector<RecordConflictVersion>& b);
};

// Writes one file of a library over its accepted conflict versions.
struct RecordVersionCommit {
    struct Request {
        // What the caller expects the file to hold now.
        QByteArray current;
        QByteArray candidate;
        // What the candidate was derived from, when known.
        std::optional<QByteArray> base;
        QUuid recordID;
        // Relative to the library root, "/"-separated.
        QString relativePath;
        LibraryLocation location;
        // The file's absolute path; must be the root followed by relativePath.
        QString filePath;
        // Where recovery copies go; none: the default folder.
        std::optional<QString> recoveryDirectory;
        // The caller's guard, run before every step that touches the file;
        // its error ends the write and is returned unchanged.
        std::function<std::expected<void, Error>()> validate;
    };

    // Replaces the file with the candidate only while it holds `current`,
    // having first preserved every version involved when there are conflict
    // versions, and then resolves exactly those versions. Each step re-checks
    // the guard, the account and the path, and every read and the write go
    // through `access`, whose root must be the location's. The whole sequence
    // runs under the root lock, so `validate` must not take it. Blocks the
    // calling thread.
    //
    // A failure before the write leaves the file untouched; recovery copies
    // stay whatever happens later; a failure after the write leaves the new
    // content and the versions unresolved.
    static std::expected<void, Error> writeVerified(
        const Request& request, const RootAccess& access, const CloudDrive& drive);

    // What a verified write did.
    struct Outcome {
        // The candidate differed from the current bytes and was written.
        bool written = false;
        // How many conflict versions were resolved after the write.
        size_t resolvedVersions = 0;
    };

    // The same sequence for a caller that already holds the root lock and
    // reads the file under it first (a merge of what it found).
    static std::expected<Outcome, Error> writeVerifiedLocked(
        const Request& request, const RootAccess::Locked& held, const CloudDrive& drive);
};

} // namespace velmora
