// The user's cancel of insight work on the open session, and whether a
// session's cloud final-insight job still runs.

#include "VelmoraTrovik/longsession/LongSessionInsightsRoad.h"

#include "VelmoraTrovik/longsession/LongSessionFinalInsights.h"
#include "VelmoraTrovik/sessions/insights/LongSessionInsightPhase.h"
#include "VelmoraTrovik/sessions/store/LongSessionOverviewState.h"

#include "VelmoraTrovik/longsession/LongSessionScreenWriter.h"

#include <QDir>

namespace velmora {

namespace {

// The same words in every interface language.
const QString kUserCancelNotice = QStringLiteral("已取消，已生成的内容保留在页面，可重试补齐。");

} // namespace

void LongSessionInsightsRoad::cancelInsightsByUser()
{
    // Rolling insights of a live session are not cancelled from the panel.
    if (m_viewModel.isLiveActive() || !m_viewModel.insightGenerationInFlight())
        return;
    m_viewModel.setInsightStageStatusText(std::nullopt);
    m_viewModel.dropStreamingPlaceholders();

    if (const std::optional<QString>& directory = m_viewModel.activeSessionDirectory();
        directory && m_final->cancelCloudFinalInsightJob(*directory)) {
        m_viewModel.setInsightGenerationInFlight(false);
        m_viewModel.bumpInsightDisplayVersion();
        m_viewModel.setInsightPhase(LongSessionInsightPhase::completed);
        m_viewModel.setInsightFallbackNotice(kUserCancelNotice);
        return;
    }
    cancelInsights();
    m_viewModel.setInsightPhase(LongSessionInsightPhase::completed);
    m_viewModel.setInsightFallbackNotice(kUserCancelNotice);
}

void LongSessionInsightsRoad::cancelInsights()
{
    if (auto overview = m_viewModel.insightOverview();
        overview && overview->status == LongSessionOverviewState::Status::generating) {
        overview->status = LongSessionOverviewState::Status::failed;
        m_viewModel.setInsightOverview(std::move(overview));
    }
    m_insightRunID = QUuid::createUuid();
    m_insightFinalizationRunID.reset();
    if (m_insightTask) {
        m_insightTask->cancel();
        m_insightTask.reset();
    }
    // Cloud final-insight jobs keep running, and keep the flag up for the
    // session on screen.
    const std::optional<QString>& directory = m_viewModel.activeSessionDirectory();
    m_viewModel.setInsightGenerationInFlight(directory && m_final->hasLiveCloudFinalInsightJob(*directory));
    m_viewModel.bumpInsightDisplayVersion();
}

} // namespace velmora
