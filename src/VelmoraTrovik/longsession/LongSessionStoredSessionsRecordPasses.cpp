// The record-archive passes that keep the sessions in step with their
// Markdown records: the periodic pass on the monotonic clock and the
// on-demand pass that runs one request at a time. What a result changes on
// screen is in LongSessionStoredSessionsReconcile.cpp.

#include "VelmoraBase/concurrency/InFlightWork.h"
#include "VelmoraTrovik/longsession/LongSessionStoredSessions.h"

#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/concurrency/SpawnTask.h"
#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraTrovik/longsession/LongSessionArchiveHooks.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/records/bridge/RecordsSyncConfiguration.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveResults.h"
#include "VelmoraTrovik/settings/AppSettings.h"

#include <QPointer>

#include <chrono>

namespace velmora {

using LongSessionRecordArchive::RootAvailability;

// What one pass brings back from the worker: the reconcile result, which decides what changes on
// screen, and the state of the records root, which both callers report to the binding before they
// apply the result.
struct LongSessionStoredSessions::RecordArchivePass {
    LongSessionRecordArchive::ReconcileResult result;
    RootAvailability availability = RootAvailability::available;
};

// Shared by the periodic tick and the on-demand loop. The settings are read here, before the work
// moves to a worker; the worker gets copies of the values and a pointer to the hooks, never the
// coordinator itself. An empty base directory is handed to the hooks as it is.
QCoro::Task<LongSessionStoredSessions::RecordArchivePass> LongSessionStoredSessions::runRecordArchivePass(
    std::optional<QString> baseDirectory, QString sessionsBaseDirectory)
{
    // With the shared cloud library on, records nobody tracks become sessions.
    const bool includeUntrackedDocuments
        = m_settings.defaults().boolValue(RecordsSyncConfiguration::cloudEnabledKey);
    // Counted while it runs: the coordinator's teardown waits for it, since
    // it reads the hooks on a worker.
    auto work = [hooks = &m_archiveHooks, baseDirectory, sessionsBaseDirectory, includeUntrackedDocuments,
                    running = InFlightWork::begin(m_hookWork)] {
        RecordArchivePass pass;
        pass.result = hooks->reconcileArchivedDocuments(
            baseDirectory, sessionsBaseDirectory, includeUntrackedDocuments);
        // Asked after the reconcile, in the same work item, so the availability reported is the
        // one found once the pass had run.
        pass.availability = hooks->rootAvailability(baseDirectory, sessionsBaseDirectory);
        return pass;
    };
    // Nothing of the coordinator is touched after the wait.
    RecordArchivePass pass = co_await runBlocking(std::move(work));
    co_return pass;
}

// Starts the periodic pass. While a monitor exists a further call changes nothing, not even the
// interval or the directories: cancelRecordArchiveMonitoring() has to come first. The first pass
// runs one interval after the start, not at once.
void LongSessionStoredSessions::startRecordArchiveMonitoring(
    double intervalSeconds, std::optional<QString> baseDirectory, QString sessionsBaseDirectory)
{
    if (m_recordArchiveMonitorTask)
        return;
    // Subscribed to the hooks once in the coordinator's life, as cancelling the monitor leaves the
    // flag set: a restart must not add a second callback. The callback therefore keeps the
    // sessions directory of the first start. It is made only without a base directory, and it asks
    // for an on-demand pass with a forced history reload.
    if (!baseDirectory && !m_recordArchiveMonitorSubscribed) {
        m_recordArchiveMonitorSubscribed = true;
        QPointer<LongSessionStoredSessions> self(this);
        m_archiveHooks.startMonitoring([self, sessionsBaseDirectory] {
            if (self)
                self->reconcileRecordArchiveMappings(std::nullopt, sessionsBaseDirectory, true);
        });
    }
    // A floor of 50 ms, so that an interval of 0 or a negative one does not run pass after pass
    // without a pause.
    const double seconds = std::max(intervalSeconds, 0.05);
    m_recordArchiveMonitorTask = RecordArchiveMonitor { std::chrono::duration_cast<Clock::Duration>(
                                                            std::chrono::duration<double>(seconds)),
        std::move(baseDirectory), std::move(sessionsBaseDirectory), std::nullopt, std::nullopt };
    scheduleRecordArchiveMonitorTick();
}

// Arms one tick. The next is armed only when the pass of this one has ended, so periodic passes
// never overlap: with an interval of 60 s and a pass of 5 s, passes start about 65 s apart.
void LongSessionStoredSessions::scheduleRecordArchiveMonitorTick()
{
    if (!m_recordArchiveMonitorTask)
        return;
    m_recordArchiveMonitorTask->nextTick
        = m_clock.callAfter(m_recordArchiveMonitorTask->interval, this, [this] {
              if (!m_recordArchiveMonitorTask)
                  return;
              // The timer has fired, so its handle is dropped before the pass starts;
              // cancelRecordArchiveMonitoring() then finds only the pass to cancel.
              m_recordArchiveMonitorTask->nextTick.reset();
              QPointer<LongSessionStoredSessions> self(this);
              auto tick = [self](CancellationToken token) -> QCoro::Task<> {
                  if (self)
                      co_await self->runRecordArchiveMonitorTick(token);
              };
              m_recordArchiveMonitorTask->pass = spawnTask(std::move(tick));
          });
}

QCoro::Task<> LongSessionStoredSessions::runRecordArchiveMonitorTick(CancellationToken token)
{
    if (token.isCancelled() || !m_recordArchiveMonitorTask)
        co_return;
    // Copied before the wait, since the monitor that holds them can be reset while the pass runs.
    const std::optional<QString> baseDirectory = m_recordArchiveMonitorTask->baseDirectory;
    const QString sessionsBase = m_recordArchiveMonitorTask->sessionsBaseDirectory;
    QPointer<LongSessionStoredSessions> self(this);
    // After each wait three things are checked again. The token is needed besides the monitor:
    // after a cancel and a new start a monitor is there again, but it is not the one this tick
    // belongs to.
    const RecordArchivePass pass = co_await runRecordArchivePass(baseDirectory, sessionsBase);
    // A cancelled monitor applies nothing more, also not the pass it was in.
    if (!self || token.isCancelled() || !m_recordArchiveMonitorTask)
        co_return;
    m_binding.recordsRootChecked(pass.availability == RootAvailability::unavailableWithTrackedArchives);
    // Without a forced reload, a pass that found nothing changed leaves the history list alone.
    applyRecordArchiveReconciliation(pass.result, false);
    if (!baseDirectory) {
        m_archiveHooks.ensureDesktopEntry();
        co_await m_archiveHooks.publishPresentationIndexIfEnabled(sessionsBase);
        if (!self || token.isCancelled() || !m_recordArchiveMonitorTask)
            co_return;
    }
    // The handle of this pass is cleared before the next tick is armed. A return further up arms
    // nothing, which is how a cancelled monitor ends.
    m_recordArchiveMonitorTask->pass.reset();
    scheduleRecordArchiveMonitorTick();
}

// Drops the waiting tick or cancels the running pass. Work already on the worker is not
// interrupted here; its result is discarded when the tick sees its token. A queued or running
// on-demand pass is not affected.
void LongSessionStoredSessions::cancelRecordArchiveMonitoring()
{
    if (!m_recordArchiveMonitorTask)
        return;
    if (m_recordArchiveMonitorTask->nextTick)
        m_clock.cancel(*m_recordArchiveMonitorTask->nextTick);
    if (m_recordArchiveMonitorTask->pass)
        m_recordArchiveMonitorTask->pass->cancel();
    m_recordArchiveMonitorTask.reset();
}

// Asks for a pass now. Only one on-demand loop runs at a time; a request made during it is folded
// into the single waiting one. If a forced request waits and an unforced one follows, the later
// directories are used and the reload is still forced.
void LongSessionStoredSessions::reconcileRecordArchiveMappings(
    std::optional<QString> baseDirectory, QString sessionsBaseDirectory, bool forceReloadHistory)
{
    if (m_isReconcilingRecordArchive) {
        // One request waits: the newest directories, any forced reload kept.
        const bool force = forceReloadHistory
            || (m_pendingRecordArchiveReconcile && m_pendingRecordArchiveReconcile->forceReloadHistory);
        m_pendingRecordArchiveReconcile = PendingRecordArchiveReconcile { std::move(baseDirectory),
            std::move(sessionsBaseDirectory), force };
        return;
    }
    m_isReconcilingRecordArchive = true;
    QPointer<LongSessionStoredSessions> self(this);
    auto passes = [self,
                      first = PendingRecordArchiveReconcile { std::move(baseDirectory),
                          std::move(sessionsBaseDirectory), forceReloadHistory }](
                      CancellationToken) -> QCoro::Task<> {
        PendingRecordArchiveReconcile request = first;
        while (self) {
            const RecordArchivePass pass
                = co_await self->runRecordArchivePass(request.baseDirectory, request.sessionsBaseDirectory);
            if (!self)
                co_return;
            self->m_binding.recordsRootChecked(
                pass.availability == RootAvailability::unavailableWithTrackedArchives);
            self->applyRecordArchiveReconciliation(pass.result, request.forceReloadHistory);
            if (!request.baseDirectory) {
                co_await self->m_archiveHooks.publishPresentationIndexIfEnabled(
                    request.sessionsBaseDirectory);
                if (!self)
                    co_return;
            }
            // Taken only after the index is published, so a request made during either wait is
            // picked up here. Nothing suspends between finding none and clearing the flag, so no
            // request can slip in between and be left waiting.
            std::optional<PendingRecordArchiveReconcile> next
                = std::exchange(self->m_pendingRecordArchiveReconcile, std::nullopt);
            if (!next) {
                self->m_isReconcilingRecordArchive = false;
                co_return;
            }
            request = std::move(*next);
        }
    };
    spawnTask(std::move(passes));
}

} // namespace velmora
