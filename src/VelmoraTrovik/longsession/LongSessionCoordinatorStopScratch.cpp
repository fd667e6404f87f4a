// Placeholder until the live subtitles' reset lands with its own change.

#include "VelmoraTrovik/longsession/LongSessionCoordinator.h"

namespace velmora {

void LongSessionCoordinator::resetLiveSubtitles() { }

} // namespace velmora
