/*
 * Wires the application's services into the window router and the workbench tour, and prepares the
 * compositor watch and the permission sheets. assemble fills the router's content with providers
 * and factories first, then builds the router from it, and last the tour, which needs the finished
 * router. The panel and the workbench are not built here; their factories run later, when the
 * router asks for them. The closures therefore hold borrowed service pointers, weak pointers or
 * lookup functions, and the services behind the plain pointers must stay alive as long as the
 * router can call them.
 */
#include "VelmoraTrovik/app/WindowsAssembly.h"
#include "VelmoraTrovik/app/WorkbenchRecordBinding.h"

#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraBase/files/AppFolders.h"
#include "VelmoraPlatform/x11/CompositorWatch.h"
#include "VelmoraTrovik/app/AppServices.h"
#include "VelmoraTrovik/app/AssemblyLinks.h"
#include "VelmoraTrovik/app/IntentSheetPresenter.h"
#include "VelmoraTrovik/app/LongSessionRecordArchiveBindings.h"
#include "VelmoraTrovik/app/MuseumAssembly.h"
#include "VelmoraTrovik/app/PermissionManager.h"
#include "VelmoraTrovik/app/SettingsWindowBinding.h"
#include "VelmoraTrovik/app/ShortDictationPanelController.h"
#include "VelmoraTrovik/app/TrovikApp.h"
#include "VelmoraTrovik/app/WindowRouter.h"
#include "VelmoraTrovik/app/WorkbenchHomeBinding.h"
#include "VelmoraTrovik/app/WorkbenchLaunch.h"
#include "VelmoraTrovik/delivery/DeliveryCommitLedger.h"
#include "VelmoraTrovik/designkit/VLSystemAppearance.h"
#include "VelmoraTrovik/designkit/VelmoraThemedRoot.h"
#include "VelmoraTrovik/dictation/RecordingViewModel.h"
#include "VelmoraTrovik/dictation/ShortDictationController.h"
#include "VelmoraTrovik/longsession/LongSessionCoordinator.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/panel/MainPanelView.h"
#include "VelmoraTrovik/records/short/ShortRecordOutboxEngine.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/workbench/folders/LongSessionFolderArchiveOperations.h"
#include "VelmoraTrovik/workbench/folders/LongSessionFolderManagerModel.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>

