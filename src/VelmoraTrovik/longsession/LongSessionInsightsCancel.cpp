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

void LongSessionInsightsRoad::cancelInsightsByUser()
{
    // Rolling insights of a live session are not cancelled from the panel.
    if (m_sessionModel.isLiveActive() || !m_sessionModel.insightGenerationInFlight())
        return;
    m_insightsState.userCancelAsked();

    if (const std::optional<QString>& directory = m_sessionModel.activeSessionDirectory();
        directory && m_final->cancelCloudFinalInsightJob(*directory)) {
        m_insightsState.cloudFinalJobCancelledByUser();
        return;
    }
    cancelInsights();
    m_insightsState.runCancelledByUser();
}

void LongSessionInsightsRoad::cancelInsights()
{
    m_insightsState.overviewCancelled();
    m_insightRunID = QUuid::createUuid();
    m_insightFinalizationRunID.reset();
    if (m_insightTask) {
        m_insightTask->cancel();
        m_insightTask.reset();
    }
    // Cloud final-insight jobs keep running, and keep the flag up for the
    // session on screen.
    const std::optional<QString>& directory = m_sessionModel.activeSessionDirectory();
    m_insightsState.insightsCancelled(directory && m_final->hasLiveCloudFinalInsightJob(*directory));
}

} // namespace velmora
