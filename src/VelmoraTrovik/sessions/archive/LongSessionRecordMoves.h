#pragma once

#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveResults.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveState.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordFolderOperations.h"

#include "VelmoraBase/core/Error.h"

#include <QString>
#include <QStringList>

#include <optional>

// Moving the records of several sessions into another record folder as one
// unit, and removing the record of a deleted session. Neither touches a file
// it cannot prove to be the session's record: inside the records root, a
// ".md" file, carrying the session's marker, the same file before and after
// it was read.
//
// A batch move plans every move first (nothing changes while planning),
// then moves the files one by one through the root's open folder (never
// over anything) and rewrites each moved session's "record-archive.json";
// the first failure moves everything already moved back, in reverse order,
// and reports a MoveFailure that says whether every step was undone.
//
// Every operation here holds the archive's synchronization lock for its
// whole run (deletionTarget expects the caller to hold it). Runs on the
// caller's thread and blocks on the file system.
namespace velmora::LongSessionRecordArchive {

// The record file chosen for deletion and what it was checked against.
struct DeletionFile {
    QString url;
    QString root;
    // Canonical upper-case UUID of the session directory's name.
    QString sessionID;
    FileIdentity identity;

    bool operator==(const DeletionFile&) const = default;
};

struct DeletionTarget {
    TrashResult result = TrashResult::notTracked;
    std::optional<DeletionFile> file;

    bool operator==(const DeletionTarget&) const = default;
};

// Moves the records of the sessions (repeated directories count once) into
// the record folder `configuredFolderName` (none or an invalid name: the
// default area, the root itself). notYetArchived for a session without a
// readable state, archivedDocumentMissing when its record is gone,
// unsafeArchivePath for a record outside the root or not ".md" (nothing
// moved in all three); a failure while moving is a MoveFailure after the
// rollback. Destinations taken by a file, or by another record of the batch
// under the volume's letter-case rule, get the first free " (N)" name.
velmora::Result<FolderMutationResult> moveArchivedDocuments(const QStringList& sessionDirectories,
    const std::optional<QString>& configuredFolderName, const std::optional<QString>& baseDirectory,
    const FolderOperationEnvironment& environment);

// Which file deleting the session would remove: notTracked without a
// state, alreadyMissing when the record is gone and not found elsewhere in
// the root, trashed with the verified file. invalidArchiveState for an
// unreadable state or a directory not named by a UUID;
// recordsUnavailableForDeletion when the root is missing, unreadable or not
// fully walkable; documentIdentityUnverified when the record was found moved
// elsewhere or does not verify. The caller holds the synchronization lock.
velmora::Result<DeletionTarget> deletionTarget(const QString& sessionDirectory,
    const std::optional<QString>& baseDirectory, const FolderOperationEnvironment& environment);

// Removes the session's record: into the shared library's ".RecentlyDeleted"
// folder (same relative place, numbered when taken) when the root is the
// shared cloud library, else to the trash through the deletion gate with
// the root as an extra trash root. A failed trash move is reported, never
// turned into a plain delete. Changes no state file.
velmora::Result<TrashResult> trashArchivedDocument(const QString& sessionDirectory,
    const std::optional<QString>& baseDirectory, const FolderOperationEnvironment& environment);

// Empties the default folder (the records in the root itself, the
// default-area and the legacy category folders) into the record folder
// `movingDocumentsTo`: every archived session filed there has its record
// moved (a batch move as above), then the sessions without a record name the
// folder in their manifests. invalidFolderDestination for a name that does
// not normalize or a root or folder that is missing, unreadable or outside
// the root; folderContainsUnmanagedItems, before anything moves, when a
// visible file there is no tracked record.
velmora::Result<FolderMutationResult> deleteDefaultFolder(const std::optional<QString>& movingDocumentsTo,
    const std::optional<QString>& baseDirectory, const QString& sessionsBaseDirectory,
    const FolderOperationEnvironment& environment);

} // namespace velmora::LongSessionRecordArchive
