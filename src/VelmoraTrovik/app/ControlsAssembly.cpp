/*
 * Builds the objects that let the user drive short dictation and wires them in dependency order:
 * writer, hot-key platform and notice first, then the dictation controller, then the shortcut
 * service and status item that use it or its neighbours. The shortcut service holds the
 * controller, which runs view-model commands, shows or closes the panel and passes results on
 * through the delivery callbacks. Controls owns what is built here; the rest is borrowed from the
 * parts as raw pointers or QPointers.
 */
#include "VelmoraTrovik/app/ControlsAssembly.h"

#include "VelmoraTrovik/adapters/hotkeys/X11HotKeyPlatform.h"
#include "VelmoraTrovik/app/AppServices.h"
#include "VelmoraTrovik/app/GracefulQuitController.h"
#include "VelmoraTrovik/app/LongSessionBindings.h"
#include "VelmoraTrovik/app/StatusBarController.h"
#include "VelmoraTrovik/app/TrovikApp.h"
#include "VelmoraTrovik/app/WindowRouter.h"
#include "VelmoraTrovik/delivery/AccessibilityWriter.h"
#include "VelmoraTrovik/delivery/DeliveryCommitLedger.h"
#include "VelmoraTrovik/dictation/RecordingViewModel.h"
#include "VelmoraTrovik/dictation/ShortDictationController.h"
#include "VelmoraTrovik/hotkeys/GlobalHotKeyService.h"
#include "VelmoraTrovik/longsession/LongSessionCoordinator.h"
#include "VelmoraTrovik/panel/HotkeyToastPresenter.h"
#include "VelmoraTrovik/records/short/ShortRecordOutboxEngine.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/updater/VelmoraUpdateController.h"

#include <QPointer>

