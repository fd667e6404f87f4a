#pragma once

#include "VelmoraTrovik/workbench/kit/LongSessionCoachmarks.h"

#include <memory>

namespace velmora {

class LongSessionScreenWriter;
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
// workbench `navigation` (when given) goes to its home page and the
// long-session screen `viewModel` (when given) closes its history; then the
// first-use card shows beside the dictation panel while that tour is
// pending, else the workbench window on its home page.
void openAfterLaunch(bool launchedAtLogin, WindowRouter& router,
    std::weak_ptr<LongSessionCoachmarks> coachmarks, LongSessionScreenWriter* viewModel,
    WorkbenchNavigation* navigation);

// The user started the running application again. A workbench window that is
// shown or minimised is brought to the front as it is. Otherwise, unless a
// live session is running, `notifications` hears that the workbench goes
// home, `navigation` (when given) goes to its home page and `viewModel` (when
// given) closes its history; then the workbench window shows.
void reopen(WindowRouter& router, LongSessionScreenWriter* viewModel, WorkbenchNavigation* navigation,
    NotificationCenter& notifications);

} // namespace WorkbenchLaunch

} // namespace velmora
