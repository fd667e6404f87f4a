#pragma once

#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveResults.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveState.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveWrite.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordFolderOperations.h"

#include "VelmoraBase/concurrency/CancellationToken.h"
#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/Error.h"

#include <QString>
#include <QStringList>

#include <optional>

// Keeping the sessions and their record files in step after the user, a
// file manager or a sync client moved, edited, deleted or added records:
// a pass re-links moved records (the marker in each file's tail names its
// session), merges outside edits back, imports marked records no session
// owns, sets and clears the shared library's deletion marks, and counts the
// records that are gone. Nothing is ever deleted or recreated by a pass; a
// session whose record cannot be found keeps its mapping.
//
// reconcileArchivedDocuments holds the archive's synchronization lock for
// the whole pass, readBackArchivedDocument for its one record; rootAvailability and confirmRecordsRootDeletion take no
// lock. All run on the caller's thread and block on the file system.
namespace velmora::LongSessionRecordArchive {

// One pass over the root and the session folders. Never fails: a root that
// cannot be resolved or listed gives the empty result, and every failure
// inside the pass is absorbed per session. `sharedLibrary` unset means the
// root is the shared library when records sync is on and manages it. A
// cancelled `cancel` ends the pass before the next session: each session is
// reconciled whole or not at all, and the next pass takes up the rest.
ReconcileResult reconcileArchivedDocuments(const std::optional<QString>& baseDirectory,
    const QString& sessionsBaseDirectory, bool includeUntrackedDocuments,
    const FolderOperationEnvironment& environment, std::optional<bool> sharedLibrary = std::nullopt,
    const CloudConflictProbe& hasUnresolvedCloudConflict = {}, const CancellationToken& cancel = {});

// One session's record read back into the session before it is shown, as
// a pass would read it: an outside edit is merged into the session's record
// state and presentation, and a record unchanged since the last write is
// left as it is, nothing written. Only a record still where its mapping
// says is read; a moved or missing one is left to the passes. Holds the
// archive's synchronization lock while it reads. True when the record had
// changed elsewhere; a failure is logged and the session keeps what it has.
bool readBackArchivedDocument(const QString& sessionDirectory, const FolderOperationEnvironment& environment,
    std::optional<bool> sharedLibrary = std::nullopt, const CloudConflictProbe& hasUnresolvedCloudConflict = {});

// The copy a moved record is taken from: the one candidate whose text
// matches the mapping's content hash, else the only candidate, else none.
std::optional<QString> relocatedArchiveURL(const QStringList& candidates, const ArchiveState& state);

// The session folders (newest first, hidden ones left out) that hold no
// record mapping yet: what the start-up backfill hands to the records
// submission, which makes each one's record as its finish would. Empty
// while the root cannot be resolved, or while sessions track records in a
// root that cannot be read.
QStringList sessionsWithoutRecords(
    const QString& sessionsBaseDirectory, const FolderOperationEnvironment& environment);

// Whether the session folder holds its record mapping.
bool holdsRecordMapping(const QString& sessionDirectory);

// available when the root is a readable folder; otherwise
// unavailableWithTrackedArchives when any session folder holds a mapping,
// else notCreated.
RootAvailability rootAvailability(const std::optional<QString>& baseDirectory,
    const QString& sessionsBaseDirectory, const FolderOperationEnvironment& environment);

// After the user confirmed that the root is gone for good: every finished
// session goes to the trash through the deletion gate (never a plain
// delete, since the root may only be unmounted). recordsRootStillAvailable
// unless the root is unreachable while mappings exist; per-session failures
// are counted and logged.
velmora::Result<BulkDeleteResult> confirmRecordsRootDeletion(const std::optional<QString>& baseDirectory,
    const QString& sessionsBaseDirectory, const FolderOperationEnvironment& environment);

} // namespace velmora::LongSessionRecordArchive