namespace velmora::WindowsAssembly {

namespace {

// What the short-dictation panel is built over.
struct PanelParts {
    // Plain pointers here are borrowed. The whole struct is copied into the panel factory, so
    // these objects must outlive the router's use of that factory.
    AppServices* app;
    Clock* clock;
    AppSettings* appSettings;
    DeliveryCommitLedger* ledger;
    VLSystemAppearance* appearance;
    RecordingViewModel* viewModel;
    RecordingSessionState* sessionState;
    TrovikRecordingCoordinator* coordinator;
    // Shared ownership: the copy held by the factory keeps the delivery desktop alive by itself.
    std::shared_ptr<DeliveryDesktop> desktop;
    AssemblyLinks links;
};

// Flattens the assembly parts into a value the factory can keep. Capturing the Parts reference
// instead would tie the factory to the caller's object after assemble has returned.
PanelParts panelParts(const Parts& parts)
{
    return PanelParts { &parts.app, &parts.clock, parts.shell.appSettings.get(),
        parts.shell.commitLedger.get(), parts.shell.systemAppearance.get(), parts.dictation.viewModel.get(),
        parts.dictation.sessionState.get(), parts.dictation.coordinator.get(), parts.desktop, parts.links };
}

// Runs when the router needs its panel, not during assemble. By then the link can return the
// router, which does not exist yet when the factory is stored.
QWidget* mainPanel(const PanelParts& parts)
{
    QPointer<WindowRouter> router(parts.links.windowRouter());
    MainPanelView::WindowHooks hooks;
    // This hook and the ones below become no-ops once the router is gone, and the presented query
    // then answers false.
    hooks.setShortPanelProcessChromeOnly = [router](bool chromeOnly, bool animated) {
        if (router)
            router->setShortPanelProcessChromeOnly(chromeOnly, animated);
    };
    // Passes session changes to the router, where a started dictation hides the first-use card and
    // a finished one completes its step.
    hooks.shortDictationOnboardingSessionDidChange = [router](SessionStatus state) {
        if (router)
            router->shortDictationOnboardingSessionDidChange(state);
    };
    hooks.isShortDictationOnboardingPresented
        = [router] { return router && router->isShortDictationOnboardingPresented(); };
    hooks.closeMainWindow = [router] {
        if (router)
            router->closeMainWindow();
    };
    PanelDelivery::Operations delivery { .language = parts.app->interfaceLanguage };
    // The pipeline is made on request from the services, not once with the panel.
    delivery.makeStructurePipeline
        = [services = parts.app] { return TrovikApp::makeStructurePipeline(*services); };
    delivery.commits = parts.app->commits.get();
    delivery.shortRecordOutbox = parts.app->shortRecordOutbox.get();
    delivery.writeToClipboard = PanelDelivery::clipboardWriterOver(parts.desktop, *parts.clock);
    delivery.commits = parts.app->commits.get();
    DeliveryCommitLedger* ledger = parts.ledger;
    // The generic lambda forwards whatever arguments the operation declares, so its signature is
    // not repeated here. It copies the ledger pointer and does not refer to the parts struct.
    delivery.reserveCommit
        = [ledger](const auto&... arguments) { return ledger->reserveCommit(arguments...); };
    delivery.finishCommit = [ledger](const auto&... arguments) { return ledger->finishCommit(arguments...); };
    delivery.presentToast = parts.links.presentToast;
    HeaderView::Actions header { .language = parts.app->interfaceLanguage };
    // The controller is looked up at each call and may be absent, in which case nothing is
    // captured.
    header.captureExternalRecordingTarget = [shortDictation = parts.links.shortDictation] {
        if (ShortDictationController* dictation = shortDictation())
            dictation->captureTargetForExternalRecordingStart();
    };
    auto* view
        = new MainPanelView(*parts.viewModel, *parts.sessionState, *parts.coordinator, *parts.appSettings,
            std::move(hooks), std::move(delivery), std::move(header), *parts.appearance, *parts.clock);
    // The router emits this after storing the new flag, so the view can read the current state
    // through the hook above. Destroying either object ends the connection.
    QObject::connect(router.data(), &WindowRouter::isShortDictationOnboardingPresentedChanged, view,
        &MainPanelView::refreshOnboardingOutline);
    return new ShortDictationPanelController(new VelmoraThemedRoot(*parts.appSettings, view));
}

} // namespace

// Returns an empty value when the platform is not xcb or the watch could not start. Otherwise the
// owner object holds the watch, and the returned functions refer to it weakly.
VLCompositing watchCompositor(QObject& owner)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return {};
    auto* watch = new CompositorWatch(&owner);
    if (!watch->isWatching()) {
        // A watch that is not running is deleted at once, since it would otherwise stay with the
        // owner until the owner ends.
        delete watch;
        return {};
    }
    QPointer<CompositorWatch> weak(watch);
    VLCompositing compositing;
    // Once the watch is gone, compositing is reported as active. While it lives, its own answer
    // counts.
    compositing.isActive = [weak] { return !weak || weak->isActive(); };
    compositing.observe = [weak](QObject* context, std::function<void()> onChange) {
        // The connection ends with the context object, so an observer need not unsubscribe. After
        // the watch is gone, observing does nothing.
        if (weak)
            QObject::connect(weak, &CompositorWatch::activeChanged, context, [onChange] { onChange(); });
    };
    return compositing;
}

std::unique_ptr<IntentSheetPresenter> intentSheets(AppServices& app, const VLCompositing& compositing)
{
    // Captures the permission manager as a plain pointer, not the services reference; the manager
    // must outlive the presenter.
    const IntentSheetPresenter::OpenSettings openSettings = [permissionManager = app.permissions.get()](
                                                                IntentPrompt::Kind kind) {
        const PermissionManager& permissions = *permissionManager;
        // Two microphone kinds share one settings page and three speech kinds share another. There
        // is no default branch, so a compiler with switch warnings can point out a kind added
        // later.
        switch (kind) {
        case IntentPrompt::Kind::micPermission:
        case IntentPrompt::Kind::micUnavailable:
            permissions.openSettingsURLCandidates(PermissionManager::microphoneSettingsCandidates());
            return;
        case IntentPrompt::Kind::speechPermission:
        case IntentPrompt::Kind::languagePack:
        case IntentPrompt::Kind::speechUnavailable:
            permissions.openSettingsURLCandidates(PermissionManager::speechRecognitionSettingsCandidates());
            return;
        // A generic prompt has no settings page to open.
        case IntentPrompt::Kind::generic:
            return;
        }
    };
    return std::make_unique<IntentSheetPresenter>(openSettings, compositing);
}

// These are defined here, where the headers of the owned types are included, because a unique_ptr
// can destroy its object only when the type is complete.
Windows::Windows() = default;
Windows::~Windows() = default;
Windows::Windows(Windows&&) noexcept = default;
Windows& Windows::operator=(Windows&&) noexcept = default;

