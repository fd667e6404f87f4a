// Compiled as if it belonged to sessions/store/: what the store may include.
#include "VelmoraTrovik/records/folders/LongSessionFolderProfileSettings.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

int layerProbeSessionsAllowed() { return 0; }
