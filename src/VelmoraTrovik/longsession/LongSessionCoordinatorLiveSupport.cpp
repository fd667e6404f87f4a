// What runs beside a live recording for its whole length: the reset of the
// rolling insights, the handlers that trade background work for the safety
// of the recording when memory gets tight, and the shown elapsed time.

#include "VelmoraTrovik/longsession/LongSessionCoordinator.h"

#include "VelmoraBase/concurrency/SpawnTask.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/longsession/LongSessionCaptureSupervision.h"
#include "VelmoraTrovik/resources/SystemMemoryPressureGuard.h"
#include "VelmoraTrovik/settings/AppSettings.h"

#include <QPointer>

#include <chrono>

namespace velmora {

namespace {

constexpr Clock::Duration kElapsedTickInterval = std::chrono::seconds(1);

} // namespace

void LongSessionCoordinator::prepareLiveInsights(bool enabled)
{
    if (m_viewModel.isManualNote()) {
        m_viewModel.setInsightPromptPurpose(LongSessionPromptPurpose::personal);
        m_viewModel.setInsightPromptPurposeSelectedByUser(true);
    }
    if (m_insightTask) {
        m_insightTask->cancel();
        m_insightTask.reset();
    }
    m_insightRunID = QUuid::createUuid();
    m_insightDigestedCharCount = 0;
    m_cloudRollingProgress.reset();
    m_viewModel.setCloudRollingProgress(std::nullopt);
    m_insightLastWindowStartChar.reset();
    // No attempt yet: the first window may run at once.
    m_insightLastAttemptAt.reset();
    m_insightFailedCount = 0;
    m_insightRejectedWindowEnd.reset();
    m_insightHasUnprocessedWindows = false;
    m_viewModel.setLiveInsightsEnabled(enabled);
    m_viewModel.setInsightPhase(enabled && m_viewModel.insightPromptPurpose()
            ? LongSessionInsightPhase::running
            : LongSessionInsightPhase::idle);
    m_viewModel.setInsightError(std::nullopt);
    m_viewModel.setInsightFallbackNotice(std::nullopt);
    m_viewModel.setInsightGenerationInFlight(false);
    m_viewModel.bumpInsightDisplayVersion();
}

void LongSessionCoordinator::pauseInsightsForMemoryPressure()
{
    if (m_viewModel.insightPhase() != LongSessionInsightPhase::running)
        return;
    m_viewModel.setInsightPhase(LongSessionInsightPhase::paused);
    persistInsights();
}

void LongSessionCoordinator::startElapsedTimer()
{
    invalidateElapsedTimer();
    scheduleElapsedTick();
}

void LongSessionCoordinator::invalidateElapsedTimer()
{
    if (!m_elapsedTimer)
        return;
    m_clock.cancel(*m_elapsedTimer);
    m_elapsedTimer.reset();
}

void LongSessionCoordinator::scheduleElapsedTick()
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

void LongSessionCoordinator::installMemoryPressureHandlers()
{
    // The guard reports on its own thread; each report becomes a queued call
    // on the coordinator's thread, dropped when the coordinator is gone.
    for (const QMetaObject::Connection& connection : std::as_const(m_memoryPressureConnections))
        disconnect(connection);
    m_memoryPressureConnections = {
        connect(&m_memoryGuard, &SystemMemoryPressureGuard::warningReported, this,
            &LongSessionCoordinator::handleMemoryWarning, Qt::QueuedConnection),
        connect(&m_memoryGuard, &SystemMemoryPressureGuard::criticalReported, this,
            &LongSessionCoordinator::handleMemoryCritical, Qt::QueuedConnection),
        connect(&m_memoryGuard, &SystemMemoryPressureGuard::emergencyReported, this,
            &LongSessionCoordinator::handleMemoryEmergency, Qt::QueuedConnection),
    };
}

void LongSessionCoordinator::handleMemoryWarning()
{
    m_viewModel.setThroughputStatus(LongSessionL10n::memoryPressureWarningStatus());
}

void LongSessionCoordinator::handleMemoryCritical()
{
    m_viewModel.setThroughputStatus(LongSessionL10n::memoryPressureCriticalStatus());
    pauseInsightsForMemoryPressure();
}

void LongSessionCoordinator::handleMemoryEmergency()
{
    // A recording microphone capture answers through its supervisor.
    if (m_captureSupervision && m_captureSupervision->isCapturing())
        return;
    const LongSessionPhase phase = m_viewModel.phase();
    if (phase != LongSessionPhase::recording && phase != LongSessionPhase::paused)
        return;
    m_viewModel.setErrorMessage(LongSessionL10n::memoryPressureEmergencyStopped(m_settings.appLanguage()));
    QPointer<LongSessionCoordinator> self(this);
    (void)spawnTask([self](CancellationToken) -> QCoro::Task<> {
        if (self)
            co_await self->stopLive();
    });
}

} // namespace velmora
