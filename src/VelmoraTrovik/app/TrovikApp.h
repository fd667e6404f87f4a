#pragma once

#include "VelmoraBase/core/Clock.h"
#include "VelmoraTrovik/app/ControlsAssembly.h"
#include "VelmoraTrovik/app/DictationAssembly.h"
#include "VelmoraTrovik/app/LongSessionAssembly.h"
#include "VelmoraTrovik/app/MuseumAssembly.h"
#include "VelmoraTrovik/app/RecordsAssembly.h"
#include "VelmoraTrovik/app/ShellAssembly.h"
#include "VelmoraTrovik/app/UpdaterBinding.h"
#include "VelmoraTrovik/app/WindowsAssembly.h"
#include "VelmoraTrovik/dictation/TrovikRecordingCoordinator.h"
#include "VelmoraTrovik/engines/whisper/WhisperModelIntegrity.h"
#include "VelmoraTrovik/hotkeys/HotKeyPlatform.h"
#include "VelmoraTrovik/settings/CredentialStore.h"
#include "VelmoraTrovik/values/WhisperModelTier.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QProcessEnvironment>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class AccessibilityWriter;
class AppStateQuery;
class AppSettings;
struct AppServices;
class DeliveryDesktop;
class GlobalHotKeyService;
class GracefulQuitController;
class HotkeyToastPresenter;
class IntentSheetPresenter;
class LongRecordSubmitter;
class LongSessionCoordinator;
class LongSessionViewModel;
class RecordingSessionState;
class RecordingViewModel;
class RecordsSyncController;
class ShortDictationController;
class StatusBarController;
class StructurePipeline;
class VelmoraAppDelegate;
class VelmoraUpdateController;
class WhisperModelManager;
class WindowRouter;
class WorkbenchNavigation;

// The application object: builds the long-lived services once, in a fixed
// order, connects them through closures and keeps them alive until the
// process ends. Main thread only.
class TrovikApp final : public QObject {
    Q_OBJECT

public:
    struct Options {
        QStringList arguments;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        Clock* clock = &Clock::system();
        // The live X11 / AT-SPI desktop when null.
        std::shared_ptr<DeliveryDesktop> deliveryDesktop;
        // The X11 hot-key layer when null.
        std::unique_ptr<HotKeyPlatform> hotKeyPlatform;
        // The user's keyring when null.
        std::unique_ptr<CredentialStore> credentialStore;
        // The live speech session of short dictation; one over the
        // platform's recogniser when null.
        std::shared_ptr<SessionManagerProtocol> sessionManager;
        // Handed to the short-dictation coordinator; empty members take the
        // application's services.
        TrovikRecordingCoordinator::Environment coordinatorEnvironment;
        // Where updates come from and what they replace; the running
        // application's when missing.
        std::optional<UpdaterBinding::Site> updateSite;
        // The size and digest each Whisper model file is checked against;
        // the published files when empty. Only the tests and the stand-in
        // build of the benchmark set it, for a stand-in model of their own:
        // the application's start never does.
        std::function<WhisperModelIntegrity::Identity(WhisperModelTier)> whisperModelIdentities;
    };

    explicit TrovikApp(Options options, QObject* parent = nullptr);
    ~TrovikApp() override;

