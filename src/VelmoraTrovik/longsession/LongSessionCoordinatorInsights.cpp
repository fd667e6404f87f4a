// The coordinator's commands and asks that the insights road answers, forwarded to it.

#include "VelmoraTrovik/longsession/LongSessionRoadCoordinator.h"

#include "VelmoraTrovik/longsession/LongSessionInsightsRoad.h"
#include "VelmoraTrovik/longsession/LongSessionStructureRoad.h"

namespace velmora {

// Calls pass straight to the insights road, and only the pending-work query also consults the
// structure road, so both roads must exist before these methods run.
std::optional<LongSessionPromptPurpose> LongSessionRoadCoordinator::effectiveInsightPromptPurpose() const
{
    return m_insights->effectiveInsightPromptPurpose();
}

void LongSessionRoadCoordinator::selectInsightPromptPurpose(
    LongSessionPromptPurpose purpose, const AppSettings& settings)
{
    m_insights->selectInsightPromptPurpose(purpose, settings);
}

void LongSessionRoadCoordinator::cancelInsightsByUser()
{
    m_insights->cancelInsightsByUser();
}

bool LongSessionRoadCoordinator::hasPendingBackgroundAnalysisWork() const
{
    // Either road alone keeps this true: with no insight work pending but structure still running,
    // the result is true. The structure road is asked only when the insights road reports nothing
    // pending.
    return m_insights->hasPendingWork() || m_structure->isRunning();
}

} // namespace velmora
