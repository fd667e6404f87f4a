// The insights of a session that left the screen.

#include "VelmoraTrovik/longsession/LongSessionInsights.h"

#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"

namespace velmora {

void LongSessionInsights::sessionForgotten()
{
    m_model.resetInsights();
}

} // namespace velmora
