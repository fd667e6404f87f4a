// Compiled as if it belonged to museum/chains/: the folders below the views
// are built without Qt's widgets, so this must not compile.
#include "VelmoraTrovik/museum/chains/MuseumThinkingChainCoordinator.h"

#include <QWidget>

int layerProbeMuseumChainsQWidget() { return 0; }
