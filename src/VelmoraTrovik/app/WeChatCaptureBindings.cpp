/*
 * Fills the chat capture's operations from one X11 desktop object and the permission manager. The
 * desktop is shared by the callbacks that capture it and lives until the last of them is gone,
 * while `permissions` is held by reference only.
 */
#include "VelmoraTrovik/app/WeChatCaptureBindings.h"

#include "VelmoraTrovik/adapters/capture/X11WeChatDesktop.h"
#include "VelmoraTrovik/app/PermissionManager.h"

#include <memory>

namespace velmora {

WeChatChatCaptureService::Operations weChatCaptureOperations(const PermissionManager& permissions)
{
    const auto desktop = std::make_shared<X11WeChatDesktop>();
    WeChatChatCaptureService::Operations operations;
    operations.windowList = [desktop] { return desktop->windowList(); };
    // A static call, so this callback keeps no hold on the desktop.
    operations.runningWeChatProcesses = [] { return X11WeChatDesktop::runningWeChatProcesses(); };
    operations.accessibilityWindows = [desktop](qint32 pid) { return desktop->accessibilityWindows(pid); };
    // X11 lets every client read every window: there is nothing to grant.
    operations.screenRecordingAccess = [desktop] { return desktop->isDisplayAvailable(); };
    operations.accessibilityTrusted = [&permissions] { return permissions.isAccessibilityBusEnabled(); };
    operations.openAccessibilitySettings = [&permissions] { permissions.openAccessibilitySettings(); };
    return operations;
}

} // namespace velmora
