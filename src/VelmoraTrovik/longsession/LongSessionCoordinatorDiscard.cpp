// The discard's asks of the roads, answered by the coordinator's session
// discard: the workbench reset.

#include "VelmoraTrovik/longsession/LongSessionRoadCoordinator.h"

#include "VelmoraTrovik/longsession/LongSessionSessionDiscard.h"

namespace velmora {

void LongSessionRoadCoordinator::clearWorkbenchSessionStateAfterDiscard(
    LongSessionHistoryListOnDiscard historyList)
{
    m_discard->clearWorkbenchSessionStateAfterDiscard(historyList);
}

} // namespace velmora
