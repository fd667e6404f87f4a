// The coordinator's commands and asks that the final insights of the insights road answer, forwarded to them.

#include "VelmoraTrovik/longsession/LongSessionRoadCoordinator.h"

#include "VelmoraTrovik/longsession/LongSessionFinalInsights.h"
#include "VelmoraTrovik/longsession/LongSessionInsightsRoad.h"

namespace velmora {

void LongSessionRoadCoordinator::runFinalInsightSummary(
    const AppSettings& settings, bool force, bool continuingPending)
{
    m_insights->finalInsights().runFinalInsightSummary(settings, force, continuingPending);
}

void LongSessionRoadCoordinator::continueFinalInsightSummary()
{
    m_insights->finalInsights().continueFinalInsightSummary();
}

void LongSessionRoadCoordinator::retryInsightOverview()
{
    m_insights->finalInsights().retryInsightOverview();
}

void LongSessionRoadCoordinator::prepareHistoricalInsightPromptSelection(const HistoryItem& item)
{
    m_insights->finalInsights().prepareHistoricalInsightPromptSelection(item);
}

} // namespace velmora
