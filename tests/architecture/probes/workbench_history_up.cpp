// Compiled as if it belonged to workbench/history/: the home page lies above
// the history page it shows lists of, so this must not compile.
#include "VelmoraTrovik/workbench/history/LongSessionHistoryEnvironment.h"
#include "VelmoraTrovik/workbench/home/LongSessionHomeActions.h"

int layerProbeWorkbenchHistoryUp()
{
    return 0;
}
