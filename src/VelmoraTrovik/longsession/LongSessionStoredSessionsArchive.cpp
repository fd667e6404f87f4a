// The stored-sessions road's way to the record archive: the deletion hooks run on the
// worker pool, the record of a finished session and the derived update of a
// record, the user text of a failed
// deletion, and moving sessions into another record folder.

#include "VelmoraTrovik/longsession/LongSessionStoredSessions.h"

#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/concurrency/SpawnTask.h"
#include "VelmoraBase/files/CanonicalPath.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/longsession/LongSessionArchiveHooks.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryPaging.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/sessions/archive/LongSessionFinishedRecord.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordRoot.h"
#include "VelmoraTrovik/sessions/store/LongSessionContinuationContext.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>

namespace velmora {

using LongSessionRecordArchive::ArchiveError;
using LongSessionRecordArchive::TrashResult;

// Each step is counted while it runs: the coordinator's teardown waits for
// it, since it reads the hooks on a worker.
QCoro::Task<Result<void>> LongSessionStoredSessions::runArchiveDeletionValidator(QString sessionDirectory)
{
    auto work = [hooks = &m_archiveHooks, sessionDirectory, running = InFlightWork::begin(m_hookWork)] {
        return hooks->archiveDeletionValidator(sessionDirectory);
    };
    Result<void> outcome = co_await runBlocking(std::move(work));
    co_return outcome;
}

QCoro::Task<Result<TrashResult>> LongSessionStoredSessions::runArchivedDocumentTrasher(
    QString sessionDirectory)
{
    auto work = [hooks = &m_archiveHooks, sessionDirectory, running = InFlightWork::begin(m_hookWork)] {
        return hooks->archivedDocumentTrasher(sessionDirectory);
    };
    Result<TrashResult> outcome = co_await runBlocking(std::move(work));
    co_return outcome;
}

QCoro::Task<Result<void>> LongSessionStoredSessions::runSessionTrasher(QString sessionDirectory)
{
    auto work = [hooks = &m_archiveHooks, sessionDirectory, running = InFlightWork::begin(m_hookWork)] {
        return hooks->sessionTrasher(sessionDirectory);
    };
    Result<void> outcome = co_await runBlocking(std::move(work));
    co_return outcome;
}

namespace {

// The hooks outlive the coordinator; nothing of it is touched after the wait.
QCoro::Task<> publishDerivedArchive(
    LongSessionArchiveHooks& hooks, QString sessionDirectory, AppLanguage lang)
{
    QCoro::Task<Result<void>> queuing = hooks.derivedArchivePublisher(sessionDirectory);
    const Result<void> queued = co_await std::move(queuing);
    if (!queued) {
        TROVLOG_ERROR(Trovlog::general(),
            "LongSession: background derived archive enqueue skipped session=%s error=%s",
            qUtf8Printable(QFileInfo(sessionDirectory).fileName()),
            qUtf8Printable(queued.error().message(lang)));
    }
}

} // namespace

bool LongSessionStoredSessions::isOwnSessionDirectory(const QString& sessionDirectory) const
{
    // Only folders strictly inside this application's session folder, links
    // resolved, have records of their own to update.
    const QString basePath = CanonicalPath::resolved(sessionsBaseDirectory());
    const QString basePrefix = basePath.endsWith(u'/') ? basePath : basePath + u'/';
    const QString sessionPath = CanonicalPath::resolved(sessionDirectory);
    return sessionPath.startsWith(basePrefix) && sessionPath != basePath;
}

void LongSessionStoredSessions::publishDerivedArchiveIfNeeded(const QString& sessionDirectory)
{
    if (!isOwnSessionDirectory(sessionDirectory))
        return;
    // Started here, so the update is queued in order with the session's
    // other hand-offs; it is made and journaled on the submitter's queue.
    (void)publishDerivedArchive(m_archiveHooks, sessionDirectory, appLanguage());
}

QCoro::Task<> LongSessionStoredSessions::publishFinishedRecord(QString sessionDirectory)
{
    if (!isOwnSessionDirectory(sessionDirectory))
        co_return;
    // The hooks outlive the coordinator; nothing of it is touched after the wait.
    LongSessionArchiveHooks& hooks = m_archiveHooks;
    const AppLanguage lang = appLanguage();
    const Result<void> queued = co_await hooks.finishedSessionPublisher(sessionDirectory);
    if (!queued) {
        TROVLOG_ERROR(Trovlog::general(), "LongSession: finished record enqueue failed session=%s error=%s",
            qUtf8Printable(QFileInfo(sessionDirectory).fileName()),
            qUtf8Printable(queued.error().message(lang)));
    }
}

LongSessionMessage LongSessionStoredSessions::recordDeletionFailure(
    const Error& error, bool documentWasTrashed)
{
    if (!documentWasTrashed
        && (error.is(ArchiveError::documentIdentityUnverified)
            || error.is(ArchiveError::recordsUnavailableForDeletion)))
        return error.messages();
    return LongSessionMessage::of<&LongSessionL10n::recordDeletionFailed>(documentWasTrashed, error);
}

QString LongSessionStoredSessions::sessionsBaseDirectory() const
{
    return m_sessionModel.historyBaseDirectory();
}

Result<void> LongSessionStoredSessions::moveHistoricalSessionFiles(
    LongSessionArchiveHooks& hooks, const LongSessionStoreEnvironment& store, const HistoryMove& move)
{
    QStringList linked;
    for (const QString& directory : move.sessionDirectories) {
        if (hooks.hasArchiveLink(directory)) {
            linked.push_back(directory);
            continue;
        }
        const LongSessionRecordArchive::RecordsRootSources* roots = hooks.recordsRootSources();
        if (!roots)
            return std::unexpected(Error(ArchiveError::desktopUnavailable));
        // The record is made from the session as stored, as every other road
        // makes it; the list's row holds only what the list shows.
        const std::optional<QString>& base = move.archiveBaseDirectory;
        const auto made = LongSessionRecordArchive::makeRecordContent(LongSessionTranscriptStore(directory, store),
            { .language = LongSessionRecordLanguage(move.language),
                .preferredLanguages = move.preferredLanguages,
                .recordsRoot = [&] { return LongSessionRecordArchive::resolvedRecordsRoot(base, *roots); } },
            *roots);
        if (!made)
            return std::unexpected(made.error());
        // A record written meanwhile (by the submission) stays where it is.
        if (hooks.hasArchiveLink(directory))
            continue;
        // Nothing to show yet, not finished, a transcript that cannot be
        // read, deleted from the shared library: no record can be made yet.
        if (made->outcome != LongSessionRecordArchive::FinishedRecordOutcome::made)
            return std::unexpected(Error(ArchiveError::notYetArchived));
        LongSessionArchiveHooks::ArchiveWrite write { made->record->content };
        write.sessionDirectory = directory;
        // Moved into the folder the person chose, wherever the session was filed.
        write.configuredFolderName = move.destination;
        write.baseDirectory = base;
        if (Result<void> written = hooks.archive(write); !written)
            return written;
    }
    if (linked.isEmpty())
        return {};
    return hooks.moveArchivedDocuments(
        linked, move.destination, move.archiveBaseDirectory, move.sessionsBaseDirectory);
}

QCoro::Task<bool> LongSessionStoredSessions::moveHistoricalSessionsAsync(
    QList<LongSessionTranscriptStore::HistoryItem> items, QString folder,
    std::optional<QString> archiveBaseDirectory)
{
    if (m_sessionModel.isLiveActive() || m_binding.continuation() || items.isEmpty())
        co_return false;
    QStringList directories;
    for (const LongSessionTranscriptStore::HistoryItem& item : items)
        directories.push_back(item.directory);
    HistoryMove move { .sessionDirectories = std::move(directories),
        .destination = folder.isEmpty() ? std::nullopt : std::optional<QString>(folder),
        .archiveBaseDirectory = archiveBaseDirectory,
        .sessionsBaseDirectory = sessionsBaseDirectory(),
        .language = appLanguage(),
        .preferredLanguages = QLocale::system().uiLanguages() };
    const QString sessionsBase = move.sessionsBaseDirectory;

    // File work only: it reads nothing of the coordinator.
    auto work = [hooks = &m_archiveHooks, store = &m_storeEnvironment, move = std::move(move)] {
        return moveHistoricalSessionFiles(*hooks, *store, move);
    };
    QPointer<LongSessionStoredSessions> self(this);
    const Result<void> moved = co_await runBlocking(std::move(work));
    if (!self)
        co_return false;
    if (!moved) {
        m_binding.historyErrorReported(moved.error().as<ArchiveError>()
                ? LongSessionMessage(moved.error().messages())
                : LongSessionMessage(LongSessionL10n::historyMoveFailed()));
        co_return false;
    }
    m_binding.historyErrorCleared();
    m_historyPaging.reloadAsked();
    if (!archiveBaseDirectory) {
        // Not awaited: the move is done once the files are. The hooks live
        // as long as the coordinator does.
        auto publish = [self, sessionsBase](CancellationToken) -> QCoro::Task<> {
            if (self)
                co_await self->m_archiveHooks.publishPresentationIndexIfEnabled(sessionsBase);
        };
        spawnTask(std::move(publish));
    }
    co_return true;
}

} // namespace velmora
