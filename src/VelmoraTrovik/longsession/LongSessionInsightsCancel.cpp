// The user's cancel of insight work on the open session, and whether a
// session's cloud final-insight job still runs.

#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/longsession/LongSessionInsightsRoad.h"

#include "VelmoraTrovik/longsession/LongSessionFinalInsights.h"
#include "VelmoraTrovik/sessions/insights/LongSessionInsightPhase.h"
#include "VelmoraTrovik/sessions/store/LongSessionOverviewState.h"

#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"

#include <QDir>

namespace velmora {

namespace {

// The same words in every interface language.
const QString kUserCancelNotice = QStringLiteral("已取消，已生成的内容保留在页面，可重试补齐。");

} // namespace

void LongSessionInsightsRoad::cancelInsightsByUser()
{
    // Rolling insights of a live session are not cancelled from the panel.
    if (m_sessionModel.isLiveActive() || !m_sessionModel.insightGenerationInFlight())
        return;
    m_insightsState.setInsightStageStatusText(std::nullopt);
    m_insightsState.dropStreamingPlaceholders();

    if (const std::optional<QString>& directory = m_sessionModel.activeSessionDirectory();
        directory && m_final->cancelCloudFinalInsightJob(*directory)) {
        m_insightsState.setInsightGenerationInFlight(false);
        m_insightsState.bumpInsightDisplayVersion();
        m_insightsState.setInsightPhase(LongSessionInsightPhase::completed);
        m_insightsState.setInsightFallbackNotice(kUserCancelNotice);
        return;
    }
    cancelInsights();
    m_insightsState.setInsightPhase(LongSessionInsightPhase::completed);
    m_insightsState.setInsightFallbackNotice(kUserCancelNotice);
}

void LongSessionInsightsRoad::cancelInsights()
{
    if (auto overview = m_sessionModel.insightOverview();
        overview && overview->status == LongSessionOverviewState::Status::generating) {
        overview->status = LongSessionOverviewState::Status::failed;
        m_insightsState.setInsightOverview(std::move(overview));
    }
    m_insightRunID = QUuid::createUuid();
    m_insightFinalizationRunID.reset();
    if (m_insightTask) {
        m_insightTask->cancel();
        m_insightTask.reset();
    }
    // Cloud final-insight jobs keep running, and keep the flag up for the
    // session on screen.
    const std::optional<QString>& directory = m_sessionModel.activeSessionDirectory();
    m_insightsState.setInsightGenerationInFlight(directory && m_final->hasLiveCloudFinalInsightJob(*directory));
    m_insightsState.bumpInsightDisplayVersion();
}

} // namespace velmora
