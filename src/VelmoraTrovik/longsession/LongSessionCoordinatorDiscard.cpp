// The discard's asks of the roads, answered by the coordinator's session
// discard: the work stopped for a discard, the workbench reset and the end
// of a session in which nothing was recognised.

#include "VelmoraTrovik/longsession/LongSessionRoadCoordinator.h"

#include "VelmoraTrovik/longsession/LongSessionSessionDiscard.h"

namespace velmora {

QCoro::Task<> LongSessionRoadCoordinator::discardEmptyRecognizedSession(
    AppLanguage lang, bool isFile, bool cancelled)
{
    return m_discard->discardEmptyRecognizedSession(lang, isFile, cancelled);
}

void LongSessionRoadCoordinator::clearWorkbenchSessionStateAfterDiscard(
    LongSessionHistoryListOnDiscard historyList)
{
    m_discard->clearWorkbenchSessionStateAfterDiscard(historyList);
}

} // namespace velmora
