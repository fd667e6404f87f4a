/*
 * Connects the permission questions to the system services. The audio and X11 probes are built
 * inside their closures at each call and dropped on return, so none is kept between questions.
 * `clock` is held by reference and must outlive the operations.
 */
#include "VelmoraTrovik/app/PermissionManager.h"

#include "VelmoraPlatform/audio/PulseAudioServer.h"
#include "VelmoraPlatform/delivery/AtspiAccessibility.h"
#include "VelmoraPlatform/hotkeys/X11InputState.h"

namespace velmora {

PermissionManager::Operations PermissionManager::systemOperations(Clock& clock)
{
    Operations operations;
    operations.audioServerReachable = [&clock] {
        PulseAudioServer server(clock);
        return server.connect() == 0;
    };
    operations.accessibilityBusEnabled = [] { return AtspiAccessibility::isEnabled(); };
    operations.inputMonitoringAvailable = [] {
        const X11InputState input;
        // XInput2 is asked about only once connected; without an X server the answer is false.
        return input.isConnected() && input.hasXInput2();
    };
    operations.openURL = &PermissionManager::openWithDesktop;
    operations.canOpenURL = &PermissionManager::desktopCanOpen;
    return operations;
}

} // namespace velmora
