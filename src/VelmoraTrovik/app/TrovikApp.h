#pragma once

#include "VelmoraBase/core/Clock.h"
#include "VelmoraTrovik/app/UpdaterBinding.h"
#include "VelmoraTrovik/dictation/TrovikRecordingCoordinator.h"
#include "VelmoraTrovik/engines/whisper/WhisperModelIntegrity.h"
#include "VelmoraTrovik/hotkeys/HotKeyPlatform.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/records/bridge/RecordsRootTransition.h"
#include "VelmoraTrovik/settings/CredentialStore.h"
#include "VelmoraTrovik/values/WhisperModelTier.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QProcessEnvironment>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class AccessibilityWriter;
class AppSettings;
struct AppServices;
class CloudApiKeyStore;
class DeliveryCommitLedger;
class DeliveryDesktop;
class GlobalHotKeyService;
class GracefulQuitController;
class HotkeyToastPresenter;
class IntentSheetPresenter;
class LongSessionArchiveHooks;
class LongSessionCoachmarks;
class LongSessionCoordinator;
class LongSessionAnalysisRunTable;
class LongSessionPostMeetingAnalysis;
class LongSessionEngineResolver;
class LongSessionEnginePickerPresenter;
class LongSessionRecordPresentationSource;
class LongSessionViewModel;
class LongRecordSubmitter;
class RecordsSyncController;
class SerialExecutor;
namespace LongSessionRecordArchive {
struct FolderOperationEnvironment;
}
class MemoryMonitor;
class OllamaModelCatalog;
class RecordingSessionState;
class RecordingViewModel;
class ShortDictationController;
class StatusBarController;
class StructurePipeline;
class SystemMemoryPressureGuard;
class VLSystemAppearance;
class VelmoraAppDelegate;
class WhisperModelManager;
class WindowRouter;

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

    RecordingViewModel& viewModel() const { return *m_viewModel; }
    // The dictation's published state, which the coordinator writes.
    RecordingSessionState& sessionState() const { return *m_sessionState; }
    AppSettings& appSettings() const { return *m_appSettings; }
    TrovikRecordingCoordinator& coordinator() const { return *m_coordinator; }
    AccessibilityWriter& accessibilityWriter() const { return *m_accessibilityWriter; }
    GlobalHotKeyService& hotKeyService() const { return *m_hotKeyService; }
    ShortDictationController& shortDictation() const { return *m_shortDictation; }
    // The application's transient notice.
    HotkeyToastPresenter& notices() const { return *m_toasts; }
    WindowRouter& windowRouter() const { return *m_windowRouter; }
    LongSessionCoordinator& longSessionCoordinator() const { return *m_longSessionCoordinator; }
    LongSessionViewModel& longSessionViewModel() const { return *m_longSessionViewModel; }
    LongRecordSubmitter& longRecordSubmitter() const { return *m_longRecordSubmitter; }
    // The process's records sync (the shared one).
    RecordsSyncController& recordsSync() const { return *m_recordsSync; }
    // The records folder a short dictation started now belongs to: the one
    // the workbench shows in front of the user, if any.
    std::optional<QString> activeRecordFolder() const;
    StatusBarController& statusBar() const { return *m_statusBar; }
    VelmoraAppDelegate& appDelegate() const { return *m_appDelegate; }
    // The process's long-lived services, built first and destroyed last.
    AppServices& services() const { return *m_services; }
    VelmoraUpdateController& updates() const;
    GracefulQuitController& quitController() const;
    // The presenter of start-failure sheets.
    IntentSheetPresenter& intentSheets() const;

    // The name of the notification posted before the workbench goes home.
    static QString willNavigateWorkbenchToHomeNotification();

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
    void startPermissionAndHotKeyTask();
    void scheduleRecordsStartup();
    void buildLongSession(std::function<void(const QString&, double)> presentToast);

    void buildUpdates();
    void bindDelegateCallbacks();
    QWidget* makeMainPanel();

    Options m_options;
    // Built before and destroyed after everything that uses a service.
    std::unique_ptr<AppServices> m_services;
    // The application's appearance; outlives the windows that follow it.
    std::unique_ptr<VLSystemAppearance> m_systemAppearance;
    std::unique_ptr<VelmoraAppDelegate> m_appDelegate;
    std::unique_ptr<CredentialStore> m_credentialStore;
    std::unique_ptr<CloudApiKeyStore> m_apiKeys;
    // Outlives every delivery path that commits through it.
    std::unique_ptr<DeliveryCommitLedger> m_commitLedger;
    std::unique_ptr<AppSettings> m_appSettings;
    // The settings window's own Ollama model list, pulls and removals.
    std::unique_ptr<OllamaModelCatalog> m_settingsOllamaCatalog;
    // Written by the coordinator, published by the view model; outlives both.
    std::unique_ptr<RecordingSessionState> m_sessionState;
    std::unique_ptr<RecordingViewModel> m_viewModel;
    std::unique_ptr<MemoryMonitor> m_memoryMonitor;
    std::shared_ptr<SystemMemoryPressureGuard> m_memoryPressureGuard;
    std::unique_ptr<TrovikRecordingCoordinator> m_coordinator;
    // The long-session side: its screen state, its own memory-pressure
    // guard, the engine lookup, what its stores are built with, then the
    // coordinator over all of them.
    std::unique_ptr<LongSessionViewModel> m_longSessionViewModel;
    std::unique_ptr<SystemMemoryPressureGuard> m_longSessionMemoryGuard;
    std::unique_ptr<LongSessionEngineResolver> m_longSessionEngines;
    std::unique_ptr<const LongSessionRecordPresentationSource> m_recordPresentation;
    std::unique_ptr<const LongSessionTranscriptStore::Environment> m_longSessionStoreEnvironment;
    // The records submission: the record folder operations it publishes
    // through, then the submitter itself (the process's shared one).
    std::unique_ptr<const LongSessionRecordArchive::FolderOperationEnvironment> m_recordFolderOperations;
    // The records sync: what its root transitions ask about the activity of
    // the application, then the controller (the process's shared one).
    std::unique_ptr<RecordsRootTransition::ActivityProbe> m_recordsActivity;
    std::unique_ptr<RecordsSyncController> m_recordsSync;
    std::unique_ptr<LongRecordSubmitter> m_longRecordSubmitter;
    // Runs the records start-up's scan for unarchived insights; goes before
    // the submitter, finishing what was posted.
    std::unique_ptr<SerialExecutor> m_recordsStartup;
    // The one engine picker of the process.
    std::unique_ptr<LongSessionEnginePickerPresenter> m_enginePicker;
    std::unique_ptr<LongSessionArchiveHooks> m_longSessionArchive;
    // The analysis runs of the process and their artifacts, in memory.
    std::unique_ptr<LongSessionAnalysisRunTable> m_longSessionAnalysisRuns;
    // The post-meeting analysis the coordinator's final insights run.
    std::unique_ptr<LongSessionPostMeetingAnalysis> m_longSessionPostMeetingAnalysis;
    std::unique_ptr<LongSessionCoordinator> m_longSessionCoordinator;
    std::unique_ptr<WindowRouter> m_windowRouter;
    // The workbench's first-use tour, until the workbench window owns it.
    std::shared_ptr<LongSessionCoachmarks> m_coachmarks;
    std::unique_ptr<AccessibilityWriter> m_accessibilityWriter;
    std::unique_ptr<HotKeyPlatform> m_hotKeyPlatform;
    std::unique_ptr<HotkeyToastPresenter> m_toasts;
    std::unique_ptr<ShortDictationController> m_shortDictation;
    std::unique_ptr<GlobalHotKeyService> m_hotKeyService;
    std::unique_ptr<StatusBarController> m_statusBar;
    // Where updates come from; the settings window shows its version.
    UpdaterBinding::Site m_updateSite;
    bool m_postStartDone = false;
};

} // namespace velmora
