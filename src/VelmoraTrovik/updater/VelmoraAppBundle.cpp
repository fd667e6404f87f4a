/*
 * Fills both version keys of the running application from compile-time macros, so neither is
 * missing here.
 */
#include "VelmoraTrovik/updater/VelmoraAppBundle.h"

#include "VelmoraTrovik/updater/VelmoraBuildVersion.h"

namespace velmora {

VelmoraAppBundle VelmoraAppBundle::running()
{
    return VelmoraAppBundle { QStringLiteral(VELMORA_SHORT_VERSION_STRING),
        QStringLiteral(VELMORA_BUNDLE_VERSION) };
}

} // namespace velmora
