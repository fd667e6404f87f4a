#pragma once

#include "VelmoraTrovik/workbench/LongSessionWorkbenchView.h"

namespace velmora {

class VelmoraUpdateController;
class WindowRouter;

// Gives the workbench view the open record's road: the session's folder and
// coordinator, the records submission and the folder operations it
// publishes through, the records sync, the notifications and the clock, the
// window-modal alerts and the router's display mode. Everything passed
// outlives the window.
namespace WorkbenchRecordBinding {

struct Services {
    // Read for the long-session folder; the view has the screen already.
    const LongSessionViewModel* screen = nullptr;
    LongSessionCommands* commands = nullptr;
    LongRecordSubmitter* submitter = nullptr;
    const LongSessionRecordArchive::FolderOperationEnvironment* records = nullptr;
    RecordsSyncController* recordsSync = nullptr;
    NotificationCenter* notifications = nullptr;
    Clock* clock = nullptr;
    // The background update check, throttled by the controller.
    VelmoraUpdateController* updates = nullptr;
};

void bind(
    LongSessionWorkbenchView::Dependencies& dependencies, const Services& services, WindowRouter& router);

} // namespace WorkbenchRecordBinding

} // namespace velmora
