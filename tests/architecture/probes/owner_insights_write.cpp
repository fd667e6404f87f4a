// Compiled as if it belonged to a road of the long session: the insights'
// items have one writer, LongSessionInsights, so a road that writes one past
// it must not compile (owner_write_allowed.cpp, which compiles, tells the
// owners alone).
#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/sessions/insights/LongSessionInsightPhase.h"

int ownerProbe(velmora::LongSessionSessionModel& model, velmora::LongSessionInsights& insights)
{
    insights.roundStarted();
    model.setInsightPhase(velmora::LongSessionInsightPhase::completed);
    return model.insightGenerationInFlight() ? 1 : 0;
}