Windows assemble(const Parts& parts)
{
    AppServices& app = parts.app;
    Clock& clock = parts.clock;
    const VLCompositing& compositing = parts.compositing;
    Windows built;
    WindowRouter::Desktop routerDesktop = WindowRouter::Desktop::system();
    routerDesktop.compositing = compositing;
    // The providers below may be called after the view model is gone. Both then answer false:
    // neither active nor eligible.
    QPointer<RecordingViewModel> viewModel(parts.dictation.viewModel.get());
    WindowRouter::Content routerContent;
    // The panel counts as active beyond the recording itself: preparing, finalizing, structuring
    // and an open message alert also qualify. A stopped recording whose text is still being
    // structured is therefore active.
    routerContent.shortPanelActivityProvider = [viewModel] {
        if (!viewModel)
            return false;
        const SessionStatus state = viewModel->recordingState();
        return viewModel->isPreparingRecording() || state == SessionStatus::waitingForDevice
            || state == SessionStatus::active || state == SessionStatus::rebuilding
            || viewModel->isFinalizingDeliverable() || viewModel->isStructuring()
            || viewModel->showUserMessageAlert();
    };
    // Stricter than the opposite of the activity provider. A stopped session with 12 seconds
    // elapsed or leftover text is neither active nor eligible. The 0.001 limit tolerates rounding,
    // so 0.0005 still counts as no time; text made of spaces counts as empty.
    routerContent.shortDictationOnboardingEligibilityProvider = [viewModel] {
        if (!viewModel)
            return false;
        const SessionStatus state = viewModel->recordingState();
        return !viewModel->isPreparingRecording() && !viewModel->isFinalizingDeliverable()
            && !viewModel->isStructuring() && !viewModel->showUserMessageAlert()
            && viewModel->elapsedTime() <= 0.001 && viewModel->transcriptText().trimmed().isEmpty()
            && (state == SessionStatus::idle || state == SessionStatus::stopped);
    };
    // The parts are gathered now and the panel is built when the router calls.
    routerContent.mainPanelFactory = [panel = panelParts(parts)] { return mainPanel(panel); };
    // The home page's tour, built after the router.
    auto coachmarks = std::make_shared<std::weak_ptr<LongSessionCoachmarks>>();
    // The router does not exist yet, so the closure takes the link function and calls it when the
    // window is built. The display mode argument is ignored; the same workbench is built for any
    // mode. The settings services are made afresh inside, while the captured pointers must still
    // be valid at that time.
    routerContent.longSessionWindowFactory
        = [servicesRecord = &app, clockPointer = &clock, compositing,
              hotKeyService = parts.links.hotKeyService, windowRouter = parts.links.windowRouter,
              recordsSync = parts.records.sync.get(), updateSite = &parts.updateSite,
              catalog = parts.shell.settingsOllamaCatalog.get(), appSettings = parts.shell.appSettings.get(),
              storeEnvironment = parts.longSessionStore.storeEnvironment.get(),
              screen = static_cast<const LongSessionViewModel*>(parts.longSessionStore.viewModel.get()),
              navigation = parts.longSessionStore.navigation.get(),
              commands = static_cast<LongSessionCommands*>(parts.longSession.coordinator.get()),
              record = WorkbenchRecordBinding::Services { parts.longSessionStore.viewModel.get(),
                  parts.longSession.coordinator.get(), parts.records.submitter.get(),
                  parts.records.folderOperations.get(), parts.records.sync.get(), app.notifications.get(),
                  &clock, app.updates.get() },
              coordinator = parts.longSession.coordinator.get(),
              systemAppearance = parts.shell.systemAppearance.get(), tour = coachmarks,
              museum = &parts.museum, shortDictation = parts.links.shortDictation](LongSessionDisplayMode) {
              const AppServices& appServices = *servicesRecord;
              SettingsViewServices services = SettingsWindowBinding::services(*appServices.launchAtLogin,
                  PermissionManager::systemOperations(appServices.clock), hotKeyService(),
                  UserDefaults::standard(), *appServices.notifications, *clockPointer);
              services.compositing = compositing;
              SettingsWindowBinding::bindShortRecordArchive(
                  services, *appServices.shortRecordArchive, *appServices.shortRecordOutbox);
              // Records sync is optional; without it the settings services stay unbound for that
              // part.
              if (recordsSync)
                  SettingsWindowBinding::bindRecordsSync(services, *recordsSync);
              SettingsWindowBinding::bindUpdates(services, *appServices.updates, *updateSite);
              SettingsWindowBinding::bindModels(services,
                  { appServices.whisperModels.get(), appServices.whisperRuntime.get(),
                      appServices.qwenModels.get(), catalog });
              // The record folder manager: the settings, the learned corrections and
              // the notifications of the application, and the record archive's
              // folder operations on the active records root.
              auto makeFolderManager = [servicesRecord, appSettings, storeEnvironment, screen](
                                           LongSessionFolderManagerModel::Start start) {
                  // The folder manager's dependencies are collected when a manager is made, so the
                  // history folder and the interface language are those in force at that moment,
                  // not those at assembly.
                  const AppServices& s = *servicesRecord;
                  return std::make_unique<LongSessionFolderManagerModel>(
                      LongSessionFolderManagerModel::Dependencies { *appSettings,
                          AppFolders(AppFolderRoots::fromSystem()), *s.learnedCorrections, *s.notifications,
                          LongSessionFolderArchiveOperations::archive(
                              LongSessionRecordArchiveBindings::folderOperations(*s.cloudDrive, *s.files,
                                  *storeEnvironment, screen->historyBaseDirectory())),
                          s.interfaceLanguage() },
                      std::move(start));
              };
              // This call comes from the router itself, so the link is resolved after its
              // construction.
              WindowRouter* router = windowRouter();
              QWidget* workbench = SettingsWindowBinding::makeWorkbench(*router, *appSettings,
                  std::move(services), std::move(makeFolderManager), appServices.interfaceLanguage, screen,
                  navigation, commands, appServices.updates.get(),
                  [record, router, tour, appSettings, servicesRecord, shortDictation = shortDictation,
                      coordinator](LongSessionWorkbenchView::Dependencies& dependencies) {
                      // Binding runs before the lines below, which add to the same dependencies
                      // and write through their record member.
                      WorkbenchRecordBinding::bind(dependencies, record, *router);
                      // The tour lives as long as the router.
                      if (const std::shared_ptr<LongSessionCoachmarks> shared = tour->lock())
                          dependencies.coachmarks = shared.get();
                      dependencies.record->executablePath = QCoreApplication::applicationFilePath();
                      const AppServices& s = *servicesRecord;
                      // The guide's actions keep weak pointers to the router and the coordinator,
                      // and they look up the dictation controller at the time of use.
                      SettingsWindowBinding::bindUsageGuide(dependencies, *router, *appSettings,
                          { s.whisperModels.get(), s.qwenModels.get(), s.whisperRuntime.get(),
                              [shortDictation, weakRouter = QPointer<WindowRouter>(router)] {
                                  // The target is captured before the panel is shown, so that
                                  // showing it cannot influence what is captured.
                                  if (ShortDictationController* dictation = shortDictation())
                                      dictation->captureTargetForExternalRecordingStart();
                                  if (weakRouter)
                                      weakRouter->showMainWindow(false);
                              },
                              [weak = QPointer<LongSessionCoordinator>(coordinator)](
                                  LongSessionEngine engine) {
                                  if (weak)
                                      weak->selectReadyEngine(engine);
                              } });
                  });
              // Only a page factory is passed on to the home binding here, along with the tour
              // slot.
              MuseumAssembly::PageFactory makeMuseum = MuseumAssembly::pageFactory(
                  *museum, *servicesRecord, *clockPointer, *appSettings, *systemAppearance);
              // Needs the finished workbench widget, so it comes after makeWorkbench and before
              // the router receives the page.
              WorkbenchHomeBinding::install(workbench,
                  { servicesRecord, appSettings, coordinator, screen, navigation, storeEnvironment,
                      systemAppearance, clockPointer, router, tour, std::move(makeMuseum) });
              // ensureLongSessionWindow adds this widget to the window's layout, which takes it
              // over as a child.
              return workbench;
          };
    routerContent.usageGuideRecorder = parts.dictation.viewModel.get();
    // Closing the workbench window closes the long session in a task of its
    // own: a recording is stopped and completed, a file transcription goes on.
    routerContent.longSessionWindowWillClose
        = [tasks = app.tasks.get(),
              coordinator = QPointer<LongSessionCoordinator>(parts.longSession.coordinator.get())] {
              tasks->start([coordinator]() -> QCoro::Task<> {
                  // The coordinator is tested inside the task, at the time it is used, because it
                  // may be gone by then.
                  if (coordinator)
                      co_await coordinator->handleWindowWillClose(false);
              });
          };
    // Desktop and content are moved in, so they must be complete before this point and are not
    // used afterwards. The router is given the system clock, while the panel and workbench
    // factories use the clock from the parts.
    built.router = std::make_unique<WindowRouter>(
        Clock::system(), UserDefaults::standard(), std::move(routerDesktop), std::move(routerContent));
    // The tour's services are made from the router, which fixes the order of construction.
    LongSessionCoachmarks::Services tourServices = WorkbenchLaunch::coachmarkServices(*built.router);
    tourServices.compositing = compositing;
    // The result holds the owning pointer, and the slot shared with the workbench factory holds a
    // weak one. The router's own closure therefore does not keep the tour alive, and a workbench
    // built after the tour has gone is simply bound without it.
    built.coachmarks = std::make_shared<LongSessionCoachmarks>(*parts.shell.appSettings, std::move(tourServices));
    *coachmarks = built.coachmarks;
    // Router and tour live on the heap, so moving the result does not change their addresses and
    // references to them stay valid.
    return built;
}

} // namespace velmora::WindowsAssembly
