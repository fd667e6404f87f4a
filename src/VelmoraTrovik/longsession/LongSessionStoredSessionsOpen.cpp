// Opening a past session onto the workbench: the guard that decides whether
// an open may start and the open itself, whose preparation reads the
// session's record back and then the session directory on the store's
// writer before the bind makes it the bound session
// (LongSessionStoredSessionsBind.cpp). A newer open or a cancellation
// replaces the open identity, and another binding the generation; an older
// open then drops its result without touching the screen. Also the history
// page's chosen row.

#include "VelmoraTrovik/longsession/LongSessionEngines.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionPhaseTransitions.h"
#include "VelmoraTrovik/longsession/LongSessionPreparedHistoricalSession.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionStoredSessions.h"

#include "VelmoraBase/concurrency/LifetimeGuard.h"
#include "VelmoraBase/concurrency/SpawnTask.h"
#include "VelmoraTrovik/longsession/LongSessionArchiveHooks.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryPaging.h"
#include "VelmoraTrovik/longsession/LongSessionLiveSegments.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreWriter.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include <QPointer>

namespace velmora {

bool LongSessionStoredSessions::hasOpenOrDeletionUnderWay() const
{
    return m_sessionModel.isOpeningHistoricalSession() || m_sessionModel.isDeletingSession();
}

bool LongSessionStoredSessions::isBackgroundWorkActive(const QString& directory) const
{
    return m_sessionModel.isActiveSessionDirectory(directory)
        && (m_context.hasFileTranscriptionTask() || m_sessionModel.insightGenerationInFlight() || m_sessionModel.isLiveActive());
}

bool LongSessionStoredSessions::canOpenHistoricalSession(const std::optional<HistoryItem>& item)
{
    if (m_context.hasPendingContinuationSave()) {
        m_binding.errorReported(LongSessionL10n::retryContinuationSaveFirst());
        return false;
    }
    const auto isSessionOnScreen
        = [this, &item] { return item && m_sessionModel.isActiveSessionDirectory(item->directory); };
    // Records that wait for their store are written on the store's thread,
    // never here: the session they belong to can still be shown meanwhile,
    // another one only once they are written (an open from a history card
    // waits for that write).
    if (m_context.hasUnwrittenRecordsWithoutCapture()) {
        if (isSessionOnScreen())
            return true;
        (void)m_segments.flushLiveSegmentPersists();
        m_binding.errorReported(LongSessionL10n::liveSegmentsNotYetWritten());
        return false;
    }
    if (!m_context.hasLiveCaptureResources()) {
        const bool busy = item && isBackgroundWorkActive(item->directory);
        return busy || !m_sessionModel.isLiveActive();
    }
    // Capture still runs: a screen that lost its live phase shows it again,
    // and only the recording session itself may be shown.
    if (!m_sessionModel.isLiveActive()) {
        if (!m_sessionModel.advancePhase(LongSessionPhaseEvent::openFoundCaptureRunning)) {
            // Were the step refused, the capture still runs: only its own
            // session may be shown, whatever the phase says.
        }
        m_binding.askHistoryList(false);
        m_binding.statusChanged();
    }
    return isSessionOnScreen();
}

bool LongSessionStoredSessions::beginHistoricalSessionOpen(
    const HistoryItem& item, bool cancelRunningInsights, bool navigate)
{
    if (!canOpenHistoricalSession(item))
        return false;
    cancelHistoricalSessionOpen();
    if (navigate)
        m_binding.askNavigation(LongSessionSessionBinding::Destination::session);
    if (isBackgroundWorkActive(item.directory)) {
        // The session is already on screen and busy: it is only shown.
        m_binding.askHistoryList(false);
        return false;
    }
    Q_EMIT openReplacingSession(cancelRunningInsights);
    m_binding.earlierWorkSuperseded();
    m_engines.forgetPartialRequest();
    return true;
}

void LongSessionStoredSessions::openHistoricalSessionFromHistoryCard(
    const HistoryItem& item, bool cancelRunningInsights, bool recoverPreviousAnalysis)
{
    // Records of the session on screen that still wait for their store are
    // written first, on the store's thread; the open goes on once that write
    // is settled, and the guard refuses it if they still could not be written.
    if (m_context.hasUnwrittenRecordsWithoutCapture()
        && !m_sessionModel.isActiveSessionDirectory(item.directory)) {
        cancelHistoricalSessionOpen();
        const QUuid waitID = QUuid::createUuid();
        m_historicalSessionOpenID = waitID;
        auto work = [weak = QPointer(this), item, cancelRunningInsights, recoverPreviousAnalysis, waitID](
                        CancellationToken) -> QCoro::Task<> {
            if (!weak)
                co_return;
            QCoro::Task<> writing = weak->m_segments.flushLiveSegmentPersists();
            co_await std::move(writing);
            // Another open, a start or a cancellation took over meanwhile.
            if (!weak || weak->m_historicalSessionOpenID != std::optional<QUuid>(waitID))
                co_return;
            weak->openHistoricalSessionFromHistoryCardNow(item, cancelRunningInsights, recoverPreviousAnalysis);
        };
        (void)spawnTask(std::move(work));
        return;
    }
    openHistoricalSessionFromHistoryCardNow(item, cancelRunningInsights, recoverPreviousAnalysis);
}

void LongSessionStoredSessions::openHistoricalSessionFromHistoryCardNow(
    const HistoryItem& item, bool cancelRunningInsights, bool recoverPreviousAnalysis)
{
    if (!beginHistoricalSessionOpen(item, cancelRunningInsights))
        return;
    const QUuid openID = QUuid::createUuid();
    const QUuid generation = m_binding.boundSessionGeneration();
    m_historicalSessionOpenID = openID;
    m_binding.askHistoryList(false);
    m_binding.openBegan();
    auto work = [weak = QPointer(this), item, recoverPreviousAnalysis, openID, generation](
                    CancellationToken token) -> QCoro::Task<> {
        if (weak)
            co_await weak->runHistoricalSessionOpen(item, recoverPreviousAnalysis, openID, generation, token);
    };
    m_historicalSessionOpenTask = spawnTask(std::move(work));
}

QCoro::Task<> LongSessionStoredSessions::openHistoricalSessionAsync(
    HistoryItem item, bool cancelRunningInsights, bool recoverPreviousAnalysis)
{
    // The guard refuses at once what cannot open now (records of another
    // session still unwritten included); otherwise the open runs as a
    // card's, its record read back first, and is waited for.
    openHistoricalSessionFromHistoryCardNow(item, cancelRunningInsights, recoverPreviousAnalysis);
    if (!m_historicalSessionOpenTask)
        co_return;
    const TaskHandle open = *m_historicalSessionOpenTask;
    co_await open.finished();
}

void LongSessionStoredSessions::openHistoricalSession(
    const HistoryItem& item, bool cancelRunningInsights, bool recoverPreviousAnalysis)
{
    if (!beginHistoricalSessionOpen(item, cancelRunningInsights))
        return;
    bindHistoricalSession(
        prepareHistoricalSession(item, recoverPreviousAnalysis, m_storeEnvironment, m_postMeetingAnalysis),
        recoverPreviousAnalysis);
}

void LongSessionStoredSessions::cancelHistoricalSessionOpen()
{
    m_historicalSessionOpenID.reset();
    if (m_historicalSessionOpenTask)
        m_historicalSessionOpenTask->cancel();
    m_historicalSessionOpenTask.reset();
    m_binding.openEnded();
}

bool LongSessionStoredSessions::historicalSessionOpenStillCurrent(
    const QUuid& openID, const QUuid& generation, const CancellationToken& token) const
{
    // A newer open or a cancellation owns the screen now, or a live start,
    // a note or a file bound another session.
    return m_historicalSessionOpenID == std::optional<QUuid>(openID) && !token.isCancelled()
        && m_binding.boundSessionGeneration() == generation;
}

void LongSessionStoredSessions::endOutlivedHistoricalSessionOpen(const QUuid& openID)
{
    // Another session bound meanwhile: the open still shown as under way
    // ends with nothing bound. A newer open or a cancellation has already
    // taken the open's state over.
    if (m_historicalSessionOpenID != std::optional<QUuid>(openID))
        return;
    m_historicalSessionOpenID.reset();
    m_historicalSessionOpenTask.reset();
    m_binding.openEnded();
}

QCoro::Task<> LongSessionStoredSessions::runHistoricalSessionOpen(
    HistoryItem item, bool recoverPreviousAnalysis, QUuid openID, QUuid generation, CancellationToken token)
{
    LifetimeGuard guard(this);
    const LongSessionTranscriptStore::Environment* environment = &m_storeEnvironment;
    // The session is read on the store's writer, after every write already
    // asked of it. The record is read back first: another program's save of
    // it while it was closed is what the session shows, and what a word
    // typed then goes on top of. Counted while it runs, as the passes are.
    auto prepare = [item = std::move(item), recoverPreviousAnalysis, environment, analysis = m_postMeetingAnalysis,
                       hooks = &m_archiveHooks, running = InFlightWork::begin(m_hookWork)] {
        (void)hooks->readBackArchivedDocument(item.directory);
        return prepareHistoricalSession(item, recoverPreviousAnalysis, *environment, analysis);
    };
    PreparedHistoricalSession prepared = co_await m_storeWriter.run(std::move(prepare));
    if (!guard.stillValid())
        co_return;
    if (!historicalSessionOpenStillCurrent(openID, generation, token)) {
        endOutlivedHistoricalSessionOpen(openID);
        co_return;
    }
    // What was written into the session since it was read (an analysis
    // finished, insights were stored) is seen by a second job just before
    // the bind.
    auto refresh = [prepared = std::move(prepared), environment,
                       running = InFlightWork::begin(m_hookWork)]() mutable {
        return refreshedFromDisk(std::move(prepared), *environment);
    };
    const PreparedHistoricalSession current = co_await m_storeWriter.run(std::move(refresh));
    if (!guard.stillValid())
        co_return;
    if (!historicalSessionOpenStillCurrent(openID, generation, token)) {
        endOutlivedHistoricalSessionOpen(openID);
        co_return;
    }
    m_historicalSessionOpenID.reset();
    m_historicalSessionOpenTask.reset();
    m_binding.openEnded();
    bindRefreshedHistoricalSession(current, recoverPreviousAnalysis);
}

void LongSessionStoredSessions::selectHistoryItem(const std::optional<HistoryItem>& item)
{
    m_historyPaging.rowChosen(item);
}

} // namespace velmora
