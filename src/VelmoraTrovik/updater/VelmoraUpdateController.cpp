#include "VelmoraTrovik/updater/VelmoraUpdateController.h"

namespace velmora {

void VelmoraUpdateController::setIsRestarting(bool restarting)
{
    if (m_isRestarting == restarting)
        return;
    m_isRestarting = restarting;
    Q_EMIT isRestartingChanged(restarting);
}

} // namespace velmora
