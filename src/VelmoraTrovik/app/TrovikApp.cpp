#include "VelmoraTrovik/app/TrovikApp.h"

#include "VelmoraBase/concurrency/KeptToProcessEnd.h"
#include "VelmoraBase/concurrency/TaskKeeper.h"
#include "VelmoraBase/files/AppFolders.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/speech/SpeechRecognizerBackend.h"
#include "VelmoraTrovik/adapters/delivery/LinuxDeliveryDesktop.h"
#include "VelmoraTrovik/app/AppServices.h"
#include "VelmoraTrovik/app/AppStateQuery.h"
#include "VelmoraTrovik/app/GracefulQuitController.h"
#include "VelmoraTrovik/app/IntentSheetPresenter.h"
#include "VelmoraTrovik/app/LaunchAtLoginController.h"
#include "VelmoraTrovik/app/LifecycleAssembly.h"
#include "VelmoraTrovik/app/LongSessionBindings.h"
#include "VelmoraTrovik/app/LongSessionRecordArchiveBindings.h"
#include "VelmoraTrovik/app/StatusBar.h"
#include "VelmoraTrovik/app/StatusBarController.h"
#include "VelmoraTrovik/app/StructureWarmupBindings.h"
#include "VelmoraTrovik/app/VelmoraAppDelegate.h"
#include "VelmoraTrovik/app/WindowRouter.h"
#include "VelmoraTrovik/app/WorkbenchLaunch.h"
#include "VelmoraTrovik/dictation/ShortDictationController.h"
#include "VelmoraTrovik/engines/qwen/QwenAsrService.h"
#include "VelmoraTrovik/engines/whisper/WhisperModelManager.h"
#include "VelmoraTrovik/engines/whisper/WhisperProcessRunner.h"
#include "VelmoraTrovik/engines/whisper/WhisperService.h"
#include "VelmoraTrovik/hotkeys/GlobalHotKeyService.h"
#include "VelmoraTrovik/llm/StructurePipeline.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryScreen.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/panel/HotkeyToastPresenter.h"
#include "VelmoraTrovik/updater/VelmoraUpdateController.h"
#include "VelmoraTrovik/workbench/kit/WorkbenchNavigation.h"

#include <QPointer>
#include <QThreadPool>

