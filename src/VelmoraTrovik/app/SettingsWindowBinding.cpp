/*
 * Fills the settings view's service table and the workbench's dependencies with small closures,
 * through which the views reach the application's controllers. services() makes the base table;
 * bindUpdates, bindShortRecordArchive, bindRecordsSync and bindModels add to it, and makeWorkbench
 * takes it by value and builds the widgets. Binding has to be finished before that hand-over,
 * since later writes to the caller's own table do not reach the view. Many closures hold their
 * controller through a QPointer and fall back to false, nullopt or no action once it is gone.
 */
#include "VelmoraTrovik/app/SettingsWindowBinding.h"

#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraTrovik/settings/SettingsL10n.h"
#include "VelmoraTrovik/app/LaunchAtLoginController.h"
#include "VelmoraTrovik/app/LongSessionBindings.h"
#include "VelmoraTrovik/app/WindowModalAlert.h"
#include "VelmoraTrovik/app/WindowRouter.h"
#include "VelmoraTrovik/designkit/VelmoraThemedRoot.h"
#include "VelmoraTrovik/engines/qwen/QwenAsrService.h"
#include "VelmoraTrovik/engines/whisper/WhisperModelManager.h"
#include "VelmoraTrovik/engines/whisper/WhisperService.h"
#include "VelmoraTrovik/hotkeys/GlobalHotKeyService.h"
#include "VelmoraTrovik/llm/OllamaModelCatalog.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/onboarding/UsageGuideOverlay.h"
#include "VelmoraTrovik/records/short/ShortRecordArchive.h"
#include "VelmoraTrovik/records/short/ShortRecordArchiveMaintenance.h"
#include "VelmoraTrovik/recordsync/RecordsSyncController.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/LongSessionSettings.h"
#include "VelmoraTrovik/updater/VelmoraReleaseUpdater.h"
#include "VelmoraTrovik/updater/VelmoraUpdateController.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchView.h"

#include <QGuiApplication>
#include <QPointer>

