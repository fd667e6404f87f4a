// What runs beside a live recording for its whole length: the handlers
// that trade background work for the safety of the recording when memory
// gets tight, and the shown elapsed time.

#include "VelmoraTrovik/longsession/LongSessionCoordinatorDependencies.h"
#include "VelmoraTrovik/longsession/LongSessionLiveRecording.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"

#include "VelmoraBase/concurrency/MainHopThrottle.h"
#include "VelmoraBase/concurrency/SpawnTask.h"
#include "VelmoraTrovik/longsession/LongSessionCaptureSupervision.h"
#include "VelmoraTrovik/longsession/LongSessionLiveSubtitleStream.h"
#include "VelmoraTrovik/longsession/LongSessionNewSessionStore.h"
#include "VelmoraTrovik/longsession/LongSessionScreenWriter.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/resources/SystemMemoryPressureGuard.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"

#include <QPointer>

#include <chrono>

namespace velmora {

namespace {

constexpr Clock::Duration kElapsedTickInterval = std::chrono::seconds(1);

} // namespace

LongSessionLiveRecording::LongSessionLiveRecording(LongSessionCoordinatorDependencies& services,
    LongSessionBoundSession& session, LongSessionLiveRecordingRoads& roads, Seams seams)
    : m_roads(roads)
    , m_newSessionStore(seams.newSessionStore
              ? std::move(seams.newSessionStore)
              : LongSessionNewSessionStore::inNewFolders(services.storeEnvironment))
    , m_givenCaptureStart(std::move(seams.captureStart))
    , m_captureStart(
          m_givenCaptureStart ? *m_givenCaptureStart : static_cast<LongSessionLiveCaptureStart&>(*this))
    , m_viewModel(services.viewModel)
    , m_settings(services.settings)
    , m_engineResolver(services.engineResolver)
    , m_memoryGuard(services.memoryGuard)
    , m_storeEnvironment(services.storeEnvironment)
    , m_clock(services.clock)
    , m_lease(services.lease)
    , m_files(services.files)
    , m_operations(services.operations)
    , m_transcriptStore(session.m_transcriptStore)
    , m_sessionGeneration(session.m_sessionGeneration)
    , m_liveContinuation(session.m_liveContinuation)
    , m_continuationAppendedText(session.m_continuationAppendedText)
    , m_newlyCreatedLiveDirectory(session.m_newlyCreatedLiveDirectory)
    , m_newlyCreatedLiveCleanup(session.m_newlyCreatedLiveCleanup)
    , m_segmentWriter(session.m_segmentWriter)
    , m_liveCaptureLifecycle(session.m_liveCaptureLifecycle)
    , m_liveSubtitleState(session.m_liveSubtitleState)
    , m_transcriptionQueue(session.m_transcriptionQueue)
    , m_recognitionConfiguration(session.m_recognitionConfiguration)
    , m_asrWarmupTask(session.m_asrWarmupTask)
    , m_storeWriter(*session.m_storeWriter)
    , m_segmentJournal(session.m_segmentJournal)
    , m_nextSegmentIndex(session.m_nextSegmentIndex)
    , m_pendingLiveSegmentPersists(session.m_pendingLiveSegmentPersists)
    , m_pendingLiveSegmentStore(session.m_pendingLiveSegmentStore)
    , m_lastLiveSegmentPersistAt(session.m_lastLiveSegmentPersistAt)
    , m_consecutiveVoicedEmptySegments(session.m_consecutiveVoicedEmptySegments)
    , m_partialCoalescer(session.m_partialCoalescer)
    , m_activePartialRequestID(session.m_activePartialRequestID)
    , m_preContextualLiveText(session.m_preContextualLiveText)
    , m_transcriptRevisionGlossary(*session.m_transcriptRevisionGlossary)
    , m_transcriptRevisionEnabled(session.m_transcriptRevisionEnabled)
    , m_liveWaveformHopThrottle(std::make_shared<MainHopThrottle>(m_clock))
{
}

void LongSessionLiveRecording::startElapsedTimer()
{
    invalidateElapsedTimer();
    scheduleElapsedTick();
}

void LongSessionLiveRecording::invalidateElapsedTimer()
{
    if (!m_elapsedTimer)
        return;
    m_clock.cancel(*m_elapsedTimer);
    m_elapsedTimer.reset();
}

void LongSessionLiveRecording::resetElapsedTime()
{
    invalidateElapsedTimer();
    m_recordingStartedAt.reset();
    m_elapsedAccumulatedBeforeRun = 0;
}

void LongSessionLiveRecording::stopLiveSubtitleStream()
{
    if (m_liveSubtitleStream)
        std::exchange(m_liveSubtitleStream, nullptr)->stop();
}

void LongSessionLiveRecording::scheduleElapsedTick()
{
    // The call runs on the coordinator's thread and not at all once the
    // coordinator is gone.
    m_elapsedTimer = m_clock.callAfter(kElapsedTickInterval, this, [this] {
        scheduleElapsedTick();
        // Paused or stopped: the shown time holds.
        if (!m_recordingStartedAt)
            return;
        const double run
            = std::chrono::duration<double>(m_clock.monotonicNow() - *m_recordingStartedAt).count();
        m_viewModel.setElapsedSeconds(m_elapsedAccumulatedBeforeRun + run);
    });
}

void LongSessionLiveRecording::installMemoryPressureHandlers()
{
    // The guard reports on its own thread; each report becomes a queued call
    // on the coordinator's thread, dropped when the coordinator is gone.
    for (const QMetaObject::Connection& connection : std::as_const(m_memoryPressureConnections))
        disconnect(connection);
    m_memoryPressureConnections = {
        connect(&m_memoryGuard, &SystemMemoryPressureGuard::warningReported, this,
            &LongSessionLiveRecording::handleMemoryWarning, Qt::QueuedConnection),
        connect(&m_memoryGuard, &SystemMemoryPressureGuard::criticalReported, this,
            &LongSessionLiveRecording::handleMemoryCritical, Qt::QueuedConnection),
        connect(&m_memoryGuard, &SystemMemoryPressureGuard::emergencyReported, this,
            &LongSessionLiveRecording::handleMemoryEmergency, Qt::QueuedConnection),
    };
}

void LongSessionLiveRecording::handleMemoryWarning()
{
    m_viewModel.setThroughputStatus(LongSessionL10n::memoryPressureWarningStatus());
}

void LongSessionLiveRecording::handleMemoryCritical()
{
    m_viewModel.setThroughputStatus(LongSessionL10n::memoryPressureCriticalStatus());
    m_roads.pauseInsightsForMemoryPressure();
}

void LongSessionLiveRecording::handleMemoryEmergency()
{
    // A recording microphone capture answers through its supervisor.
    if (m_captureSupervision && m_captureSupervision->isCapturing())
        return;
    const LongSessionPhase phase = m_viewModel.phase();
    if (phase != LongSessionPhase::recording && phase != LongSessionPhase::paused)
        return;
    m_viewModel.setErrorMessage(LongSessionMessage::of<&LongSessionL10n::memoryPressureEmergencyStopped>());
    QPointer<LongSessionLiveRecording> self(this);
    (void)spawnTask([self](CancellationToken) -> QCoro::Task<> {
        if (self)
            co_await self->stopLive();
    });
}

} // namespace velmora
