// What runs beside a live recording for its whole length: the reset of the
// rolling insights, the handlers that trade background work for the safety
// of the recording when memory gets tight, and the shown elapsed time.

#include "VelmoraTrovik/longsession/LongSessionCoordinatorImpl.h"

#include "VelmoraBase/concurrency/SpawnTask.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/longsession/LongSessionCaptureSupervision.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/resources/SystemMemoryPressureGuard.h"
#include "VelmoraTrovik/settings/AppSettings.h"

#include <QPointer>

#include <chrono>

namespace velmora {

namespace {

constexpr Clock::Duration kElapsedTickInterval = std::chrono::seconds(1);

} // namespace

void LongSessionCoordinatorImpl::startElapsedTimer()
{
    invalidateElapsedTimer();
    scheduleElapsedTick();
}

void LongSessionCoordinatorImpl::invalidateElapsedTimer()
{
    if (!m_elapsedTimer)
        return;
    m_clock.cancel(*m_elapsedTimer);
    m_elapsedTimer.reset();
}

void LongSessionCoordinatorImpl::scheduleElapsedTick()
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

void LongSessionCoordinatorImpl::installMemoryPressureHandlers()
{
    // The guard reports on its own thread; each report becomes a queued call
    // on the coordinator's thread, dropped when the coordinator is gone.
    for (const QMetaObject::Connection& connection : std::as_const(m_memoryPressureConnections))
        disconnect(connection);
    m_memoryPressureConnections = {
        connect(&m_memoryGuard, &SystemMemoryPressureGuard::warningReported, this,
            &LongSessionCoordinatorImpl::handleMemoryWarning, Qt::QueuedConnection),
        connect(&m_memoryGuard, &SystemMemoryPressureGuard::criticalReported, this,
            &LongSessionCoordinatorImpl::handleMemoryCritical, Qt::QueuedConnection),
        connect(&m_memoryGuard, &SystemMemoryPressureGuard::emergencyReported, this,
            &LongSessionCoordinatorImpl::handleMemoryEmergency, Qt::QueuedConnection),
    };
}

void LongSessionCoordinatorImpl::handleMemoryWarning()
{
    m_viewModel.setThroughputStatus(LongSessionL10n::memoryPressureWarningStatus());
}

void LongSessionCoordinatorImpl::handleMemoryCritical()
{
    m_viewModel.setThroughputStatus(LongSessionL10n::memoryPressureCriticalStatus());
    pauseInsightsForMemoryPressure();
}

void LongSessionCoordinatorImpl::handleMemoryEmergency()
{
    // A recording microphone capture answers through its supervisor.
    if (m_captureSupervision && m_captureSupervision->isCapturing())
        return;
    const LongSessionPhase phase = m_viewModel.phase();
    if (phase != LongSessionPhase::recording && phase != LongSessionPhase::paused)
        return;
    m_viewModel.setErrorMessage(LongSessionMessage::of<&LongSessionL10n::memoryPressureEmergencyStopped>());
    QPointer<LongSessionCoordinatorImpl> self(this);
    (void)spawnTask([self](CancellationToken) -> QCoro::Task<> {
        if (self)
            co_await self->stopLive();
    });
}

} // namespace velmora
