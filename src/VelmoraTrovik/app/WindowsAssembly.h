#pragma once

#include "VelmoraTrovik/app/AssemblyLinks.h"
#include "VelmoraTrovik/designkit/VLWindowSurface.h"

#include <QObject>

#include <memory>

namespace velmora {

struct AppServices;
class Clock;
class DeliveryDesktop;
class IntentSheetPresenter;
class LongSessionCoachmarks;
class WindowRouter;
namespace UpdaterBinding {
struct Site;
}
namespace ShellAssembly {
struct Shell;
}
namespace DictationAssembly {
struct Dictation;
}
namespace LongSessionAssembly {
struct Store;
struct LongSession;
} // namespace LongSessionAssembly
namespace MuseumAssembly {
struct Museum;
}
namespace RecordsAssembly {
struct Records;
}

// The windows: the presenter of start-failure sheets, the router that opens
// the short-dictation panel and the workbench, and the workbench's first-use
// tour. Main thread only.
namespace WindowsAssembly {

// Windows with see-through corners need a compositing manager; this follows
// one as it starts and stops. Only windows on an X server can be watched;
// the watch is a child of `owner`.
VLCompositing watchCompositor(QObject& owner);

// The presenter of start-failure sheets, whose settings button opens the
// system settings through `app`'s permission manager.
std::unique_ptr<IntentSheetPresenter> intentSheets(AppServices& app, const VLCompositing& compositing);

// Destroyed in the reverse order of the members.
struct Windows {
    Windows();
    ~Windows();
    Windows(Windows&&) noexcept;
    Windows& operator=(Windows&&) noexcept;

    std::unique_ptr<WindowRouter> router;
    // The workbench's first-use tour, until the workbench window owns it.
    std::shared_ptr<LongSessionCoachmarks> coachmarks;
};

// What the windows are built over; every reference outlives the windows.
struct Parts {
    AppServices& app;
    Clock& clock;
    const ShellAssembly::Shell& shell;
    const DictationAssembly::Dictation& dictation;
    const LongSessionAssembly::Store& longSessionStore;
    const RecordsAssembly::Records& records;
    const LongSessionAssembly::LongSession& longSession;
    // The idea museum the workbench home opens.
    MuseumAssembly::Museum& museum;
    // Where updates come from; the settings window shows its version.
    const UpdaterBinding::Site& updateSite;
    // The one desktop of every delivery path.
    std::shared_ptr<DeliveryDesktop> desktop;
    VLCompositing compositing;
    AssemblyLinks links;
};

Windows assemble(const Parts& parts);

} // namespace WindowsAssembly

} // namespace velmora
