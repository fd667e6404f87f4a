// The insights of a session that left the screen.

#include "VelmoraTrovik/longsession/LongSessionInsights.h"

#include "VelmoraTrovik/longsession/LongSessionInsightsSlice.h"

namespace velmora {

void LongSessionInsights::sessionForgotten()
{
    resetInsights();
}

} // namespace velmora