namespace velmora::ControlsAssembly {

namespace {

// One of the view model's commands, when the view model is still there.
QCoro::Task<void> runCommand(
    QPointer<RecordingViewModel> viewModel, QCoro::Task<void> (RecordingViewModel::*command)())
{
    // The pointer is a by-value parameter, so the coroutine frame keeps its own copy. A view model
    // destroyed before the call turns the command into a no-op instead of a call through a
    // dangling pointer.
    if (!viewModel)
        co_return;
    co_await (viewModel.data()->*command)();
}

} // namespace

// Defaulted here and not in the header, which only forward-declares the member types: unique_ptr
// needs the complete type wherever it may destroy its object.
Controls::Controls() = default;
Controls::~Controls() = default;
Controls::Controls(Controls&&) noexcept = default;
Controls& Controls::operator=(Controls&&) noexcept = default;

Controls assemble(Parts parts)
{
    AppServices& app = parts.app;
    Clock& clock = parts.clock;
    // The struct may be moved on return, so the wiring below takes the addresses of the heap
    // objects through get(), never the address of this struct or its members.
    Controls built;
    // Delivery and the recording shortcut.
    built.accessibilityWriter = std::make_unique<AccessibilityWriter>(parts.desktop, clock);

    built.hotKeyPlatform
        = parts.hotKeyPlatform ? std::move(parts.hotKeyPlatform) : std::make_unique<X11HotKeyPlatform>();
    built.toasts = std::make_unique<HotkeyToastPresenter>(clock, app.interfaceLanguage, parts.compositing);
    ShortDictationController::Dependencies dictation { .interfaceLanguage = app.interfaceLanguage };
    dictation.clock = &clock;
    dictation.coordinator = parts.dictation.coordinator.get();
    dictation.state = parts.dictation.sessionState.get();
    QPointer<RecordingViewModel> commands(parts.dictation.viewModel.get());
    dictation.startRecording
        = [commands] { return runCommand(commands, &RecordingViewModel::startRecording); };
    dictation.stopRecording = [commands] { return runCommand(commands, &RecordingViewModel::stopRecording); };
    // The router is tracked by a QPointer copied into both closures; showing or closing the panel
    // after it has gone does nothing.
    QPointer<WindowRouter> panelRouter(parts.windows.router.get());
    dictation.showPanel = [panelRouter](std::optional<QRect> targetWindowBounds) {
        if (panelRouter)
            panelRouter->showMainWindow(false, targetWindowBounds);
    };
    dictation.closePanel = [panelRouter] {
        if (panelRouter)
            panelRouter->closeMainWindow();
    };
    dictation.presentToast = parts.links.presentToast;
    // Asked anew on each call, so a restart that begins long after assembly is still seen. The
    // same goes for the handoff check below, which reports only whether a handoff is present and
    // drops its content.
    dictation.isUpdateRestarting = [updates = app.updates.get()] { return updates->isRestarting(); };
    dictation.hasPendingUpdateHandoff
        = [quit = app.quitController.get()] { return quit->pendingUpdateHandoff().has_value(); };
    dictation.accessibilityWriter = built.accessibilityWriter.get();
    dictation.lease = app.lease.get();
    QPointer<LongSessionCoordinator> longSession(parts.longSession.coordinator.get());
    // One closure serves both the dictation controller and the status item, so the two cannot
    // disagree about whether a long session is active.
    const auto longSessionActivity
        = [longSession] { return LongSessionBindings::isLongSessionActive(longSession.data()); };
    dictation.longSessionActivityProvider = longSessionActivity;
    dictation.delivery.appSettings = parts.shell.appSettings.get();
    const auto makePipeline = [services = &app] { return TrovikApp::makeStructurePipeline(*services); };
    dictation.delivery.makeStructurePipeline = makePipeline;
    dictation.delivery.commitCoordinator = app.commits.get();
    dictation.delivery.shortRecordOutbox = app.shortRecordOutbox.get();
    DeliveryCommitLedger* ledger = parts.shell.commitLedger.get();
    // The generic lambda passes on whatever arguments the field's signature declares and returns
    // the ledger's answer, so this line need not repeat that signature. finishCommit below works
    // the same way.
    dictation.delivery.reserveCommit
        = [ledger](const auto&... arguments) { return ledger->reserveCommit(arguments...); };
    dictation.delivery.finishCommit
        = [ledger](const auto&... arguments) { return ledger->finishCommit(arguments...); };
    // The method called here shares its name with Qt's emit keyword macro. Where that macro is
    // defined the name would vanish and the call would not compile, so it has to be off in this
    // source.
    dictation.delivery.emitJournal
        = [recorder = app.sampleRecorder.get()](const QString& event, const std::optional<QString>& requestID,
              const std::optional<QString>& sampleDirectory,
              const JsonObject& payload) { recorder->emit(event, requestID, sampleDirectory, payload); };
    built.shortDictation = std::make_unique<ShortDictationController>(std::move(dictation));

    GlobalHotKeyService::Dependencies hotKeys;
    // The service keeps raw pointers to the platform and the dictation controller. Both are
    // declared before it in Controls, so it is destroyed ahead of them; reordering those members
    // would break this.
    hotKeys.platform = built.hotKeyPlatform.get();
    hotKeys.clock = &clock;
    hotKeys.readConfiguration = GlobalHotKeyService::settingsReader(parts.shell.appSettings.get());
    hotKeys.observeSettings = GlobalHotKeyService::settingsObserver(parts.shell.appSettings.get());
    hotKeys.notificationCenter = app.notifications.get();
    hotKeys.dictation = built.shortDictation.get();
    built.hotKeyService = std::make_unique<GlobalHotKeyService>(std::move(hotKeys));

    StatusBarController::Options statusOptions;
    statusOptions.requestTermination = parts.links.requestTermination;
    built.statusBar = std::make_unique<StatusBarController>(parts.dictation.viewModel.get(),
        parts.windows.router.get(), longSessionActivity, clock, std::move(statusOptions));
    return built;
}

} // namespace velmora::ControlsAssembly
