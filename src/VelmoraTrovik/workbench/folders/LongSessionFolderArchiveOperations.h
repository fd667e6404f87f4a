#pragma once

#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveResults.h"

#include "VelmoraBase/core/Error.h"

#include <QString>

#include <functional>
#include <optional>

namespace velmora {

namespace LongSessionRecordArchive {
struct FolderOperationEnvironment;
}

// The record-archive calls of the folder manager, one per folder change.
// Each blocks on the file system; the manager runs them off the main thread.
// All act on the active records root.
struct LongSessionFolderArchiveOperations {
    // Gives the normalised name of the new folder.
    std::function<Result<QString>(const QString& name)> createFolder;
    std::function<Result<void>(const QString& from, const QString& to)> renameFolder;
    // A destination of none sends the documents to the default folder.
    std::function<Result<LongSessionRecordArchive::FolderMutationResult>(
        const QString& folder, const std::optional<QString>& destination)>
        deleteFolder;
    // Empties the default folder into the named destination.
    std::function<Result<LongSessionRecordArchive::FolderMutationResult>(const QString& destination)>
        deleteDefaultFolder;

    // The archive's own operations over `environment`: no base directory (the
    // active root), its sessions base folder and its folder-deletion journal
    // folder. The environment's referenced objects must outlive the record.
    static LongSessionFolderArchiveOperations archive(
        const LongSessionRecordArchive::FolderOperationEnvironment& environment);
};

} // namespace velmora