namespace velmora {

namespace {

// How long the teardown waits for a stopped recognition's worker to end: the
// child's kill grace, its reaping and the removal of its output files.
constexpr std::chrono::milliseconds kRecognitionWorkEndLimit { 10000 };

void logSpeechAuthorizationStatus(SpeechAuthorizationStatus status)
{
    switch (status) {
    case SpeechAuthorizationStatus::denied:
    case SpeechAuthorizationStatus::restricted:
        TROVLOG_ERROR(Trovlog::general, "Speech recognition denied or restricted");
        return;
    case SpeechAuthorizationStatus::notDetermined:
        TROVLOG_ERROR(Trovlog::general, "Speech recognition status not determined");
        return;
    case SpeechAuthorizationStatus::authorized:
        TROVLOG_INFO(Trovlog::general, "Speech recognition authorized");
        return;
    }
    TROVLOG_ERROR(Trovlog::general, "Unknown speech recognition authorization status");
}

} // namespace

TrovikApp::TrovikApp(Options options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_services(std::make_unique<AppServices>(m_options.whisperModelIdentities))
{
    Clock& clock = *m_options.clock;
    AppServices& app = *m_services;
    const AssemblyLinks links = makeLinks();

    // Every quit passes through this controller, the delegate's first; the
    // update controller over it comes before anything that asks whether an
    // update restarts.
    app.quitController = LifecycleAssembly::quitController(app, clock, links);
    LifecycleAssembly::Updates updates = LifecycleAssembly::updates(app, clock, m_options.updateSite, links);
    m_updateSite = std::move(updates.site);
    app.updates = std::move(updates.controller);
    m_shell = ShellAssembly::assemble(
        app, { m_options.arguments, m_options.environment, std::move(m_options.credentialStore) }, links);

    // One desktop for every delivery path: X11 keeps no clipboard change
    // count, so each clipboard connection counts changes from its own start,
    // and the count noted at the stop must come from the clipboard that
    // delivery later compares with.
    if (!m_options.deliveryDesktop)
        m_options.deliveryDesktop = makeLiveDeliveryDesktop();
    const std::shared_ptr<DeliveryDesktop> desktop = m_options.deliveryDesktop;
    m_dictation = DictationAssembly::assemble(app, clock, *m_shell.appSettings, *m_shell.commitLedger,
        { desktop, m_options.sessionManager, std::move(m_options.coordinatorEnvironment) }, links);

    // The long-session store comes first: the records submission and sync
    // work over it, and the coordinator over both.
    m_longSessionStore = LongSessionAssembly::assembleStore(app, clock, *m_shell.appSettings);
    m_records = RecordsAssembly::assemble(app, clock, m_longSessionStore);
    m_longSession = LongSessionAssembly::assemble(
        app, clock, *m_shell.appSettings, m_longSessionStore, m_records, *m_dictation.sessionState, links);
    // The museum's thinking chains pause while a live long session captures.
    m_museum = MuseumAssembly::assemble(
        app, clock, *m_shell.appSettings, m_longSessionStore, m_records, m_longSession);

    const VLCompositing compositing = WindowsAssembly::watchCompositor(*this);
    app.intentSheets = WindowsAssembly::intentSheets(app, compositing);
    m_windows = WindowsAssembly::assemble({ app, clock, m_shell, m_dictation, m_longSessionStore, m_records,
        m_longSession, m_museum, m_updateSite, desktop, compositing, links });

    // Delivery and the recording shortcut.
    m_controls = ControlsAssembly::assemble({ app, clock, m_shell, m_dictation, m_longSession, m_windows,
        desktop, std::move(m_options.hotKeyPlatform), compositing, links });

    QPointer<StatusBarController> statusBar(m_controls.statusBar.get());
    app.quitController->bind(
        m_dictation.viewModel.get(),
        [statusBar] {
            if (statusBar)
                statusBar->detach();
        },
        std::make_shared<LongSessionBindings::QuitAdapter>(m_longSession.coordinator.get()));
    bindDelegateCallbacks();

    if (AppStateQuery::isEnabled(m_options.environment)) {
        if (const auto folder = AppFolders(AppFolderRoots::fromSystem()).privateTemporaryFolder())
            m_stateQuery = std::make_unique<AppStateQuery>(
                *folder + u'/' + AppStateQuery::socketName(), [this] { return stateSnapshot(); });
    }

    QPointer<TrovikApp> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self)
                self->runPostStartBlock();
        },
        Qt::QueuedConnection);
}

AssemblyLinks TrovikApp::makeLinks()
{
    QPointer<TrovikApp> self(this);
    AssemblyLinks links;
    links.notice
        = [self]() -> HotkeyToastPresenter* { return self ? self->m_controls.toasts.get() : nullptr; };
    links.presentToast = [self](const QString& text, double seconds) {
        if (self && self->m_controls.toasts)
            self->m_controls.toasts->present(text, seconds);
    };
    links.intentSheets
        = [self]() -> IntentSheetPresenter* { return self ? self->m_services->intentSheets.get() : nullptr; };
    links.windowRouter = [self]() -> WindowRouter* { return self ? self->m_windows.router.get() : nullptr; };
    links.accessibilityWriter = [self]() -> AccessibilityWriter* {
        return self ? self->m_controls.accessibilityWriter.get() : nullptr;
    };
    links.shortDictation = [self]() -> ShortDictationController* {
        return self ? self->m_controls.shortDictation.get() : nullptr;
    };
    links.hotKeyService
        = [self]() -> GlobalHotKeyService* { return self ? self->m_controls.hotKeyService.get() : nullptr; };
    links.longRecordSubmitter
        = [self]() -> LongRecordSubmitter* { return self ? self->m_records.submitter.get() : nullptr; };
    links.recordsSync = [self]() -> RecordsSyncController* { return self ? self->m_records.sync.get() : nullptr; };
    links.longSessionCoordinator = [self]() -> LongSessionCoordinator* {
        return self ? self->m_longSession.coordinator.get() : nullptr;
    };
    links.requestTermination = [self] {
        if (self)
            self->m_shell.appDelegate->requestTermination();
    };
    links.activeRecordFolder
        = [self]() -> std::optional<QString> { return self ? self->activeRecordFolder() : std::nullopt; };
    return links;
}

