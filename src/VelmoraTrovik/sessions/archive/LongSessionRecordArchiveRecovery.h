#pragma once

#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveState.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveWrite.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordDocument.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightItem.h"
#include "VelmoraTrovik/values/LongSessionPromptPurpose.h"

#include "VelmoraBase/core/Error.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <set>

namespace velmora {
class GateFileManager;
}

// What the archive write does before it writes anything for a session, so
// that a first record interrupted by a crash is finished, a record file that
// exists without its state is taken back, or the write stops with a typed
// error. The archive never creates a second record file for a session that
// may already have one, and never takes over a file it cannot prove to be
// the session's (path, file identity, session marker and content hash).
//
// The callers hold the synchronization lock; nothing here takes it.
namespace velmora::LongSessionRecordArchive {

// Finishes a first archive whose "record-archive-pending.json" was left
// behind: once the record file is proven to be the one the journal names,
// the snapshot and the state are written and the journal is removed through
// the deletion gate. Returns at once without a journal. A journal written
// before any record file existed (no file at its path and no file of the
// root carrying the session's marker) is removed the same way, so the
// session is archived afresh.
velmora::Result<void> recoverPendingFirstArchive(const QString& sessionDirectory, const QString& root,
    bool isSharedLibrary, const CloudConflictProbe& hasUnresolvedCloudConflict, GateFileManager& files,
    const std::function<void(ArchiveWriteStep)>& afterStep = {});

// Removes the journal through the deletion gate, only while it holds
// exactly `bytes`.
velmora::Result<void> removePendingFirstArchive(
    const QString& sessionDirectory, const QByteArray& bytes, GateFileManager& files);

// The record files below the root (hidden items and links left out) whose
// last 1,024 bytes name the session. Only these are ever read in full.
// recordsUnavailableForDeletion when the root cannot be walked;
// invalidArchiveState when a folder below it could not be read, since it
// may hold the session's record.
// RecordMarkers (LongSessionRecordArchiveWrite.h) gives the same answers
// for many sessions from one walk.
velmora::Result<QStringList> markedRecordCandidates(const QString& root, const QString& sessionID);

// For a session without "record-archive.json": the one marked record file
// of the root is adopted when its content is exactly `appDocument`
// (archivedDocumentModified otherwise); two or more are invalidArchiveState;
// none leaves the first write to create the file. The marked files are
// those `markers` knows, when given, else the root's walk.
velmora::Result<void> adoptUncommittedFirstArchive(const QString& sessionDirectory, const QString& root,
    const QString& sessionID, const LongSessionRecordDocument::Document& appDocument,
    const QList<LongSessionInsightItem>& insights, LongSessionPromptPurpose purpose, bool isSharedLibrary,
    const CloudConflictProbe& hasUnresolvedCloudConflict, GateFileManager& files, const QDateTime& now,
    RecordMarkers* markers = nullptr);

// The sessions whose records the library holds in its recently-deleted
// folder of the root, by the marker in each file's tail. Never fails.
std::set<QString> sharedDeletedDocumentIdentities(const QString& root);

} // namespace velmora::LongSessionRecordArchive
