#include "VelmoraTrovik/app/GracefulQuitController.h"

namespace velmora {

GracefulQuitController& GracefulQuitController::shared()
{
    static GracefulQuitController* instance = new GracefulQuitController;
    return *instance;
}

} // namespace velmora
