// A clean subtitle line, by the live road.

#include "VelmoraTrovik/longsession/LongSessionLiveRecording.h"
#include "VelmoraTrovik/longsession/LongSessionRoadCoordinator.h"

namespace velmora {

void LongSessionRoadCoordinator::resetLiveSubtitles()
{
    m_live->resetLiveSubtitles();
}

} // namespace velmora