void TrovikApp::bindDelegateCallbacks()
{
    QPointer<StatusBarController> statusBar(m_controls.statusBar.get());
    QPointer<WindowRouter> router(m_windows.router.get());
    std::weak_ptr<LongSessionCoachmarks> coachmarks = m_windows.coachmarks;
    QPointer<const LongSessionViewModel> longSessionScreen(m_longSessionStore.viewModel.get());
    QPointer<WorkbenchNavigation> navigation(m_longSessionStore.navigation.get());
    LaunchAtLoginController* launchAtLogin = m_services->launchAtLogin.get();
    m_shell.appDelegate->setOnApplicationDidFinishLaunching(
        [statusBar, router, coachmarks, launchAtLogin, navigation](bool launchedAtLogin) {
            if (statusBar)
                statusBar->attach(StatusBar::system());
            launchAtLogin->bootstrapDefaultRegistrationIfNeeded();
            if (router)
                WorkbenchLaunch::openAfterLaunch(launchedAtLogin, *router, coachmarks, navigation.data());
        });
    connect(m_shell.appDelegate.get(), &VelmoraAppDelegate::applicationReady, this,
        [statusBar, router, launchAtLogin] {
            if (statusBar)
                statusBar->ensureAttached(StatusBar::system());
            if (router)
                router->restoreDocumentWindowFocusOnAppActivateIfNeeded();
            launchAtLogin->refreshStatus();
        });
    NotificationCenter* notifications = m_services->notifications.get();
    connect(m_shell.appDelegate.get(), &VelmoraAppDelegate::reopenApplication, this,
        [router, longSessionScreen, navigation, notifications](bool) {
            if (router)
                WorkbenchLaunch::reopen(*router, longSessionScreen.data(), navigation.data(), *notifications);
        });
}

TrovikApp::~TrovikApp()
{
    m_stateQuery.reset();
    if (m_controls.statusBar)
        m_controls.statusBar->detach();
    if (m_controls.hotKeyService)
        m_controls.hotKeyService->stop();
    // The coordinator and the services holding it go before the view model.
    m_controls.hotKeyService.reset();
    m_controls.shortDictation.reset();
    m_dictation.coordinator.reset();
    // A history reload still reading on a worker uses the store environment,
    // the record presentation and the services' files: they stay to the
    // process's end when it outlasts the wait.
    const bool historyReadsEnded = !m_longSessionStore.viewModel
        || m_longSessionStore.viewModel->history().waitForHistoryReadsToEnd(kRecognitionWorkEndLimit);
    if (!historyReadsEnded) {
        TROVLOG_ERROR(Trovlog::general,
            "TrovikApp: history read still running %d s after teardown; its services stay",
            int(std::chrono::duration_cast<std::chrono::seconds>(kRecognitionWorkEndLimit).count()));
        keepToProcessEnd(m_longSessionStore.storeEnvironment);
        keepToProcessEnd(m_longSessionStore.recordPresentation);
    }
    // A sheet still shown goes while the appearance it follows exists.
    m_services->intentSheets.reset();
    // The warm-up runs on the local lane, which goes with the services.
    StructureWarmup::uninstall();
    // A recognition stopped by the teardown still ends on a worker thread,
    // through the policy and the file system among the services: they go only
    // once it has ended. Work that outlasts the wait keeps them to the
    // process's end.
    WhisperProcessRunner::stopRunningProcesses();
    if (!WhisperService::waitForBlockingWorkToEnd(kRecognitionWorkEndLimit)) {
        TROVLOG_ERROR(Trovlog::general,
            "TrovikApp: whisper-cli work still running %d s after teardown; its services stay",
            int(std::chrono::duration_cast<std::chrono::seconds>(kRecognitionWorkEndLimit).count()));
        keepToProcessEnd(m_services);
    } else if (!historyReadsEnded) {
        keepToProcessEnd(m_services);
    }
    // The long-session coordinator, which leaves its engines' stop to a
    // kept task, goes only after this body: m_keptTasksCheck looks then.
}

