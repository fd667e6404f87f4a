#pragma once

#include "VelmoraTrovik/workbench/LongSessionWorkbenchView.h"

#include <memory>

namespace velmora {

class AppServices;
class Clock;
class LongSessionCoachmarks;
class LongSessionCoordinator;
class VLSystemAppearance;
class WindowRouter;
struct LongSessionStoreEnvironment;

// What the workbench's home page is given in the application: the long
// session's coordinator, screen state and page, the tour, the records
// root's record folders, the engine check of the model managers, the
// sound server's monitor question and the router's settings. Main thread
// only.
namespace WorkbenchHomeBinding {

struct Sources {
    AppServices* services = nullptr;
    AppSettings* settings = nullptr;
    LongSessionCoordinator* coordinator = nullptr;
    const LongSessionViewModel* screen = nullptr;
    WorkbenchNavigation* navigation = nullptr;
    const LongSessionStoreEnvironment* store = nullptr;
    VLSystemAppearance* systemAppearance = nullptr;
    Clock* clock = nullptr;
    WindowRouter* router = nullptr;
    // Filled once the tour is built, which comes after the router.
    std::shared_ptr<std::weak_ptr<LongSessionCoachmarks>> coachmarks;
    // Builds the idea museum's page; none: the home has no museum.
    std::function<QWidget*(std::function<bool()> isLiveCaptureActive, std::function<void()> onClose,
        std::function<void(const QUrl& sessionDirectory)> onOpenRecord)>
        makeMuseum;
};

// Builds the home page of the workbench in `root` (the content the router
// shows), when it holds a workbench view.
void install(QWidget* root, const Sources& sources);

} // namespace WorkbenchHomeBinding

} // namespace velmora
