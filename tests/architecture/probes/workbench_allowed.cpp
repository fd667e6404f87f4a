// Compiled as if it belonged to workbench/history/: its environment, the
// live-transcribing chip of workbench/document/ and the view state of
// workbench/kit/ below it.
#include "VelmoraTrovik/workbench/document/LongSessionLiveTranscribingChip.h"
#include "VelmoraTrovik/workbench/history/LongSessionHistoryEnvironment.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchState.h"

int layerProbeWorkbenchAllowed()
{
    return 0;
}
