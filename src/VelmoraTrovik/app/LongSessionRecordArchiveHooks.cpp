/*
 * Routes the archive hooks to whichever collaborators were supplied at construction. Record
 * look-ups, moves and reconciling depend on m_records, writing on m_writer, and the index, watch
 * and desktop entry on m_recordsSync; these three are independent, and each may be absent without
 * affecting the others. The two publishers are mandatory and are awaited without a check. Deleting
 * a session folder and testing for its archive link need none of them.
 */
#include "VelmoraTrovik/app/LongSessionRecordArchiveHooks.h"

#include "VelmoraTrovik/recordsync/RecordsSyncController.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveLock.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveState.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordMoves.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordReconcile.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"

#include <mutex>

namespace velmora {

using namespace LongSessionRecordArchive;

LongSessionRecordArchiveHooks::LongSessionRecordArchiveHooks(GateFileManager& files,
    QString sessionsBaseDirectory, DerivedPublisher derivedPublisher, FinishedPublisher finishedPublisher,
    ArchiveWriter writer, std::optional<FolderOperationEnvironment> records,
    RecordsSyncController* recordsSync)
    : m_files(files)
    , m_sessionsBaseDirectory(std::move(sessionsBaseDirectory))
    , m_writer(std::move(writer))
    , m_records(std::move(records))
    , m_derivedPublisher(std::move(derivedPublisher))
    , m_finishedPublisher(std::move(finishedPublisher))
    , m_recordsSync(recordsSync)
{
    // Tests the members because the parameters have been moved from by now. Calling an empty
    // std::function throws, which would otherwise surface only when a session is published.
    if (!m_derivedPublisher || !m_finishedPublisher)
        qFatal("LongSessionRecordArchiveHooks: a record publisher is missing");
}

Result<void> LongSessionRecordArchiveHooks::archiveDeletionValidator(const QString& sessionDirectory)
{
    if (!m_records)
        return {};
    // The lock covers the look-up and is released on return, so a passed check does not reserve
    // the record for a later trash call.
    std::lock_guard guard(synchronizationLock());
    if (auto target = deletionTarget(sessionDirectory, std::nullopt, *m_records); !target)
        return std::unexpected(target.error());
    return {};
}

Result<TrashResult> LongSessionRecordArchiveHooks::archivedDocumentTrasher(const QString& sessionDirectory)
{
    if (!m_records)
        return TrashResult::notTracked;
    return trashArchivedDocument(sessionDirectory, std::nullopt, *m_records);
}

Result<void> LongSessionRecordArchiveHooks::sessionTrasher(const QString& sessionDirectory)
{
    return LongSessionTranscriptStore::deleteSession(sessionDirectory, m_sessionsBaseDirectory, m_files);
}

QCoro::Task<Result<void>> LongSessionRecordArchiveHooks::derivedArchivePublisher(QString sessionDirectory)
{
    // The path is taken by value because a coroutine can outlive the caller's string. The
    // publisher's result is handed back unchanged, errors included.
    co_return co_await m_derivedPublisher(std::move(sessionDirectory));
}

QCoro::Task<Result<void>> LongSessionRecordArchiveHooks::finishedSessionPublisher(QString sessionDirectory)
{
    co_return co_await m_finishedPublisher(std::move(sessionDirectory));
}

// Records sync binding: without the controller there is no index to
// publish, no shared library to watch and no desktop entry to keep.
QCoro::Task<> LongSessionRecordArchiveHooks::deletionPresentationPublisher(QString sessionsDirectory)
{
    if (!m_recordsSync)
        co_return;
    // This hook and the next end in the same controller call and return no value, so awaiting them
    // tells only that the publishing has ended.
    QCoro::Task<> publishing = m_recordsSync->publishPresentationIndexIfEnabled(std::move(sessionsDirectory));
    co_await std::move(publishing);
}

QCoro::Task<> LongSessionRecordArchiveHooks::publishPresentationIndexIfEnabled(QString sessionsDirectory)
{
    if (!m_recordsSync)
        co_return;
    QCoro::Task<> publishing = m_recordsSync->publishPresentationIndexIfEnabled(std::move(sessionsDirectory));
    co_await std::move(publishing);
}

void LongSessionRecordArchiveHooks::startMonitoring(std::function<void()> onChange)
{
    if (m_recordsSync)
        m_recordsSync->startMonitoring(std::move(onChange));
}

void LongSessionRecordArchiveHooks::ensureDesktopEntry()
{
    if (m_recordsSync)
        m_recordsSync->ensureDesktopEntry(false);
}
// End of the records sync binding.

// Reconcile binding: with the record folder operations the pass, the root
// check and the confirmed cleanup are the archive's own; without them there
// is nothing to reconcile and no root.
ReconcileResult LongSessionRecordArchiveHooks::reconcileArchivedDocuments(
    const std::optional<QString>& baseDirectory, const QString& sessionsBaseDirectory,
    bool includeUntrackedDocuments)
{
    if (!m_records)
        return {};
    // The qualification is needed: inside the class the plain name finds this member, which does
    // not take four arguments, and hides the archive's function. The same holds for the other
    // calls written this way.
    return LongSessionRecordArchive::reconcileArchivedDocuments(
        baseDirectory, sessionsBaseDirectory, includeUntrackedDocuments, *m_records);
}

bool LongSessionRecordArchiveHooks::readBackArchivedDocument(const QString& sessionDirectory)
{
    if (!m_records)
        return false;
    return LongSessionRecordArchive::readBackArchivedDocument(sessionDirectory, *m_records);
}

RootAvailability LongSessionRecordArchiveHooks::rootAvailability(
    const std::optional<QString>& baseDirectory, const QString& sessionsBaseDirectory)
{
    if (!m_records)
        return RootAvailability::notCreated;
    return LongSessionRecordArchive::rootAvailability(baseDirectory, sessionsBaseDirectory, *m_records);
}

Result<BulkDeleteResult> LongSessionRecordArchiveHooks::confirmRecordsRootDeletion(
    const QString& sessionsBaseDirectory)
{
    // Only a root missing with tracked records may be cleaned up.
    if (!m_records)
        return std::unexpected(Error(ArchiveError::recordsRootStillAvailable));
    // The hook receives no base directory, so nullopt takes that place ahead of the sessions
    // folder.
    return LongSessionRecordArchive::confirmRecordsRootDeletion(
        std::nullopt, sessionsBaseDirectory, *m_records);
}
// End of the reconcile binding.

// The link is the session's "record-archive.json"; one that cannot be read
// or decoded counts as none.
bool LongSessionRecordArchiveHooks::hasArchiveLink(const QString& sessionDirectory)
{
    // Does not consult m_records, so the answer can be true even when the record operations are
    // absent.
    return loadState(sessionDirectory).has_value();
}

// Without the folder operations no record can be written.
const RecordsRootSources* LongSessionRecordArchiveHooks::recordsRootSources()
{
    // Points into m_records, so it is valid only while this object lives. Callers must handle
    // null.
    return m_records ? &m_records->roots : nullptr;
}

Result<void> LongSessionRecordArchiveHooks::archive(const ArchiveWrite& write)
{
    // Depends on m_writer alone, so writing can work while moves fail for lack of m_records, and
    // the reverse.
    if (m_writer)
        return m_writer(write);
    return std::unexpected(Error(ArchiveError::desktopUnavailable));
}

Result<void> LongSessionRecordArchiveHooks::moveArchivedDocuments(const QStringList& sessionDirectories,
    const std::optional<QString>& configuredFolderName, const std::optional<QString>& baseDirectory,
    const QString&)
{
    if (!m_records)
        return std::unexpected(Error(ArchiveError::desktopUnavailable));
    // The unnamed sessions folder argument is ignored, since the folder operations carry their
    // own. Of the outcome only success or the error is passed on.
    auto moved = LongSessionRecordArchive::moveArchivedDocuments(
        sessionDirectories, configuredFolderName, baseDirectory, *m_records);
    if (!moved)
        return std::unexpected(moved.error());
    return {};
}

} // namespace velmora
