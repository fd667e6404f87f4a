/*
 * Calls here return a fixed answer at once, except two: sessionTrasher deletes through the
 * transcript store, and archive forwards to the writer given at construction. The fixed answers
 * differ in kind: checks and publishing succeed or report nothing, while requests that only a
 * record archive could carry out return an error, so a caller cannot take them for done.
 */
#include "VelmoraTrovik/app/LongSessionNoRecordArchive.h"

#include "VelmoraTrovik/longsession/LongSessionTranscriptStore.h"

namespace velmora {

using namespace LongSessionRecordArchive;

LongSessionNoRecordArchive::LongSessionNoRecordArchive(
    GateFileManager& files, QString sessionsBaseDirectory, ArchiveWriter writer)
    : m_files(files), m_sessionsBaseDirectory(std::move(sessionsBaseDirectory)), m_writer(std::move(writer))
{
}

Result<void> LongSessionNoRecordArchive::archiveDeletionValidator(const QString&)
{
    return {};
}

Result<TrashResult> LongSessionNoRecordArchive::archivedDocumentTrasher(const QString&)
{
    return TrashResult::notTracked;
}

Result<void> LongSessionNoRecordArchive::sessionTrasher(const QString& sessionDirectory)
{
    return LongSessionTranscriptStore::deleteSession(sessionDirectory, m_sessionsBaseDirectory, m_files);
}

Result<void> LongSessionNoRecordArchive::derivedArchivePublisher(const QString&)
{
    return {};
}

// The co_return makes this a coroutine, so the caller gets a task that completes without waiting;
// an empty body would return no task.
QCoro::Task<> LongSessionNoRecordArchive::deletionPresentationPublisher(QString)
{
    co_return;
}

QCoro::Task<> LongSessionNoRecordArchive::publishPresentationIndexIfEnabled(QString)
{
    co_return;
}

void LongSessionNoRecordArchive::startMonitoring(std::function<void()>) { }

void LongSessionNoRecordArchive::ensureDesktopEntry() { }

ReconcileResult LongSessionNoRecordArchive::reconcileArchivedDocuments(
    const std::optional<QString>&, const QString&, bool)
{
    return {};
}

RootAvailability LongSessionNoRecordArchive::rootAvailability(const std::optional<QString>&, const QString&)
{
    return RootAvailability::notCreated;
}

// An error, even though rootAvailability reports notCreated: no record is tracked here, so the
// condition below can never hold.
Result<BulkDeleteResult> LongSessionNoRecordArchive::confirmRecordsRootDeletion(const QString&)
{
    // Only a root missing with tracked records may be cleaned up.
    return std::unexpected(Error(ArchiveError::recordsRootStillAvailable));
}

bool LongSessionNoRecordArchive::hasArchiveLink(const QString&)
{
    return false;
}

Result<void> LongSessionNoRecordArchive::archive(const ArchiveWrite& write)
{
    // Calling an empty std::function throws, so a missing writer is turned into an error result
    // instead.
    if (m_writer)
        return m_writer(write);
    return std::unexpected(Error(ArchiveError::desktopUnavailable));
}

Result<void> LongSessionNoRecordArchive::moveArchivedDocuments(
    const QStringList&, const std::optional<QString>&, const std::optional<QString>&, const QString&)
{
    return std::unexpected(Error(ArchiveError::desktopUnavailable));
}

} // namespace velmora
