#pragma once

#include "VelmoraTrovik/app/AssemblyLinks.h"
#include "VelmoraTrovik/designkit/VLWindowSurface.h"

#include <memory>

namespace velmora {

class AccessibilityWriter;
struct AppServices;
class Clock;
class DeliveryDesktop;
class GlobalHotKeyService;
class HotKeyPlatform;
class HotkeyToastPresenter;
class ShortDictationController;
class StatusBarController;
namespace ShellAssembly {
struct Shell;
}
namespace DictationAssembly {
struct Dictation;
}
namespace LongSessionAssembly {
struct LongSession;
}
namespace WindowsAssembly {
struct Windows;
}

// What the user drives short dictation with: delivery into the focused
// application, the application's notice, the recording shortcut and the
// status item. Main thread only.
namespace ControlsAssembly {

// Destroyed in the reverse order of the members.
struct Controls {
    Controls();
    ~Controls();
    Controls(Controls&&) noexcept;
    Controls& operator=(Controls&&) noexcept;

    std::unique_ptr<AccessibilityWriter> accessibilityWriter;
    std::unique_ptr<HotKeyPlatform> hotKeyPlatform;
    // The application's transient notice.
    std::unique_ptr<HotkeyToastPresenter> toasts;
    std::unique_ptr<ShortDictationController> shortDictation;
    std::unique_ptr<GlobalHotKeyService> hotKeyService;
    std::unique_ptr<StatusBarController> statusBar;
};

// What the controls are built over; every reference outlives the controls.
struct Parts {
    AppServices& app;
    Clock& clock;
    const ShellAssembly::Shell& shell;
    const DictationAssembly::Dictation& dictation;
    const LongSessionAssembly::LongSession& longSession;
    const WindowsAssembly::Windows& windows;
    // The one desktop of every delivery path.
    std::shared_ptr<DeliveryDesktop> desktop;
    // The X11 hot-key layer when null.
    std::unique_ptr<HotKeyPlatform> hotKeyPlatform;
    VLCompositing compositing;
    AssemblyLinks links;
};

Controls assemble(Parts parts);

} // namespace ControlsAssembly

} // namespace velmora
