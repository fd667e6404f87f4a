#pragma once

#include "VelmoraTrovik/app/UpdaterBinding.h"

#include <memory>
#include <optional>

namespace velmora {

class Clock;
struct AppServices;
struct AssemblyLinks;
class GracefulQuitController;
class VelmoraUpdateController;

// How the process ends and is replaced: the quit controller every quit
// passes through and the self-updater over it. Main thread only.
namespace LifecycleAssembly {

// What a quit waits for, flushes and stops among the application's
// services, and the hotkey service and the records submission reached
// through `links` once they are built. `app` outlives the controller.
std::unique_ptr<GracefulQuitController> quitController(AppServices& app, Clock& clock, AssemblyLinks links);

struct Updates {
    // Where updates come from and what they replace.
    UpdaterBinding::Site site;
    std::unique_ptr<VelmoraUpdateController> controller;
};

// The update controller from `site`, the running application's when
// missing, over `app`'s quit controller, which must exist.
Updates updates(
    AppServices& app, Clock& clock, std::optional<UpdaterBinding::Site> site, AssemblyLinks links);

} // namespace LifecycleAssembly

} // namespace velmora
