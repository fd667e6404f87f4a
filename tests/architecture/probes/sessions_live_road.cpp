// Compiled as if it belonged to sessions/store/: the live road of longsession/
// lies above sessions in the layer map, so this must not compile.
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"

int layerProbeSessionsLiveRoad() { return 0; }