    RecordingViewModel& viewModel() const { return *m_dictation.viewModel; }
    // The dictation's published state, which the coordinator writes.
    RecordingSessionState& sessionState() const { return *m_dictation.sessionState; }
    AppSettings& appSettings() const { return *m_shell.appSettings; }
    TrovikRecordingCoordinator& coordinator() const { return *m_dictation.coordinator; }
    AccessibilityWriter& accessibilityWriter() const { return *m_controls.accessibilityWriter; }
    GlobalHotKeyService& hotKeyService() const { return *m_controls.hotKeyService; }
    ShortDictationController& shortDictation() const { return *m_controls.shortDictation; }
    // The application's transient notice.
    HotkeyToastPresenter& notices() const { return *m_controls.toasts; }
    WindowRouter& windowRouter() const { return *m_windows.router; }
    LongSessionCoordinator& longSessionCoordinator() const { return *m_longSession.coordinator; }
    // The long-session screen state as views read it; the coordinator writes it.
    const LongSessionViewModel& longSessionViewModel() const;
    // Which page the workbench shows.
    WorkbenchNavigation& workbenchNavigation() const { return *m_longSessionStore.navigation; }
    LongRecordSubmitter& longRecordSubmitter() const { return *m_records.submitter; }
    // The process's records sync (the shared one).
    RecordsSyncController& recordsSync() const { return *m_records.sync; }
    // The records folder a short dictation started now belongs to: the one
    // the workbench shows in front of the user, if any.
    std::optional<QString> activeRecordFolder() const;
    StatusBarController& statusBar() const { return *m_controls.statusBar; }
    VelmoraAppDelegate& appDelegate() const { return *m_shell.appDelegate; }
    // The process's long-lived services, built first and destroyed last.
    AppServices& services() const { return *m_services; }
    VelmoraUpdateController& updates() const;
    GracefulQuitController& quitController() const;
    // The presenter of start-failure sheets.
    IntentSheetPresenter& intentSheets() const;

    // The name of the notification posted before the workbench goes home.
    static QString willNavigateWorkbenchToHomeNotification();

    // What a desktop test waits for: the launch, the tray, the shortcut, the
    // dictation, the workbench's page, the long session and its record, the
    // tour, the usage guide, the museum page and the records sync.
    QJsonObject stateSnapshot() const;

    // Runs once, shortly after construction, on the main thread.
    void runPostStartBlock();

    // A pipeline for one model call, over the application's local lane and
    // the local model server of the running system.
    static std::shared_ptr<StructurePipeline> makeStructurePipeline(const AppServices& services);

    // Whether the short-dictation model the settings select is installed,
    // asked of the Whisper model folder `whisperModels` manages and the Qwen
    // model folders.
    static LocalASRSelectionHeal::Report healShortDictationSelection(
        const AppSettings& settings, const WhisperModelManager& whisperModels);

    // The platform's own speech recogniser does not exist here.
    static QCoro::Task<bool> requestSpeechPermissionIfNeeded();
    static QCoro::Task<bool> requestMicrophonePermissionIfNeeded();

private:
    // Tests stand in for the coordinator's writes through it.
    friend struct TrovikAppTestAccess;

    void startPermissionAndHotKeyTask();
    void scheduleRecordsStartup();
    void bindDelegateCallbacks();
    // What the assemblies reach of the records built after theirs.
    AssemblyLinks makeLinks();

    Options m_options;
    // Built before and destroyed after everything that uses a service.
    std::unique_ptr<AppServices> m_services;
    // Goes right before the services, after everything built over them:
    // kept tasks that teardown left running (engines a coordinator left
    // stopping note their end through the services' files), and work on the
    // shared pool that outlasts its wait, keep the services to the process's
    // end rather than have them go under them.
    struct KeptTasksCheck {
        std::unique_ptr<AppServices>& services;
        ~KeptTasksCheck();
    };
    KeptTasksCheck m_keptTasksCheck { m_services };
    // What each area's assembly built, in start-up order. Each record goes
    // in the reverse order of its members, the records in the reverse order
    // of this list, after the destructor has ended what must end first.
    ShellAssembly::Shell m_shell;
    DictationAssembly::Dictation m_dictation;
    // The long-session side: its screen state, its own memory-pressure
    // guard, the engine lookup and what its stores are built with; the
    // records submission and sync over them; then the coordinator over all
    // of them.
    LongSessionAssembly::Store m_longSessionStore;
    RecordsAssembly::Records m_records;
    LongSessionAssembly::LongSession m_longSession;
    MuseumAssembly::Museum m_museum;
    WindowsAssembly::Windows m_windows;
    ControlsAssembly::Controls m_controls;
    // Where updates come from; the settings window shows its version.
    UpdaterBinding::Site m_updateSite;
    bool m_postStartDone = false;
    // Only when a desktop test asks for it.
    std::unique_ptr<AppStateQuery> m_stateQuery;
};

} // namespace velmora
