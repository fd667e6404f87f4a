#pragma once

#include "VelmoraTrovik/capture/wechat/WeChatChatCaptureService.h"

namespace velmora {

class PermissionManager;

// The WeChat chat capture's operations on this desktop: the window list,
// the client's processes and their accessibility titles from the X11 desktop
// (adapters/capture), reading windows allowed whenever an X11 display
// answers, and accessibility as `permissions` reads it and opens its page.
// `permissions` must outlive the operations. Nothing at start-up builds the
// capture; whoever does gives the service AppServices::interfaceLanguage.
WeChatChatCaptureService::Operations weChatCaptureOperations(const PermissionManager& permissions);

} // namespace velmora
