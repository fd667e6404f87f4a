// Compiled as if it belonged to a road of the long session: the insights'
// items have one writer, LongSessionInsights, and a road reads them through
// the model's const getters, so a road that clears the cards it reads must
// not compile (owner_write_allowed.cpp, which compiles, tells the owners
// alone).
#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightItem.h"

int ownerProbe(velmora::LongSessionSessionModel& model, velmora::LongSessionInsights& insights)
{
    insights.roundStarted();
    model.insightItems().clear();
    return model.insightGenerationInFlight() ? 1 : 0;
}
