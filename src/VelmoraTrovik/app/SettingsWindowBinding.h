#pragma once

#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraTrovik/app/PermissionManager.h"
#include "VelmoraTrovik/app/UpdaterBinding.h"
#include "VelmoraTrovik/settingsui/SettingsViewServices.h"
#include "VelmoraTrovik/values/LongSessionEngine.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchView.h"

class QWidget;

namespace velmora {

class AppSettings;
class Clock;
class GlobalHotKeyService;
class LaunchAtLoginController;
class LongSessionViewModel;
class NotificationCenter;
class RecordsSyncController;
class ShortRecordArchiveMaintenance;
class ShortRecordOutbox;
class QwenAsrModelManager;
class UserDefaults;
class VelmoraUpdateController;
class WhisperModelManager;
class WhisperRuntimeManager;
class WindowRouter;

// Binds the settings window to the application's services.
namespace SettingsWindowBinding {

// The settings view's services over the launch-at-login controller, the
// permission probes and the hot-key service (may be null). Services that do
// not exist yet stay unbound.
SettingsViewServices services(LaunchAtLoginController& launchAtLogin,
    PermissionManager::Operations permissions, GlobalHotKeyService* hotKeys, UserDefaults& defaults,
    NotificationCenter& notifications, Clock& clock);

// The History page shows, moves and clears `archive`. A change of interface
// language first brings the records root's language folder in line (the old
// language's folder renamed to, or merged into, the new one's), then
// reconciles the short-record outbox's current scope there.
// `archive` and `outbox` must outlive the window and the archive's queue.
void bindShortRecordArchive(
    SettingsViewServices& services, ShortRecordArchiveMaintenance& archive, ShortRecordOutbox& outbox);

// The History page's records sync card and the view's look for an existing
// library in the cloud drive over `controller`, which may go before the view.
void bindRecordsSync(SettingsViewServices& services, RecordsSyncController& controller);

// The self-updater's checks, the sidebar's dot and the installed version
// over `updates`, which must outlive the window. Without a release source
// the checks do nothing.
void bindUpdates(
    SettingsViewServices& services, VelmoraUpdateController& updates, const UpdaterBinding::Site& site);

// ---- Local model actions ----
// Binds the local model managers (any may be null), the view's Ollama
// catalog refresh and the window-modal confirmation alert.
void bindModels(SettingsViewServices& services, SettingsViewServices::Models models);

// ---- Usage guide ----
// What the guide's card works with beyond the settings and the router; any
// may be absent.
struct UsageGuideServices {
    WhisperModelManager* whisperModels = nullptr;
    QwenAsrModelManager* qwenModels = nullptr;
    WhisperRuntimeManager* whisperRuntime = nullptr;
    // Captures the paste target and shows the dictation panel before the
    // practice starts a dictation.
    std::function<void()> prepareExternalStart;
    // Takes an engine the model page made ready for long sessions (the
    // long-session coordinator's LongSessionCommands::selectReadyEngine);
    // called only while the card's settings are still there.
    std::function<void(LongSessionEngine)> longEngineReady;
};
// Shows the usage guide over the workbench's home until it was postponed or
// completed: its step and introduction keys in the settings' defaults, its
// practice on the router's guide recorder, its permissions from the
// settings view's services.
void bindUsageGuide(LongSessionWorkbenchView::Dependencies& dependencies, WindowRouter& router,
    AppSettings& settings, UsageGuideServices models);

// The workbench content the router builds: it shows a new embedded settings
// view for each of the router's settings requests, under the user's theme,
// lays the record folder manager built by `makeFolderManager` over it on
// request, and shows the page that `screen` and `navigation` call for. Its
// buttons act through `commands`; the display mode is read from the
// settings' defaults, and a mode the toggle chooses is stored there and
// re-applied to the router's window.
QWidget* makeWorkbench(WindowRouter& router, AppSettings& settings, SettingsViewServices services,
    decltype(LongSessionWorkbenchView::Dependencies::makeFolderManager) makeFolderManager,
    LanguageProvider language, const LongSessionViewModel* screen = nullptr,
    WorkbenchNavigation* navigation = nullptr, LongSessionCommands* commands = nullptr,
    const VelmoraUpdateController* updates = nullptr,
    std::function<void(LongSessionWorkbenchView::Dependencies&)> completeDependencies = {});

} // namespace SettingsWindowBinding

} // namespace velmora
