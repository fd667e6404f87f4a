// Compiled as if it belonged to museum/chains/: the chain controls are
// widgets of the reading views above the chain core, so this must not
// compile.
#include "VelmoraTrovik/museum/chains/MuseumThinkingChainCoordinator.h"
#include "VelmoraTrovik/museum/reading/MuseumChainControls.h"

int layerProbeMuseumChainsWidgets() { return 0; }