namespace velmora::SettingsWindowBinding {

// The table stores notifications, defaults and clock as plain addresses, so these three must
// outlive the table and its copies.
SettingsViewServices services(LaunchAtLoginController& launchAtLogin,
    PermissionManager::Operations permissions, GlobalHotKeyService* hotKeys, UserDefaults& defaults,
    NotificationCenter& notifications, Clock& clock)
{
    SettingsViewServices s;
    s.notifications = &notifications;
    s.defaults = &defaults;
    s.clock = &clock;

    // Shared by the launch-at-login closures below. A QPointer clears itself when the controller
    // is destroyed; the getters then answer false or nullopt and the actions do nothing.
    QPointer<LaunchAtLoginController> login(&launchAtLogin);
    s.launchAtLogin.isEnabled = [login] { return login && login->isEnabled(); };
    // Contact & Privacy page: a reset registers the login item again where it can.
    s.launchAtLogin.canManageSystemLoginItem = [login] { return login && login->canManageSystemLoginItem(); };
    s.launchAtLogin.failure = [login] { return login ? login->userFailureKind() : std::nullopt; };
    s.launchAtLogin.setEnabled = [login](bool on) {
        if (login)
            login->setEnabled(on);
    };
    s.launchAtLogin.openLoginItemsSettings = [login] {
        if (login)
            login->openSystemSettingsLoginItems();
    };
    s.launchAtLogin.refreshStatus = [login] {
        if (login)
            login->refreshStatus();
    };
    s.launchAtLogin.observe = [login](QObject* context, std::function<void()> onChange) {
        // A default-constructed Connection tests false, so the caller can tell that nothing was
        // connected.
        if (!login)
            return QMetaObject::Connection();
        // One callback hangs on three signals. A change that raises several of them runs it
        // several times, so it must bear repetition. The connections are tied to context and end
        // when it is destroyed.
        QObject::connect(login, &LaunchAtLoginController::userFailureKindChanged, context, onChange);
        QObject::connect(login, &LaunchAtLoginController::requiresSystemApprovalChanged, context, onChange);
        return QObject::connect(login, &LaunchAtLoginController::isEnabledChanged, context, onChange);
    };

    // Probes afresh at each call with a manager built on the spot, over a captured copy of the
    // operations that does not depend on the caller's.
    s.readPermissions = [permissions] {
        const PermissionManager manager(permissions);
        SettingsPermissionStates states;
        // This probe and the next may be unset, hence the test before the call; a missing probe
        // reads as not granted.
        states.accessibility = permissions.accessibilityBusEnabled && permissions.accessibilityBusEnabled();
        states.inputMonitoring
            = permissions.inputMonitoringAvailable && permissions.inputMonitoringAvailable();
        // Reduces the microphone state to yes or no: a state other than authorized reads as false.
        states.microphone = manager.microphoneAuthorizationState()
            == PermissionManager::MicrophoneAuthorizationState::authorized;
        states.speechRecognition = manager.hasSpeechRecognitionPermission();
        return states;
    };

    // Permissions page: the pages PermissionManager knows for this desktop.
    const auto pageCandidates = [](SettingsPermission permission) {
        // There is no default label, so a compiler that warns about unhandled enumerators can
        // point here when a permission is added.
        switch (permission) {
        case SettingsPermission::microphone:
            return PermissionManager::microphoneSettingsCandidates();
        case SettingsPermission::speechRecognition:
            return PermissionManager::speechRecognitionSettingsCandidates();
        case SettingsPermission::inputMonitoring:
            return PermissionManager::inputMonitoringSettingsCandidates();
        case SettingsPermission::accessibility:
            return PermissionManager::accessibilitySettingsCandidates();
        }
        // Reached when the value matches no case; the caller then works with an empty candidate
        // list.
        return QStringList();
    };
    // A page counts only when a settings program that opens it is installed.
    s.permissionPages.exists = [permissions, pageCandidates](SettingsPermission permission) {
        return PermissionManager(permissions).canOpenAnyOf(pageCandidates(permission));
    };
    // The microphone is never undetermined here (the sound server answers or
    // not), so its button always opens the sound settings.
    s.permissionPages.open = [permissions, pageCandidates](SettingsPermission permission) {
        const PermissionManager manager(permissions);
        // Accessibility has its own opening call on the manager, while the existence test above
        // still goes by its candidate list. A change to one path does not carry over to the other.
        if (permission == SettingsPermission::accessibility)
            manager.openAccessibilitySettings();
        else
            manager.openSettingsURLCandidates(pageCandidates(permission));
    };

    // The pointer may be null from the start: an absent service and a destroyed one look the same
    // here, and suspending is then skipped.
    QPointer<GlobalHotKeyService> hotKeyService(hotKeys);
    s.setHotKeysSuspended = [hotKeyService](bool suspended) {
        if (hotKeyService)
            hotKeyService->setSuspended(suspended);
    };
    s.observeApplicationActive = [](QObject* context, std::function<void()> onActive) {
        // The signal also reports the application going inactive or hidden, so the filter passes
        // activation alone. The application object must exist when this is called.
        return QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, context,
            [onActive](Qt::ApplicationState state) {
                if (state == Qt::ApplicationActive)
                    onActive();
            });
    };
    s.qwenAsrIsReady = [] { return QwenAsrService::isReady(); };
    s.resolveWhisperBinary = [] { return WhisperService::resolveWhisperBinary().has_value(); };
    // Recognition page.
    s.recognition = SettingsViewServices::Recognition::standard();
    return s;
}

// Looks at site.source once, at binding. Whether the view gets an update control is settled here
// and does not follow a later change of site.
void bindUpdates(
    SettingsViewServices& services, VelmoraUpdateController& updates, const UpdaterBinding::Site& site)
{
    QPointer<VelmoraUpdateController> controller(&updates);
    if (site.source) {
        services.refreshUpdatesIfNeeded = [controller] {
            if (controller)
                controller->refreshIfNeeded();
        };
    } else {
        // An empty body instead of an unset function, so a caller that does not test it can still
        // call it.
        services.refreshUpdatesIfNeeded = [] {};
    }
    // False both when the controller is gone and when it holds no release; the view cannot tell
    // the two apart.
    services.hasAvailableRelease
        = [controller] { return controller && controller->availableRelease().has_value(); };
    // Captures its own copy of site.bundle, so the closure does not refer to site after this
    // function returns.
    services.installedDisplayVersion
        = [bundle = site.bundle] { return VelmoraReleaseUpdater::installedDisplayVersion(bundle); };
    // Contact & Privacy page: the update control and the download page exist
    // only in a build with a release source.
    if (site.source) {
        services.updates = &updates;
        services.downloadPage = site.source->websiteURL();
    }
}

