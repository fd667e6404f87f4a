#pragma once

#include "VelmoraTrovik/dictation/TrovikRecordingCoordinator.h"

#include <memory>

namespace velmora {

class AppSettings;
struct AppServices;
struct AssemblyLinks;
class Clock;
class DeliveryCommitLedger;
class DeliveryDesktop;
class MemoryMonitor;
class RecordingSessionState;
class RecordingViewModel;
class SystemMemoryPressureGuard;

// The short-dictation core: its published state, the coordinator writing it
// and the view model over both. Main thread only.
namespace DictationAssembly {

// Destroyed in the reverse order of the members.
struct Dictation {
    Dictation();
    ~Dictation();
    Dictation(Dictation&&) noexcept;
    Dictation& operator=(Dictation&&) noexcept;

    // Written by the coordinator, published by the view model; outlives both.
    std::unique_ptr<RecordingSessionState> sessionState;
    std::unique_ptr<RecordingViewModel> viewModel;
    std::unique_ptr<MemoryMonitor> memoryMonitor;
    std::shared_ptr<SystemMemoryPressureGuard> memoryPressureGuard;
    std::unique_ptr<TrovikRecordingCoordinator> coordinator;
};

struct Options {
    // The one desktop of every delivery path.
    std::shared_ptr<DeliveryDesktop> desktop;
    // The live speech session; one over the platform's recogniser when null.
    std::shared_ptr<SessionManagerProtocol> sessionManager;
    // Empty members take the application's services.
    TrovikRecordingCoordinator::Environment coordinatorEnvironment;
};

// Over `app`, whose quit and update controllers must exist; `app`, `clock`,
// `appSettings` and `ledger` outlive what this returns.
Dictation assemble(AppServices& app, Clock& clock, AppSettings& appSettings, DeliveryCommitLedger& ledger,
    Options options, const AssemblyLinks& links);

} // namespace DictationAssembly

} // namespace velmora
