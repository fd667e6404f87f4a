#pragma once

#include "VelmoraRecords/document/LibraryTypes.h"
#include "VelmoraRecords/store/RecordConfigurationFile.h"
#include "VelmoraRecords/store/RecordPresentationIndex.h"

#include "VelmoraBase/concurrency/SerialExecutor.h"
#include "VelmoraBase/core/Error.h"
#include "VelmoraBase/files/RootAccess.h"

#include <QString>

#include <expected>
#include <optional>

namespace velmora {

struct CloudDrive;

struct RecordPresentationIndexSnapshot {
    RecordPresentationIndex index;
    // Lowercase hex SHA-256 of the whole file as stored.
    QString revision;
    // The file had conflict versions when it was read.
    bool hasUnresolvedConflicts = false;

    bool operator==(const RecordPresentationIndexSnapshot&) const = default;
};

// Reads and writes ".velmora-records.md" in a library's root with the
// mechanics of every configuration file: no cache, a save only over the
// revision its caller read, and the conflict versions it read resolved after
// the write. Versions are reported, not merged: the caller builds the index
// anew and its next save resolves them. One that is no index file blocks
// loads and saves with conflict. Calls run one at a time on the store's own executor and block
// the caller until done. Any thread.
class RecordPresentationIndexStore {
public:
    // Through the access held open on the location's root; the drive and
    // the access must outlive the store.
    RecordPresentationIndexStore(LibraryLocation location, const CloudDrive& drive, const RootAccess& root);

    const LibraryLocation& location() const { return m_access.location(); }

    // None when the file does not exist.
    std::expected<std::optional<RecordPresentationIndexSnapshot>, Error> load();
    // `expectedRevision` none: the file must not exist yet. A failure after
    // the file was replaced is still reported, although the new bytes are on
    // disk.
    std::expected<RecordPresentationIndexSnapshot, Error> save(
        const RecordPresentationIndex& index, const std::optional<QString>& expectedRevision);

private:
    SerialExecutor m_executor { QStringLiteral("Velmora.RecordPresentationIndex") };
    RecordConfigurationFile::Access m_access;
};

} // namespace velmora
