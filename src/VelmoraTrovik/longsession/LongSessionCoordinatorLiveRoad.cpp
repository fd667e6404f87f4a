/*
 * Answers a request for the final insight summary with one info line in the session log; both
 * flags are ignored.
 */
#include "VelmoraTrovik/longsession/LongSessionCoordinator.h"

#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"

namespace velmora {

void LongSessionCoordinator::runFinalInsightSummary(bool, bool)
{
    TROVLOG_INFO(Trovlog::session(), "LongSession: final insight summary not available");
}


} // namespace velmora
