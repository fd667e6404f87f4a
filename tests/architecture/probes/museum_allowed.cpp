// Compiled as if it belonged to museum/index/: its values and the term forms
// of museum/text/ below it.
#include "VelmoraTrovik/museum/index/MuseumValues.h"
#include "VelmoraTrovik/museum/text/MuseumTextForms.h"

int layerProbeMuseumAllowed() { return 0; }
