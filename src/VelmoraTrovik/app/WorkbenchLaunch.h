#pragma once

#include "VelmoraTrovik/workbench/kit/LongSessionCoachmarks.h"

#include <memory>

namespace velmora {

class LongSessionViewModel;
class NotificationCenter;
class WindowRouter;
class WorkbenchNavigation;

// How a launch opens the workbench, and the workbench's first-use tour bound
// to the window router. A launch shows the workbench on its home page, from
// which live long sessions start. Main thread only.
namespace WorkbenchLaunch {

// The tour's window operations over `router`, which must outlive the tour.
LongSessionCoachmarks::Services coachmarkServices(WindowRouter& router);

// The home page as the workbench shows it now.
LongSessionCoachmarks::Screen homeScreen(const WindowRouter& router);

// The end of a launch: nothing after a login launch. Otherwise the
// workbench `navigation` (when given) goes to its home page and closes its
// history list; then the
// first-use card shows beside the dictation panel while that tour is
// pending, else the workbench window on its home page.
void openAfterLaunch(bool launchedAtLogin, WindowRouter& router,
    std::weak_ptr<LongSessionCoachmarks> coachmarks, WorkbenchNavigation* navigation);

// The user started the running application again. A workbench window that is
// shown or minimised is brought to the front as it is. Otherwise, unless a
// live session is running, `notifications` hears that the workbench goes
// home and `navigation` (when given) goes to its home page and closes its
// history list; then the workbench window shows. `viewModel` (when given)
// tells whether a live session runs.
void reopen(WindowRouter& router, const LongSessionViewModel* viewModel, WorkbenchNavigation* navigation,
    NotificationCenter& notifications);

} // namespace WorkbenchLaunch

} // namespace velmora
