#pragma once

#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveState.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveWrite.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordFolderOperations.h"

#include "VelmoraBase/core/Error.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <map>

// Bringing changes made to record files outside the application back into
// the sessions: a tracked record edited in a text editor is merged with the
// application's own rendering, section by section against the two baselines
// of its state, and written back when the merge differs from the file; a
// marked record that no session owns yet (one that arrived through the cloud
// drive, say) becomes a new text-only session. Neither deletes a record file,
// and neither overwrites one it cannot parse; an import never changes the
// record file at all.
//
// The reconcile pass calls both while it holds the synchronization lock.
namespace velmora {
struct LongSessionStoreEnvironment;
}

namespace velmora::LongSessionRecordArchive {

// Merges a record changed since the application last wrote it. The caller
// has checked that `file` lies inside `root`, ends in ".md" and is the
// session's verified record. True when the record had changed or merged text
// was written back. The write-back re-reads the file and checks its identity
// first (archivedDocumentChangedDuringWrite when an editor saved meanwhile)
// and reads it back afterwards, on every root. Tests only: `afterRead` runs
// once the record was read and merged, before the write-back.
velmora::Result<bool> synchronizeExternalDocumentIfNeeded(const QString& sessionDirectory,
    const QString& file, const ArchiveState& state, const QString& root, bool isSharedLibrary,
    const CloudConflictProbe& hasUnresolvedCloudConflict, const FolderOperationEnvironment& environment,
    const Calendar& calendar, const std::function<void()>& afterRead = {});

// After a merge that took the record file's title (another program retitled
// the record while the session kept its own), the session takes that title
// too, so that whatever shows the session says one title: its manifest holds
// it as the person's title, and the record's application baseline becomes
// it, so that the next write takes it as the session's own. Nothing is
// changed when the session's title moved on since the last write, when the
// file shows the session's own title, or when the stored snapshot no longer
// describes the file. True when the title was taken. The caller holds the
// synchronization lock.
velmora::Result<bool> adoptMergedRecordTitle(
    const QString& sessionDirectory, const LongSessionStoreEnvironment& store);

// The folder below the sessions folder where imports are assembled.
inline QString importStagingFolderName()
{
    return QStringLiteral(".record-import-staging");
}

// Turns each marked record that no session owns into a session, by session
// ID in ascending order; only an ID with exactly one record is taken, and an
// existing session only when it is the untouched starter guide. Returns the
// sessions created or replaced. Never fails; failures are logged per record.
QList<QUuid> adoptUntrackedMarkdownDocuments(const std::map<QString, QStringList>& markerIndex,
    const QString& root, const QString& sessionsBaseDirectory, const FolderOperationEnvironment& environment);

} // namespace velmora::LongSessionRecordArchive
