// Removing sessions: the discard of the session on screen, which stops every
// kind of work on it before its record and folder go to the trash, and the
// deletion of a past session picked in the history.

#include "VelmoraTrovik/longsession/LongSessionStoredSessions.h"

#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/longsession/LongSessionArchiveHooks.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryPaging.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryScreen.h"
#include "VelmoraTrovik/longsession/LongSessionLiveSegments.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionPhaseTransitions.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreWriter.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/values/LongSessionMode.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace velmora {

using LongSessionRecordArchive::TrashResult;

namespace {

// Cleaning the path first drops a trailing slash: "/s/a/" becomes "/s/a" and gives "/s", where
// path() on the uncleaned text would give "/s/a". Only the text of the path is used, so this still
// works once the folder is gone.
QString parentDirectory(const QString& directory)
{
    return QFileInfo(QDir::cleanPath(directory)).path();
}

} // namespace

// Takes the transition, validates the record, stops the work, then trashes the document and after
// it the folder. From deletionBegan on, each exit taken while this object lives calls
// deletionEnded and emits fileTransitionEnded; a new early return must do both, or the deletion
// and the transition stay open.
QCoro::Task<> LongSessionStoredSessions::discardCurrentSession()
{
    if (m_sessionModel.isDeletingSession())
        co_return;
    // The object may be destroyed during a co_await, which turns this pointer null. It is tested
    // after each wait before a member is touched; target, transition and failure are locals of the
    // coroutine and survive the wait.
    QPointer<LongSessionStoredSessions> self(this);
    const std::optional<QUuid> transition = co_await m_context.beginFileTransition(true);
    if (!self || !transition)
        co_return;
    m_binding.deletionBegan();

    // The folder is looked up from the bound session first, then the store, then the selected
    // history row. It is copied, because later steps let go of the store it may have come from.
    std::optional<QString> target = m_sessionModel.activeSessionDirectory();
    if (!target && m_binding.transcriptStore())
        target = m_binding.transcriptStore()->directory();
    if (!target && m_sessionModel.history().selectedHistoryItem())
        target = m_sessionModel.history().selectedHistoryItem()->directory;

    if (target) {
        // Nothing stops before the record is known to be deletable.
        const Result<void> valid = co_await runArchiveDeletionValidator(*target);
        if (!self)
            co_return;
        if (!valid) {
            // False, as no document has been touched yet: an unverified identity or unavailable
            // records are then reported in the archive's own words. Work on the session is still
            // running and stays so.
            m_binding.historyErrorReported(recordDeletionFailure(valid.error(), false));
            m_binding.deletionEnded();
            Q_EMIT fileTransitionEnded(*transition);
            co_return;
        }
        co_await m_context.cancelAndWaitForCloudInsight(*target);
        if (!self)
            co_return;
    }

    const bool stopped = co_await m_context.stopSessionWorkForDiscard(*transition);
    if (!self)
        co_return;
    // Another transition has taken over: nothing is trashed, and only this call's own deletion and
    // transition are closed.
    if (!stopped) {
        m_binding.deletionEnded();
        Q_EMIT fileTransitionEnded(*transition);
        co_return;
    }

    // With no folder there is no record or file to trash, so letting go of the state in memory
    // completes the discard.
    if (!target) {
        m_segments.dropPendingLiveSegmentPersists();
        m_binding.sessionStoreLetGo();
        Q_EMIT sessionDiscarded(LongSessionHistoryListOnDiscard::close);
        co_await m_context.releaseLongLease();
        if (!self)
            co_return;
        m_historyPaging.reloadAsked();
        m_binding.statusChanged();
        TROVLOG_INFO(Trovlog::general(), "LongSession: discarded current session dir=%s", "nil");
        m_binding.deletionEnded();
        Q_EMIT fileTransitionEnded(*transition);
        co_return;
    }

    // A catalog load under way is waited out, so that it does not overlap with the trashing.
    if (const std::optional<TaskHandle> load = m_sessionModel.history().historyCatalogLoadTask()) {
        co_await load->finished();
        if (!self)
            co_return;
    }
    std::optional<Error> failure;
    bool documentWasTrashed = false;
    // The document goes before the folder. The trasher is given nothing but the session folder's
    // path, so it runs while that folder is in place, and when it fails the folder is left alone.
    const Result<TrashResult> document = co_await runArchivedDocumentTrasher(*target);
    if (!self)
        co_return;
    if (!document) {
        failure = document.error();
    } else {
        // A result other than trashed is still a success, and the folder goes next. The flag keeps
        // the half-done case apart: document trashed, folder refused.
        documentWasTrashed = *document == TrashResult::trashed;
        const Result<void> folder = co_await runSessionTrasher(*target);
        if (!self)
            co_return;
        if (!folder)
            failure = folder.error();
    }

    if (!failure) {
        m_binding.historyErrorCleared();
        // Segments still waiting are dropped, not written, since their folder is already in the
        // trash.
        m_segments.dropPendingLiveSegmentPersists();
        m_binding.sessionStoreLetGo();
        Q_EMIT sessionDiscarded(LongSessionHistoryListOnDiscard::close);
        co_await m_context.releaseLongLease();
        if (!self)
            co_return;
        m_historyPaging.reloadAsked();
        m_binding.statusChanged();
        co_await m_archiveHooks.deletionPresentationPublisher(parentDirectory(*target));
        if (!self)
            co_return;
        TROVLOG_INFO(Trovlog::general(), "LongSession: discarded current session dir=%s",
            qUtf8Printable(QFileInfo(QDir::cleanPath(*target)).fileName()));
        m_binding.deletionEnded();
        Q_EMIT fileTransitionEnded(*transition);
        co_return;
    }

    // The session stays bound and visible, stopped, with its folder in place.
    TROVLOG_ERROR(Trovlog::general(), "LongSession: discard trash failed %s",
        qUtf8Printable(failure->message(AppLanguage::en)));
    // The folder stays here, so waiting segments are written to it, the opposite of the successful
    // path.
    co_await m_segments.flushLiveSegmentPersists();
    if (!self)
        co_return;
    m_binding.historyErrorReported(recordDeletionFailure(*failure, documentWasTrashed));
    // The phase step sits in the condition and is taken only while the session is live.
    if (m_sessionModel.isLiveActive()
        && !m_sessionModel.advancePhase(LongSessionPhaseEvent::liveSessionNotTrashed)) {
        // The discard ends here either way: the lease goes, the history
        // reloads and the deletion and its transition end.
    }
    co_await m_context.releaseLongLease();
    if (!self)
        co_return;
    m_historyPaging.reloadAsked();
    // Without a trashed document the archive has not changed, and there is nothing to publish.
    if (documentWasTrashed) {
        co_await m_archiveHooks.deletionPresentationPublisher(parentDirectory(*target));
        if (!self)
            co_return;
    }
    m_binding.deletionEnded();
    Q_EMIT fileTransitionEnded(*transition);
}

