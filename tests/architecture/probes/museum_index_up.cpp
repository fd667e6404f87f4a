// Compiled as if it belonged to museum/index/: the widget kit of the reading
// views lies above the values, so this must not compile.
#include "VelmoraTrovik/museum/index/MuseumValues.h"
#include "VelmoraTrovik/museum/reading/MuseumViewKit.h"

int layerProbeMuseumIndexUp() { return 0; }
