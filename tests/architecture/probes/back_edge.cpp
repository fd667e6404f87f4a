// Compiled as if it belonged to the settings area: an audio header lies above
// settings in the layer map, so this must not compile.
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/audio/AudioPipeline.h"

int layerProbeBackEdge() { return 0; }
