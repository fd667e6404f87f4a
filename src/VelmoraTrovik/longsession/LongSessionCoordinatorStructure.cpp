// The coordinator's commands that the clean-up road answers, forwarded to it.

#include "VelmoraTrovik/longsession/LongSessionRoadCoordinator.h"

#include "VelmoraTrovik/longsession/LongSessionStructureRoad.h"

namespace velmora {

void LongSessionRoadCoordinator::cancelStructure()
{
    m_structure->cancel();
}

void LongSessionRoadCoordinator::startStructure(
    AppSettings& settings, bool isAutomatic, std::optional<StructureMode> modeOverride)
{
    m_structure->start(settings, isAutomatic, std::move(modeOverride));
}

} // namespace velmora
