// What the roads outside the insights tell them: a purpose given with a new
// or edited session, a record's stored insights shown again, the live
// insights switch, and text a continuation appended.

#include "VelmoraTrovik/longsession/LongSessionInsights.h"

#include "VelmoraTrovik/longsession/LongSessionInsightScreen.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightState.h"
#include "VelmoraTrovik/sessions/store/LongSessionOverviewState.h"
#include "VelmoraTrovik/values/LongSessionPromptPurpose.h"

namespace velmora {

void LongSessionInsights::purposeAssigned(LongSessionPromptPurpose purpose)
{
    m_model.setInsightPromptPurpose(purpose);
    m_model.setInsightPromptPurposeSelectedByUser(true);
}

void LongSessionInsights::storedInsightsShown(
    const std::optional<LongSessionInsightState>& state, const QString& currentRaw, bool sourceStale)
{
    m_model.restoreInsightsFailClosed(state, currentRaw, sourceStale);
}

void LongSessionInsights::liveInsightsSwitched(bool enabled)
{
    m_model.setLiveInsightsEnabled(enabled);
}

void LongSessionInsights::continuationAddedText()
{
    // Insights made from the transcript before it (when there are any) no
    // longer cover all of it.
    const bool hasInsights = !m_model.insightItems().isEmpty()
        || !m_model.insights().insightFinalItems().isEmpty() || !m_model.insightSummary().isEmpty()
        || m_model.insightOverview().has_value();
    if (hasInsights)
        m_model.setInsightSourceStale(true);
}

} // namespace velmora
