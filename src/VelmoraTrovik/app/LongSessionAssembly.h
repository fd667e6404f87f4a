#pragma once

#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include <memory>

namespace velmora {

class AppSettings;
struct AppServices;
struct AssemblyLinks;
class Clock;
class HotkeyToastPresenter;
class LongSessionAnalysisRunTable;
class LongSessionArchiveHooks;
class LongSessionCoordinator;
class LongSessionEnginePickerPresenter;
class LongSessionEngineResolver;
class LongSessionPostMeetingAnalysis;
class LongSessionRecordPresentationSource;
class LongSessionSessionModel;
class LongSessionViewModel;
class RecordingSessionState;
class SystemMemoryPressureGuard;
class WorkbenchNavigation;

namespace RecordsAssembly {
struct Records;
}

// The long-session side, in two steps around the records submission and
// sync, which use its store: first its screen state and what its stores are
// built with, then the record archive, the analysis and the coordinator
// over all of them. Main thread only.
namespace LongSessionAssembly {

// Destroyed in the reverse order of the members.
struct Store {
    Store();
    ~Store();
    Store(Store&&) noexcept;
    Store& operator=(Store&&) noexcept;

    // The session model the roads write, and the screen that projects it.
    std::unique_ptr<LongSessionSessionModel> sessionModel;
    std::unique_ptr<LongSessionViewModel> viewModel;
    // Which page the workbench shows.
    std::unique_ptr<WorkbenchNavigation> navigation;
    // Separate from the short dictation's guard: the live start installs
    // its own handlers on it.
    std::unique_ptr<SystemMemoryPressureGuard> memoryGuard;
    std::unique_ptr<LongSessionEngineResolver> engines;
    std::unique_ptr<const LongSessionRecordPresentationSource> recordPresentation;
    std::unique_ptr<const LongSessionTranscriptStore::Environment> storeEnvironment;
};

// `app`, `clock` and `appSettings` outlive what this returns.
Store assembleStore(AppServices& app, Clock& clock, AppSettings& appSettings);

// Destroyed in the reverse order of the members.
struct LongSession {
    LongSession();
    ~LongSession();
    LongSession(LongSession&&) noexcept;
    LongSession& operator=(LongSession&&) noexcept;

    // The one engine picker of the process.
    std::unique_ptr<LongSessionEnginePickerPresenter> enginePicker;
    std::unique_ptr<LongSessionArchiveHooks> archive;
    // The analysis runs of the process and their artifacts, in memory.
    std::unique_ptr<LongSessionAnalysisRunTable> analysisRuns;
    // The post-meeting analysis the coordinator's final insights run.
    std::unique_ptr<LongSessionPostMeetingAnalysis> postMeetingAnalysis;
    std::unique_ptr<LongSessionCoordinator> coordinator;
};

// Over `store` and `records`; every argument outlives what this returns.
LongSession assemble(AppServices& app, Clock& clock, AppSettings& appSettings, const Store& store,
    const RecordsAssembly::Records& records, RecordingSessionState& sessionState, const AssemblyLinks& links);

// Tells the person, in the application's notice, of the configuration files
// of the records folder that openings of it recovered after an interrupted
// save (RootAccess::takeRecoveredConfiguration): whichever opening settled
// them, once the records were read. Nothing is taken while the notice is not
// there. Main thread.
void reportRecoveredConfiguration(HotkeyToastPresenter* notice, AppLanguage language);

} // namespace LongSessionAssembly

} // namespace velmora