// ---- Local model actions ----
void bindShortRecordArchive(
    SettingsViewServices& services, ShortRecordArchiveMaintenance& archive, ShortRecordOutbox& outbox)
{
    // History page: the archive's summary, moves, clearing and reveal.
    services.shortRecordArchive = &archive;
    // Captures the two addresses, so the closure is valid as long as the objects are. Nesting the
    // second call in the first one's callback is what keeps the order; calling both in a row would
    // not wait for the catalog.
    services.enqueueReconcileDocumentName = [archive = &archive, outbox = &outbox](AppLanguage language) {
        // The catalog's layout step resolves the language folder; the
        // reconcile follows it, whatever the catalog found, so journalled
        // entries still reach their day files when the folder step failed.
        archive->enqueueLoadCatalog(
            language, [outbox, language](const Result<ShortRecordArchiveMaintenance::CatalogSummary>&) {
                ShortRecordArchive::enqueueReconcileDocumentName(outbox, language);
            });
    };
}

void bindRecordsSync(SettingsViewServices& services, RecordsSyncController& controller)
{
    QPointer<RecordsSyncController> sync(&controller);
    // Each time the view is shown it asks whether the drive holds a library.
    services.refreshCloudLibraryPromptIfNeeded = [sync] {
        if (sync)
            sync->refreshAvailableCloudLibraryPromptIfNeeded();
    };
    // A reference into the caller's table, so the assignments below land there; without the
    // ampersand they would fill a copy that is then discarded.
    SettingsViewServices::RecordsSync& s = services.recordsSync;
    s.isEnabled = [sync] { return sync && sync->isEnabled(); };
    s.prefersSyncEnabled = [sync] { return sync && sync->prefersSyncEnabled(); };
    s.isBusy = [sync] { return sync && sync->isBusy(); };
    s.notice = [sync] { return sync ? sync->notice() : std::nullopt; };
    s.hasDetectedExistingCloudLibrary = [sync] { return sync && sync->hasDetectedExistingCloudLibrary(); };
    s.enable = [sync] {
        if (sync)
            sync->enable();
    };
    s.disableKeepingLocalCopy = [sync] {
        if (sync)
            sync->disableKeepingLocalCopy();
    };
    s.disableBeforeFirstCommit = [sync] {
        if (sync)
            sync->disableBeforeFirstCommit();
    };
    // One signal stands for the whole card. The callback gets no argument saying what changed, so
    // it has to ask the getters above again.
    s.observe = [sync](QObject* context, std::function<void()> onChange) {
        if (!sync)
            return QMetaObject::Connection();
        return QObject::connect(sync, &RecordsSyncController::stateChanged, context, std::move(onChange));
    };
}

void bindModels(SettingsViewServices& services, SettingsViewServices::Models models)
{
    // Copied, not moved, because the weak pointers below are still taken from models.
    services.models = models;
    // The view's start-up check verifies the installed Whisper files, so
    // their rows leave the pending state.
    QPointer<WhisperModelManager> whisper(models.whisperModels);
    services.verifyInstalledWhisperModels = [whisper](const QList<WhisperModelTier>& tiers) {
        if (whisper)
            (void)whisper->verifyInstalledModels(tiers);
    };
    QPointer<OllamaModelCatalog> catalog(models.ollamaCatalog);
    // The address comes with each refresh, so a changed one takes effect at the next call without
    // binding again.
    services.refreshOllamaCatalog = [catalog](const QString& baseURL) {
        if (catalog)
            (void)catalog->refresh(baseURL);
    };
    // A coroutine lambda keeps its captures in the closure object, not in the coroutine frame.
    // This one therefore captures nothing and takes the anchor pointer and the alert by value,
    // which the frame keeps while the dialog is open.
    services.confirmWindowModal
        = [](QWidget* anchor, SettingsViewServices::ConfirmationAlert alert) -> QCoro::Task<bool> {
        WindowModalAlert::Request request;
        request.language = alert.language;
        request.message = alert.message;
        request.informativeText = alert.informativeText;
        request.cancelTitle = alert.cancelTitle;
        request.confirmTitle = alert.confirmTitle;
        auto asking = WindowModalAlert::confirm(anchor, std::move(request));
        const bool confirmed = co_await std::move(asking);
        co_return confirmed;
    };
}

