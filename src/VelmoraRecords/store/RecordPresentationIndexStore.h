#pragma once

#include "VelmoraRecords/document/LibraryTypes.h"
#include "VelmoraRecords/store/RecordPresentationIndex.h"

#include "VelmoraBase/files/CloudDrive.h"
#include "VelmoraBase/files/FileError.h"
#include "VelmoraBase/files/RootAccess.h"
#include "VelmoraBase/json/JsonReader.h"

#include <QByteArray>
#include <QString>

#include <expected>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

namespace velmora {

// A failure of the store: the library's own error, or the JSON reader's or
// the file system's error passed on as it is.
using RecordPresentationIndexStoreError = std::variant<RecordLibraryError, JsonReadError, FileError>;

// The unresolved conflict versions of a file and their resolution. The
// composition root gives the drive's; a drive without versions lists none.
class RecordPresentationIndexConflictHandling {
public:
    struct Version {
        QString identifier;
        QByteArray bytes;
        bool operator==(const Version&) const = default;
    };

    virtual ~RecordPresentationIndexConflictHandling() = default;

    // `path` is the file's absolute path; the drive's order.
    virtual std::expected<std::vector<Version>, RecordPresentationIndexStoreError> unresolvedVersions(
        const QString& path)
        = 0;
    // Marks exactly these resolved, or none and fails with conflict when the
    // file's unresolved versions are no longer exactly these.
    virtual std::expected<void, RecordPresentationIndexStoreError> resolve(
        const std::vector<Version>& versions, const QString& path)
        = 0;
};

struct RecordPresentationIndexSnapshot {
    RecordPresentationIndex index;
    // Lowercase hex SHA-256 of the whole file as stored.
    QString revision;
    bool hasUnresolvedConflicts = false;

    bool operator==(const RecordPresentationIndexSnapshot&) const = default;
};

// Reads and writes the presentation index of one library. Every call goes to
// disk through the root's RootAccess: reads capped at the records size
// limit, writes under the root lock and only while the file still has the
// revision the caller read. Calls of one store run one at a time; any
// thread, but it blocks on file access, so never the main thread.
class RecordPresentationIndexStore {
public:
    using Error = RecordPresentationIndexStoreError;

    // `conflicts` must outlive the store.
    RecordPresentationIndexStore(LibraryLocation location, CloudDrive drive,
        RecordPresentationIndexConflictHandling& conflicts, RootAccessOptions rootOptions = {});

    const LibraryLocation& location() const { return m_location; }

    // The current file, or none when there is none.
    std::expected<std::optional<RecordPresentationIndexSnapshot>, Error> load() const;

    // Writes the index while the file is at `expectedRevision` (none: while
    // there is no file) and marks the conflict versions that were read
    // resolved. A failure after the file was replaced is still reported,
    // although the new bytes are on disk.
    std::expected<RecordPresentationIndexSnapshot, Error> save(
        const RecordPresentationIndex& index, const std::optional<QString>& expectedRevision) const;

private:
    struct Current {
        RecordPresentationIndexSnapshot snapshot;
        std::vector<RecordPresentationIndexConflictHandling::Version> versions;
    };

    std::expected<void, Error> validateLocation() const;
    std::expected<RootAccess, Error> openRoot() const;
    std::expected<void, Error> checkDownloaded() const;
    // The file as it is now, or none when it does not exist. `reader` is the
    // RootAccess or its Locked.
    template <class Reader>
    std::expected<std::optional<Current>, Error> readCurrent(const Reader& reader) const;
    std::expected<std::vector<RecordPresentationIndexConflictHandling::Version>, Error>
    verifiedConflictVersions() const;
    QString filePath() const;

    LibraryLocation m_location;
    CloudDrive m_drive;
    RecordPresentationIndexConflictHandling& m_conflicts;
    RootAccessOptions m_rootOptions;
    mutable std::mutex m_operations;
};

} // namespace velmora
