#pragma once

#include "VelmoraBase/core/Clock.h"
#include "VelmoraTrovik/dictation/RecordingViewModel.h"
#include "VelmoraTrovik/settings/SettingsL10n.h"

namespace velmora::test {

// The published state of a dictation and a view model over it, with no
// dictation behind them: for views and services shown without one. The test
// writes `state` as a coordinator would; the view model's texts speak the
// stored interface language, which tests set through the user defaults.
struct StandaloneViewModel {
    static RecordingSessionState::Services stateServices()
    {
        RecordingSessionState::Services services;
        services.clock = &Clock::system();
        return services;
    }

    RecordingSessionState state { stateServices() };
    RecordingViewModel viewModel { state, nullptr, &SettingsL10n::currentAppLanguage };
};

} // namespace velmora::test
