// The coordinator's commands that the folder insight batch of the insights road answers, forwarded to it.

#include "VelmoraTrovik/longsession/LongSessionRoadCoordinator.h"

#include "VelmoraTrovik/longsession/LongSessionFolderInsightBatch.h"
#include "VelmoraTrovik/longsession/LongSessionFolderInsightBatchScope.h"
#include "VelmoraTrovik/longsession/LongSessionInsightsRoad.h"

namespace velmora {

LongSessionCommands::FolderInsightBatchScope LongSessionRoadCoordinator::folderInsightBatchScope(
    const std::optional<QString>& folder) const
{
    return m_insights->folderBatch().scope(folder);
}

void LongSessionRoadCoordinator::startFolderInsightBatch(
    const std::optional<QString>& folder, bool includeNotes)
{
    m_insights->folderBatch().start(folder, includeNotes);
}

void LongSessionRoadCoordinator::stopFolderInsightBatch()
{
    m_insights->folderBatch().stop();
}

} // namespace velmora