QCoro::Task<> LongSessionStoredSessions::deleteHistoricalSession(
    LongSessionTranscriptStore::HistoryItem item)
{
    if (m_sessionModel.isDeletingSession())
        co_return;
    std::optional<QString> displayed = m_sessionModel.activeSessionDirectory();
    if (!displayed && m_binding.transcriptStore())
        displayed = m_binding.transcriptStore()->directory();
    // Both paths are cleaned, so "/s/a/" matches "/s/a". The session on screen needs its work
    // stopped first, which the discard does. The hand-over comes before deletionBegan, because the
    // discard makes that call itself and returns at once when a deletion is already running.
    if (displayed && QDir::cleanPath(*displayed) == QDir::cleanPath(item.directory)) {
        co_await discardCurrentSession();
        co_return;
    }

    // No transition is taken on this road, so its exits owe only deletionEnded.
    m_binding.deletionBegan();
    QPointer<LongSessionStoredSessions> self(this);
    co_await m_context.cancelAndWaitForCloudInsight(item.directory);
    if (!self)
        co_return;
    if (const std::optional<TaskHandle> load = m_sessionModel.history().historyCatalogLoadTask()) {
        co_await load->finished();
        if (!self)
            co_return;
    }
    // A write asked for while the session was still on screen (a clean-up's
    // result, a leave's save) may still run on the store's thread: it ends
    // before the folder goes, so that it neither writes into the trash nor
    // makes the folder again.
    co_await m_storeWriter.jobsAskedSoFarDone();
    if (!self)
        co_return;

    const Result<TrashResult> document = co_await runArchivedDocumentTrasher(item.directory);
    if (!self)
        co_return;
    if (!document) {
        m_binding.historyErrorReported(recordDeletionFailure(document.error(), false));
        m_binding.deletionEnded();
        co_return;
    }
    const bool documentWasTrashed = *document == TrashResult::trashed;
    const Result<void> folder = co_await runSessionTrasher(item.directory);
    if (!self)
        co_return;
    if (!folder) {
        m_binding.historyErrorReported(recordDeletionFailure(folder.error(), documentWasTrashed));
        // The document is gone although the folder remains, so the presentation is published even
        // on this failure.
        if (documentWasTrashed) {
            co_await m_archiveHooks.deletionPresentationPublisher(parentDirectory(item.directory));
            if (!self)
                co_return;
        }
        m_binding.deletionEnded();
        co_return;
    }

    // A selected row for this session is left, so the selection does not keep pointing at a
    // trashed folder.
    if (m_sessionModel.history().selectedHistoryItem()
        && m_sessionModel.history().selectedHistoryItem()->id == item.id)
        m_historyPaging.openedRecordLeft();
    // The session came on screen while its deletion waited.
    if (m_sessionModel.isActiveSessionDirectory(item.directory)) {
        // Deleted from the history list: the list stays.
        const bool showingHistory = m_historyList.showsHistoryList();
        Q_EMIT sessionDiscarded(
            showingHistory ? LongSessionHistoryListOnDiscard::keep : LongSessionHistoryListOnDiscard::close);
        if (showingHistory)
            m_binding.modeSwitched(LongSessionMode::live);
        m_binding.sessionStoreLetGo();
    }
    m_binding.historyErrorCleared();
    m_historyPaging.reloadAsked();
    co_await m_archiveHooks.deletionPresentationPublisher(parentDirectory(item.directory));
    if (!self)
        co_return;
    m_binding.deletionEnded();
}

} // namespace velmora