// Reads language, readPermissions and permissionPages out of dependencies, so these must be set
// before the call; what is assigned to them afterwards does not reach the guide. Calling it again
// replaces the earlier binding.
void bindUsageGuide(LongSessionWorkbenchView::Dependencies& dependencies, WindowRouter& router,
    AppSettings& settings, UsageGuideServices models)
{
    QPointer<WindowRouter> weakRouter(&router);
    // A plain pointer that the closures use without a check, so the defaults must outlive the
    // view, even though the settings object itself is held weakly below.
    UserDefaults* defaults = &settings.defaults();
    // The usage guide shows over home until it was postponed or completed;
    // its step is stored at every move.
    dependencies.usageGuideIntroSeen = [defaults] { return UsageGuideStorage(*defaults).introSeen(); };
    dependencies.reopenUsageGuide = [defaults] { UsageGuideStorage(*defaults).reopen(); };
    UsageGuideOverlay::PermissionOperations guidePermissions;
    const auto readPermissions = dependencies.settingsServices.readPermissions;
    // Without a reader the three grant functions stay unset, which is different from reporting a
    // permission as refused.
    if (readPermissions) {
        // Each of these three runs the whole permission read and keeps one field, so asking them
        // in turn probes three times.
        guidePermissions.microphoneGranted = [readPermissions] { return readPermissions().microphone; };
        guidePermissions.inputMonitoringGranted = [readPermissions] { return readPermissions().inputMonitoring; };
        guidePermissions.accessibilityGranted = [readPermissions] { return readPermissions().accessibility; };
    }
    const SettingsViewServices::PermissionPages pages = dependencies.settingsServices.permissionPages;
    // Decides at binding whether a page gets an opener; the existence test is not repeated on a
    // click. If the page does not exist, or a page function is unset, the result is an empty
    // std::function.
    const auto pageOpener = [pages](SettingsPermission permission) -> std::function<void()> {
        if (!pages.open || !pages.exists || !pages.exists(permission))
            return {};
        return [pages, permission] { pages.open(permission); };
    };
    guidePermissions.openMicrophoneSettings = pageOpener(SettingsPermission::microphone);
    guidePermissions.openInputMonitoringSettings = pageOpener(SettingsPermission::inputMonitoring);
    guidePermissions.openAccessibilitySettings = pageOpener(SettingsPermission::accessibility);
    // A factory for the guide's card, which can run more than once. Its call operator is const, so
    // models is copied from and not used up by the first card.
    dependencies.makeUsageGuide = [defaults, weakRouter, weakSettings = QPointer(&settings), guidePermissions,
                                      language = dependencies.language, models = std::move(models)](
                                      QWidget* layer, std::function<void(bool)> closed) -> QWidget* {
        // The card takes a pointer to the settings, so none is built once they are gone; the
        // caller must accept nullptr.
        if (!weakSettings)
            return nullptr;
        UsageGuideOverlay::Dependencies guide;
        // The step lives in the defaults and not in the card, so a card built later resumes from
        // the stored step.
        guide.step = [defaults] { return UsageGuideStorage(*defaults).step(); };
        guide.setStep = [defaults](qint64 step) { UsageGuideStorage(*defaults).setStep(step); };
        guide.language = language();
        guide.settings = weakSettings.data();
        // Both ways out mark the introduction as seen before telling the caller, so a handler that
        // asks again reads the stored mark. Later passes false and finish passes true; neither
        // touches the step here.
        const auto close = [defaults, closed](bool finished) {
            UsageGuideStorage(*defaults).setIntroSeen(true);
            if (closed)
                closed(finished);
        };
        // A preparation may end after the card is gone: the screen and the
        // settings are checked when it does.
        guide.onLongEngineReady = [ready = models.longEngineReady, weakSettings](LongSessionEngine engine) {
            if (ready && weakSettings)
                ready(engine);
        };
        guide.onLater = [close] { close(false); };
        guide.onFinish = [close] { close(true); };
        // Null if the router is gone by then; the rest of the card is still built.
        guide.recording = weakRouter ? weakRouter->usageGuideRecorder() : nullptr;
        guide.permissions = guidePermissions;
        guide.whisperModels = models.whisperModels;
        guide.qwenModels = models.qwenModels;
        guide.whisperRuntime = models.whisperRuntime;
        guide.prepareExternalStart = models.prepareExternalStart;
        return new UsageGuideOverlay(std::move(guide), layer);
    };
}

