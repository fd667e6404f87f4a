// Compiled as if it belonged to sessions/store/: the analysis stages lie above
// the store inside sessions, so this must not compile.
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingAnalysisRun.h"

int layerProbeSessionsStoreUp() { return 0; }
