#pragma once

#include "VelmoraRecords/document/LibraryTypes.h"
#include "VelmoraRecords/store/RecordConflictCommit.h"

#include "VelmoraBase/core/Error.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <expected>
#include <optional>
#include <vector>

namespace velmora {

struct CloudDrive;

// Keeps every version involved in a write over conflict versions in a
// private folder on this device, outside the library and the cloud drive:
// <root>/<scope>/<UUID>/ with one "<N>-<role>.md" per copy and a
// "receipt.json". Folders are made 0700 and files 0600 as they are created,
// nothing is ever overwritten, and nothing here deletes them. Synchronous;
// any thread.
struct RecordConflictRecovery {
    struct Preservation {
        std::optional<QByteArray> base;
        QByteArray current;
        QByteArray candidate;
        std::vector<RecordConflictVersion> versions;
        QUuid recordID;
        QString relativePath;
        LibraryLocation location;
        // The recovery root; none: "VelmoraRecords/ConflictRecovery" in the
        // user's data folder.
        std::optional<QString> directory;
    };

    // Writes the copies and the receipt, reading each back, and returns the
    // new preservation folder. `drive` tells where the cloud drive lies.
    static std::expected<QString, Error> preserve(const Preservation& preservation, const CloudDrive& drive);

    // The longest existing part of an absolute path with its links resolved,
    // followed by the missing rest as written; invalidPath for a relative
    // path or a "." or ".." in the missing rest.
    static std::expected<QString, RecordLibraryError> physicalDirectory(const QString& path);

    // The default recovery root, none when the system names no data folder.
    static std::optional<QString> defaultDirectory();
};

} // namespace velmora