// Works in a fixed order: the settings services first, then the guide that reads them, then the
// caller's hook, and last the move into the view. The objects behind the pointers are not owned
// here, and screen, navigation, commands and updates may be null.
QWidget* makeWorkbench(WindowRouter& router, AppSettings& settings, SettingsViewServices services,
    decltype(LongSessionWorkbenchView::Dependencies::makeFolderManager) makeFolderManager,
    LanguageProvider language, const LongSessionViewModel* screen, WorkbenchNavigation* navigation,
    LongSessionCommands* commands, const VelmoraUpdateController* updates,
    std::function<void(LongSessionWorkbenchView::Dependencies&)> completeDependencies)
{
    QPointer<WindowRouter> weakRouter(&router);
    LongSessionWorkbenchView::Dependencies dependencies { .language = std::move(language) };
    dependencies.settings = &settings;
    dependencies.settingsServices = std::move(services);
    dependencies.makeFolderManager = std::move(makeFolderManager);
    dependencies.screen = screen;
    dependencies.navigation = navigation;
    dependencies.commands = commands;
    dependencies.updates = updates;
    UserDefaults* defaults = &settings.defaults();
    dependencies.displayModeStorage = [defaults] { return LongSessionSettings(*defaults).displayModeStorage(); };
    dependencies.storeDisplayMode = [defaults, weakRouter, weakSettings = QPointer(&settings)](
                                        const QString& mode) {
        // Stored before the window is updated and the signal is sent, because views that read the
        // mode again on that signal must find the new value.
        LongSessionSettings(*defaults).setDisplayModeStorage(mode);
        // The comparison is exact: "standard" selects the standard mode and other text selects
        // minimal. "Standard" with a capital would give minimal, while the store receives the text
        // unchanged.
        if (weakRouter)
            weakRouter->updateLongSessionDisplayMode(mode == QStringLiteral("standard")
                    ? LongSessionDisplayMode::standard
                    : LongSessionDisplayMode::minimal);
        // Every view over the settings reads the mode again.
        if (weakSettings)
            Q_EMIT weakSettings->objectWillChange();
    };
    // Bound with empty services, so the guide has no model managers, no practice preparation and
    // no engine hand-over at this point. The hook further down may call bindUsageGuide again with
    // real ones.
    bindUsageGuide(dependencies, router, settings, {});
    // A settings file that was not one, moved aside when it was opened: said
    // once the window can be read, and kept until the person dismisses it.
    dependencies.takeStartupNotice = [defaults]() -> std::optional<LongSessionStartupNotice> {
        const std::optional<QString> setAside = defaults->takeSetAsideFile();
        if (!setAside)
            return std::nullopt;
        return LongSessionStartupNotice { LocalizedMessage::of<&SettingsL10n::preferencesFileSetAsideTitle>(),
            LocalizedMessage::of<&SettingsL10n::preferencesFileSetAside>(*setAside) };
    };
    // This reader, the withdrawal and the observer below share one request held by the router.
    // Nullopt means none is waiting, and withdrawing writes nullopt back.
    dependencies.settingsOverlayRequest
        = [weakRouter] { return weakRouter ? weakRouter->settingsOverlayRequest() : std::nullopt; };
    dependencies.withdrawSettingsOverlayRequest = [weakRouter] {
        if (weakRouter)
            weakRouter->setSettingsOverlayRequest(std::nullopt);
    };
    dependencies.observeSettingsOverlayRequest = [weakRouter](
                                                     QObject* context, std::function<void()> onChange) {
        if (!weakRouter)
            return QMetaObject::Connection();
        return QObject::connect(weakRouter, &WindowRouter::settingsOverlayRequestChanged, context, onChange);
    };
    // Runs after the bindings above, so the caller can replace them, and before the move below,
    // after which changes to dependencies would be lost.
    if (completeDependencies)
        completeDependencies(dependencies);
    // No parent is passed for the root, so the caller has to take it over.
    return new VelmoraThemedRoot(settings, new LongSessionWorkbenchView(std::move(dependencies)));
}

} // namespace velmora::SettingsWindowBinding
