// Compiled as if it belonged to the settings area: what settings may include.
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/values/PostDictationAction.h"

int layerProbeAllowed() { return 0; }
