// Compiled as if it belonged to workbench/kit/: the view's frame at the top
// level of workbench/ lies above every sub-folder, so this must not compile.
#include "VelmoraTrovik/workbench/LongSessionWorkbenchView.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchState.h"

int layerProbeWorkbenchKitFrame()
{
    return 0;
}
