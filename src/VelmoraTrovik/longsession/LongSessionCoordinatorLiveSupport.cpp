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

void LongSessionCoordinatorImpl::prepareLiveInsights(bool enabled)
{
    const LongSessionViewModel::ChangeBatch screenChange(m_viewModel);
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

void LongSessionCoordinatorImpl::pauseInsightsForMemoryPressure()
{
    if (m_viewModel.insightPhase() != LongSessionInsightPhase::running)
        return;
    m_viewModel.setInsightPhase(LongSessionInsightPhase::paused);
    persistInsights();
}

} // namespace velmora
