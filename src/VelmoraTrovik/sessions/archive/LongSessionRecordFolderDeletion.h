#pragma once

#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveResults.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveState.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordFolderOperations.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordMutations.h"

#include "VelmoraBase/core/Error.h"

#include <QList>
#include <QString>

#include <map>
#include <optional>
#include <set>

// Deleting a record folder: the only archive operation that removes a
// directory of the records root. It either finishes or leaves every record
// where it was:
// - nothing changes until the folder is known to hold only tracked records,
//   its own marker and file-manager view files (".DS_Store", ".directory");
// - the tracked records move into the destination folder (or the default
//   area) one by one through the root's open folder, never over anything,
//   each session's "record-archive.json" rewritten as it goes;
// - before the marker goes to the trash a recovery receipt is written, so a
//   deletion cut short after that point gets its marker back later;
// - the folder's own files go to the trash through the deletion gate and the
//   emptied directories are removed, deepest first, each one checked to be
//   the same directory that was listed;
// - a failure after the first move puts the marker and the records back,
//   last first, and reports a MoveFailure saying whether all was undone.
//
// Holds the archive's synchronization lock for its whole run. Runs on the
// caller's thread and blocks on the file system.
namespace velmora::LongSessionRecordArchive {

// What the deletion may remove itself: the folder and every directory
// below it, and the file-manager view files at any depth plus the folder's
// marker (standard content) directly in it. Keys are standardized paths.
struct FolderDeletionInventory {
    std::map<QString, FileIdentity> directories;
    std::map<QString, FileIdentity> files;

    bool operator==(const FolderDeletionInventory&) const = default;
};

// Lists the folder depth first. folderContainsUnmanagedItems for anything
// else in it: a link, a stray or untracked file, a hidden file other than
// the view files, a marker elsewhere or with other content (a file whose
// standardized path is in `trackedPaths` is passed over);
// documentIdentityUnverified for a directory that changed while listed;
// unsafeArchivePath or the file error as the checks give them.
velmora::Result<FolderDeletionInventory> folderDeletionInventory(
    const QString& folder, const QString& root, const std::set<QString>& trackedPaths);

// The moves of the records of `sessionsBaseDirectory`'s sessions that lie in
// `folder` into the default area, each where the placement rules put it,
// numbered " (N)" from 2 up when the place is taken or already given out in
// this plan (by the volume's letter-case rule). Sessions without a readable
// state or without a placeable ".md" destination in the root are skipped;
// never fails.
QList<TrackedArchiveMutation> trackedArchiveMutationsMovingToDefaultFolder(const QString& folder,
    const QString& root, const QString& sessionsBaseDirectory,
    const CaseSensitivityQuestion& isCaseSensitive);

// Deletes the record folder `named`, its records going to the record folder
// `movingDocumentsTo` (none or a name that does not normalize: the default
// area). Refusals before anything changes: invalidFolderName,
// invalidFolderDestination (the same name, or no such folder),
// folderNotFound, folderContainsUnmanagedItems, documentIdentityUnverified
// (also for a pending recovery receipt naming the folder that cannot be
// cleared: one is cleared only when its marker is back with the recorded
// bytes in the very folder and root it recorded). Later failures come back
// as MoveFailure after the rollback. On success documentCount is the number
// of records moved.
velmora::Result<FolderMutationResult> deleteConfiguredFolder(const QString& named,
    const std::optional<QString>& movingDocumentsTo, const std::optional<QString>& baseDirectory,
    const QString& sessionsBaseDirectory, const FolderOperationEnvironment& environment,
    const QString& recoveryDirectory);

} // namespace velmora::LongSessionRecordArchive
