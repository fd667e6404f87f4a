/*
 * Binds the folder manager's four calls to the record archive, so the manager can run them without
 * handling the archive's environment. Each closure passes no base directory and shares one copy of
 * that environment.
 */
#include "VelmoraTrovik/workbench/folders/LongSessionFolderArchiveOperations.h"

#include "VelmoraTrovik/sessions/archive/LongSessionRecordFolderDeletion.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordFolderOperations.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordMoves.h"

#include <memory>

namespace velmora {

LongSessionFolderArchiveOperations LongSessionFolderArchiveOperations::archive(
    const LongSessionRecordArchive::FolderOperationEnvironment& environment)
{
    namespace Archive = LongSessionRecordArchive;
    // The closures outlive this call and may run on other threads, so they share ownership of a
    // constant copy instead of pointing at the argument.
    const auto env = std::make_shared<const Archive::FolderOperationEnvironment>(environment);
    LongSessionFolderArchiveOperations operations;
    operations.createFolder = [env](const QString& name) {
        return Archive::createConfiguredFolder(name, std::nullopt, *env);
    };
    operations.renameFolder = [env](const QString& from, const QString& to) -> Result<void> {
        const auto renamed
            = Archive::renameConfiguredFolder(from, to, std::nullopt, env->sessionsBaseDirectory, *env);
        // What the archive returns on success is dropped, as this operation answers with no value;
        // just the error is passed on.
        if (!renamed)
            return std::unexpected(renamed.error());
        return {};
    };
    operations.deleteFolder = [env](const QString& folder, const std::optional<QString>& destination) {
        return Archive::deleteConfiguredFolder(
            folder, destination, std::nullopt, env->sessionsBaseDirectory, *env, env->recoveryDirectory);
    };
    operations.deleteDefaultFolder = [env](const QString& destination) {
        return Archive::deleteDefaultFolder(destination, std::nullopt, env->sessionsBaseDirectory, *env);
    };
    return operations;
}

} // namespace velmora
