// What the roads outside the insights tell them: a purpose given with a new
// or edited session, a record's stored insights shown again, the live
// insights switch, and text a continuation appended.

#include "VelmoraTrovik/longsession/LongSessionInsights.h"

#include "VelmoraTrovik/longsession/LongSessionInsightScreen.h"
#include "VelmoraTrovik/longsession/LongSessionInsightsSlice.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightState.h"
#include "VelmoraTrovik/sessions/store/LongSessionOverviewState.h"
#include "VelmoraTrovik/values/LongSessionPromptPurpose.h"

namespace velmora {

void LongSessionInsights::purposeAssigned(LongSessionPromptPurpose purpose)
{
    setInsightPromptPurpose(purpose);
    setInsightPromptPurposeSelectedByUser(true);
}

void LongSessionInsights::storedInsightsShown(
    const std::optional<LongSessionInsightState>& state, const QString& currentRaw, bool sourceStale)
{
    restoreInsightsFailClosed(state, currentRaw, sourceStale);
}

void LongSessionInsights::liveInsightsSwitched(bool enabled)
{
    setLiveInsightsEnabled(enabled);
}

void LongSessionInsights::continuationAddedText()
{
    // Insights made from the transcript before it (when there are any) no
    // longer cover all of it.
    const bool hasInsights = !m_slice.items.isEmpty()
        || !m_slice.finalItems.isEmpty() || !m_slice.summary.isEmpty()
        || m_slice.overview.has_value();
    if (hasInsights)
        setInsightSourceStale(true);
}

} // namespace velmora
