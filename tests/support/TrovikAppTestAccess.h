#pragma once

#include "VelmoraTrovik/app/TrovikApp.h"
#include "VelmoraTrovik/longsession/LongSessionScreenWriter.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"

namespace velmora {

// What a test writes in place of the application's coordinators.
struct TrovikAppTestAccess {
    // The long-session screen state, writable.
    static LongSessionScreenWriter& longSessionScreen(TrovikApp& app)
    {
        return *app.m_longSessionStore.viewModel;
    }
};

} // namespace velmora