TrovikApp::KeptTasksCheck::~KeptTasksCheck()
{
    if (!services)
        return;
    // Work the areas left on the shared pool (a read or write of the records
    // folder by the sync's bridges, say, whose store reads the cloud drive)
    // still reads the services: they go once it has ended, or stay to the
    // process's end.
    if (!QThreadPool::globalInstance()->waitForDone(int(kRecognitionWorkEndLimit.count()))) {
        TROVLOG_ERROR(Trovlog::general,
            "TrovikApp: background work still running %d s after teardown; the services stay",
            int(std::chrono::duration_cast<std::chrono::seconds>(kRecognitionWorkEndLimit).count()));
        keepToProcessEnd(services);
        return;
    }
    if (!services->tasks || services->tasks->runningCount() == 0)
        return;
    TROVLOG_ERROR(Trovlog::general,
        "TrovikApp: %d kept tasks still running after teardown; the services stay",
        int(services->tasks->runningCount()));
    keepToProcessEnd(services);
}

const LongSessionViewModel& TrovikApp::longSessionViewModel() const
{
    return *m_longSessionStore.viewModel;
}

std::optional<QString> TrovikApp::activeRecordFolder() const
{
    // Record archive binding: a recorded session's folder is its record's.
    return LongSessionBindings::activeRecordFolder(m_windows.router.get(),
        m_longSessionStore.navigation.get(), m_longSession.coordinator.get(),
        LongSessionRecordArchiveBindings::historyFolderName(*m_services->cloudDrive));
}

VelmoraUpdateController& TrovikApp::updates() const
{
    return *m_services->updates;
}

GracefulQuitController& TrovikApp::quitController() const
{
    return *m_services->quitController;
}

IntentSheetPresenter& TrovikApp::intentSheets() const
{
    return *m_services->intentSheets;
}

QString TrovikApp::willNavigateWorkbenchToHomeNotification()
{
    return QStringLiteral("Velmora.WillNavigateWorkbenchToHome");
}

void TrovikApp::startPermissionAndHotKeyTask()
{
    TROVLOG_INFO(Trovlog::general, "Microphone permission already authorized");
    GlobalHotKeyService& hotKeys = *m_controls.hotKeyService;
    hotKeys.stop();
    hotKeys.installHandlerIfNeeded();
    hotKeys.reregisterHotKeys(false);
    hotKeys.observeShortcutChanges();
    hotKeys.refreshPermissionState(false);
}

std::shared_ptr<StructurePipeline> TrovikApp::makeStructurePipeline(const AppServices& services)
{
    return std::make_shared<StructurePipeline>(structurePipelineDependencies(*services.structureLane,
        *services.http, *services.ollamaResolutions, services.clock, services.interfaceLanguage));
}

LocalASRSelectionHeal::Report TrovikApp::healShortDictationSelection(
    const AppSettings& settings, const WhisperModelManager& whisperModels)
{
    return LocalASRSelectionHeal::healMissingEnabledSelection(
        settings,
        [](QwenAsrModelVariant variant) { return QwenAsrService::firstUsablePath(variant).has_value(); },
        LocalASRSelectionHeal::whisperInstalledByState(
            [&whisperModels](WhisperModelTier tier) { return whisperModels.installationState(tier); }));
}

QCoro::Task<bool> TrovikApp::requestMicrophonePermissionIfNeeded()
{
    // Linux has no microphone permission: the sound server admits every
    // local client.
    TROVLOG_INFO(Trovlog::general, "Microphone permission already authorized");
    co_return true;
}

QCoro::Task<bool> TrovikApp::requestSpeechPermissionIfNeeded()
{
    const SpeechAuthorizationStatus status = SpeechRecognizerBackend::platform().authorizationStatus();
    logSpeechAuthorizationStatus(status);
    co_return status == SpeechAuthorizationStatus::authorized;
}

} // namespace velmora
