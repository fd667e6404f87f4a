#pragma once

#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveState.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordDocument.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordFolderOperations.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightItem.h"
#include "VelmoraTrovik/sessions/store/LongSessionRecordContent.h"

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/Error.h"
#include "VelmoraBase/dates/Calendar.h"
#include "VelmoraBase/files/AtomicFile.h"
#include "VelmoraBase/files/RootAccess.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// Writing a session's Markdown record: the record is rendered from the
// session's content, edits the user made in the file since the last write
// are merged in, and the file is written (or moved and rewritten) below the
// records root; the session's state files then say what was written.
//
// A first record is journalled: "record-archive-pending.json" is saved
// before the record file is created, completed with the file's identity
// after it, and removed through the deletion gate once the snapshot and the
// state are saved. A crash anywhere in between is finished at the next write
// of the session (recoverPendingFirstArchive) and never yields a second
// record file.
//
// Synchronous; holds the archive's synchronization lock for the whole call,
// and the records root's lock around the file changes. The callbacks run
// under both and must not call back into the archive.
namespace velmora::LongSessionRecordArchive {

// The answers of markedRecordCandidates() (LongSessionRecordArchiveRecovery.h)
// for many sessions from one walk: the root is walked and
// every record file's marker read at the first question about it (again
// when asked about another root), and each session's candidates are then
// looked up. For a pass that writes the first records of many sessions in a
// row (the start-up backfill), which would otherwise read every marker of
// the root once per session. Each first write of the pass adds only a file
// that carries its own session's marker, and is journalled, so the answers
// stay true through the pass; a candidate found gone from its path (a
// folder the pass renamed) has the root walked again. A file with a
// session's marker that another program puts into the root meanwhile is
// seen only by the walk of a later pass. Not thread-safe: used under the
// archive's synchronization lock.
class RecordMarkers {
public:
    velmora::Result<QStringList> candidates(const QString& root, const QString& sessionID);

private:
    std::optional<QString> m_root;
    std::optional<Error> m_failure;
    QHash<QString, QStringList> m_bySession;
};

// What one pass that writes the first records of many sessions in a row
// (the start-up backfill) does once for all its writes instead of once for
// each, which would make the pass grow with the square of the records: the
// records root opened (its staging leftovers swept then), its legacy
// default folders migrated, its markers read. Used under the archive's
// synchronization lock, like the write itself.
struct ArchivePass {
    // The root as the pass's first write opened it, and its path as the
    // writes name it.
    std::optional<RootAccess> root {};
    QString rootPath {};
    // The root whose legacy folders the pass migrated.
    std::optional<QString> migratedRoot {};
    RecordMarkers markers {};
};

// Whether the cloud drive holds unresolved conflicting versions of a file.
// No cloud drive of this system keeps such versions, so the default answers
// false; tests and future drives pass their own.
using CloudConflictProbe = std::function<velmora::Result<bool>(const QString& file)>;
// The caller's veto, asked at the start and again before the file changes.
using ContextValidator = std::function<velmora::Result<void>()>;

struct ArchiveRequest : velmora::LongSessionRecordContent {
    // The store's session folder, named by the session's UUID.
    QString sessionDirectory {};
    // None: the resolved records root.
    std::optional<QString> baseDirectory {};
    // None: the root is the cloud library when records sync is on and the
    // managed root is this root.
    std::optional<bool> sharedLibrary {};
    // Refuse to overwrite edits made in the file since `editingBaseline`.
    bool rejectConcurrentEdits = false;
    std::optional<EditingBaseline> editingBaseline {};
    // The edit of `editingBaseline` was turned down before and the file kept
    // another program's version over it: the state names that version, not
    // one the edit saw. The edit's baseline is then the common version of
    // both sides, for the refusal and for the merge alike.
    bool editMetOutsideSave = false;
    // The transcript the file held when the edit of `editingBaseline` began,
    // when the caller knows it: keepOutsideVersion() keeps it beside the
    // refused words, so that what each side changed since can be told.
    std::optional<QString> editingBaseRawText {};
};

// The steps of a write after which a crash leaves something to recover.
enum class ArchiveWriteStep { pendingSaved, recordWritten, pendingUpdated, stateSaved, pendingRemoved };

struct ArchiveWriteEnvironment {
    // The roots, the deletion gate, the store (its clock stamps snapshots and
    // metadata), the sessions folder and the folder-deletion journals.
    const FolderOperationEnvironment& folders;
    Calendar calendar;
    ContextValidator validateContext {};
    CloudConflictProbe hasUnresolvedCloudConflict {};
    // Tests only: asked at each step of the pending-file writes, and told
    // each step that completed.
    AtomicFaultHook faultHook {};
    std::function<void(ArchiveWriteStep)> afterStep {};
    // Where keepOutsideVersion() puts its copies; none: the records
    // library's conflict recovery folder.
    std::optional<QString> conflictRecoveryDirectory {};
    // The pass this write belongs to (see ArchivePass); none: the write
    // opens, migrates and scans the root itself.
    std::shared_ptr<ArchivePass> pass {};
};

// Writes or rewrites the session's record; see the top of this file.
velmora::Result<ArchiveResult> archive(
    const ArchiveRequest& request, const ArchiveWriteEnvironment& environment);

// The end of an edit that archive() refused because the file was changed
// outside in the same part (or no longer reads as a record): the file keeps
// what it holds, the application's rendering of `request` is kept in the
// conflict recovery folder (with the file as it was), and, when the file
// reads as this session's record, the session's state and presentation are
// taken from the file, so that the window shows it and the next edit starts
// from it. Says where the recovery copy went and whether the file read as the
// record; the file is never written. Fails when the record cannot be read or
// the copy not be kept.
struct KeptOutsideVersion {
    // The recovery copy's folder.
    QString copy;
    // The file reads as this session's record, and the session was taken
    // from it; false for a file whose structure no longer reads as one, which
    // the session then parts from until it does.
    bool readsAsRecord = false;
};
velmora::Result<KeptOutsideVersion> keepOutsideVersion(
    const ArchiveRequest& request, const ArchiveWriteEnvironment& environment);

// The parsed insights of a record as the session's insight items: numbered
// from 1, stamped `createdAt`, kind from the meeting outcome where it names
// one, marked as written by the user.
QList<LongSessionInsightItem> insightItemsFromRecord(
    const QList<LongSessionRecordDocument::ParsedInsight>& insights, const QDateTime& createdAt);

// The application's document for a session: the body, the session marker,
// read back. None when it does not read back as a record.
std::optional<LongSessionRecordDocument::Document> appDocument(const QString& sessionID, const QString& title,
    const std::optional<QString>& overview, const QList<LongSessionInsightItem>& insights,
    const QString& structuredText, const QString& rawText, AppLanguage language);

} // namespace velmora::LongSessionRecordArchive
