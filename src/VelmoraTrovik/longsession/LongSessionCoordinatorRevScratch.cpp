/*
 * Completes a stop request at once, without touching any state.
 */
#include "VelmoraTrovik/longsession/LongSessionCoordinator.h"

namespace velmora {

QCoro::Task<> LongSessionCoordinator::stopLive()
{
    co_return;
}

} // namespace velmora
