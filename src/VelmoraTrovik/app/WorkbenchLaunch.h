#pragma once

#include "VelmoraTrovik/workbench/LongSessionCoachmarks.h"

#include <memory>

namespace velmora {

class WindowRouter;

// How a launch opens the workbench, and the workbench's first-use tour bound
// to the window router. The workbench window has no content of its own yet:
// when it opens it stands on its home page, with no records library there is
// no history to load, and no long session can be running. Main thread only.
namespace WorkbenchLaunch {

// The tour's window operations over `router`, which must outlive the tour.
LongSessionCoachmarks::Services coachmarkServices(WindowRouter& router);

// The home page as the workbench shows it now.
LongSessionCoachmarks::Screen homeScreen(const WindowRouter& router);

// The end of a launch: nothing after a login launch; otherwise shows the
// workbench and, on the next event-loop turn (as the workbench does once it is
// shown), presents the coachmarks of its home page.
void openAfterLaunch(
    bool launchedAtLogin, WindowRouter& router, std::weak_ptr<LongSessionCoachmarks> coachmarks);

} // namespace WorkbenchLaunch

} // namespace velmora
