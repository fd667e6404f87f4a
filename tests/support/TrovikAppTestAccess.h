#pragma once

#include "VelmoraTrovik/app/RecordsAssembly.h"
#include "VelmoraTrovik/app/TrovikApp.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"

namespace velmora {

// What a test writes in place of the application's coordinators.
struct TrovikAppTestAccess {
    // The long-session model the roads write, writable.
    static LongSessionSessionModel& longSessionModel(TrovikApp& app)
    {
        return *app.m_longSessionStore.sessionModel;
    }

    // Whether the application has run what it does on its event loop's
    // first turn (the post-start block), as a running application always
    // has before it takes any request.
    static bool hasStarted(const TrovikApp& app) { return app.m_postStartDone; }

    // The thread the records start-up writes on: what a test posts there
    // runs before the start-up's passes.
    static SerialExecutor& recordsStartup(TrovikApp& app) { return *app.m_records.startup; }

    // The application's notice.
    static HotkeyToastPresenter* notice(TrovikApp& app) { return app.m_controls.toasts.get(); }
};

} // namespace velmora
