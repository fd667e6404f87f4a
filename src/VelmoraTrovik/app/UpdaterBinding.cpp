/*
 * Builds the set of callbacks the update controller works through, and does the updater's share of
 * a program start. operations() moves the site into one Shared object, and the release callbacks
 * each hold a reference count on it, so its HTTP client and folders live as long as they do. The
 * quit controller and the recogniser pool are captured as bare pointers, and the clock and file
 * manager as references, so these must outlive the callbacks. An install passes its launch and
 * cleanup functions to the quit controller, then relies on the termination request to end the
 * program.
 */
#include "VelmoraTrovik/app/UpdaterBinding.h"

#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/net/HttpClient.h"
#include "VelmoraTrovik/app/GracefulQuitController.h"
#include "VelmoraTrovik/app/WindowModalAlert.h"
#include "VelmoraTrovik/designkit/VelmoraResourceBundle.h"
#include "VelmoraTrovik/recognition/ShortDictationWarmRecognizerPool.h"
#include "VelmoraTrovik/updater/VelmoraReleaseUpdater.h"
#include "VelmoraTrovik/updater/VelmoraUpdateL10n.h"

#include <QDialog>
#include <QWidget>

#include <memory>

#include <unistd.h>

namespace velmora::UpdaterBinding {

namespace {

using Work = VelmoraUpdateController::ActiveWorkKind;
using GracefulQuitPolicy::isBusyLongPhase;
using GracefulQuitPolicy::isLiveShortState;

// What the bound operations share for the controller's life: the site, the
// feed's and the download's client, the folders staging is made in and the
// deletion gate's file system they are removed through.
struct Shared {
    // The folders are built from the member `site`, because `s` has already been moved from.
    // Members are initialised in declaration order, so `site` has to stay declared before
    // `folders`.
    Shared(Site s, Clock& clock, GateFileManager& files)
        : site(std::move(s)), http(clock), folders(site.roots), clock(clock), files(files)
    {
    }

    VelmoraReleaseUpdater::Environment environment()
    {
        // The result points into this object, so Shared must outlive every task started with it.
        return { &http, site.source, &folders, &clock, site.userId, QString(), site.readOnlyProbe, QString(),
            &files };
    }

    Site site;
    HttpClient http;
    AppFolders folders;
    Clock& clock;
    GateFileManager& files;
};

// The window is itself a dialog, or an alert of its own is already up: the
// restart question then stands on its own rather than on or beside it.
bool hasAlertUp(const QWidget* window)
{
    if (qobject_cast<const QDialog*>(window))
        return true;
    // findChildren() searches the whole tree below the window and also returns hidden dialogs,
    // hence the visibility test. A visible dialog that is not modal does not count as an alert.
    for (const QDialog* dialog : window->findChildren<QDialog*>()) {
        if (dialog->isVisible() && dialog->windowModality() != Qt::NonModal)
            return true;
    }
    return false;
}

} // namespace

Site Site::running()
{
    // The fields not set here keep their header defaults; an empty userId, for example, later
    // stands for the effective user.
    Site site;
    site.source = VelmoraReleaseSource::builtIn();
    site.destination = VelmoraReleaseUpdater::runningInstallLocation();
    site.bundle = VelmoraAppBundle::running();
    site.roots = AppFolderRoots::fromSystem();
    return site;
}

void finishStart(const Site& site, const QProcessEnvironment& environment, GateFileManager& files)
{
    const AppFolders folders(site.roots);
    const QString marker = environment.value(VelmoraReleaseUpdater::kStartedMarkerVariable);
    // An unset variable reads as an empty string. With a marker present the function returns even
    // when the announcement is refused, so a start made by the installer never reaches the removal
    // below.
    if (!marker.isEmpty()) {
        if (!VelmoraReleaseUpdater::announceStarted(marker, folders.workFolderPath()))
            TROVLOG_ERROR(Trovlog::general, "Update: the installer's start file was refused");
        return;
    }
    VelmoraReleaseUpdater::removeUpdateLeftovers(site.destination, folders.workFolderPath(), files);
}

VelmoraUpdateController::ActiveWorkKind activeWork(const GracefulQuitController& quit)
{
    if (const auto& session = quit.longSession()) {
        // A long session that meets none of these conditions does not settle the answer: the short
        // dictation is still examined. When both are busy, longRecording wins.
        if (isBusyLongPhase(session->phase()) || session->hasPendingFileTranscription()
            || session->hasPendingContinuationSave() || session->hasUnwrittenRecordsWithoutCapture()
            || session->hasPendingBackgroundAnalysisWork())
            return Work::longRecording;
    }
    const auto& dictation = quit.shortDictation();
    if (!dictation)
        return Work::none;
    if (isLiveShortState(dictation->recordingState()) || dictation->isPreparingRecording()
        || dictation->hasPendingShortDelivery() || dictation->isStructuring())
        return Work::shortRecording;
    return Work::none;
}

QCoro::Task<bool> confirmRestart(QWidget* window, QString version, AppLanguage language)
{
    // Without a window, or with an alert already up on it, the anchor is null and confirm() shows
    // an application-modal box with no parent.
    QWidget* anchor = window && !hasAlertUp(window->window()) ? window->window() : nullptr;
    // Brought to the front; a window manager may keep the focus elsewhere,
    // and the alert still shows.
    if (anchor) {
        anchor->raise();
        anchor->activateWindow();
    }
    WindowModalAlert::Request request;
    request.language = language;
    request.icon = QMessageBox::Information;
    request.message = VelmoraUpdateL10n::restartPromptTitle(language);
    request.informativeText = VelmoraUpdateL10n::readyToRestartPromptMessage(language, version);
    request.confirmTitle = VelmoraUpdateL10n::restartAndUpdateButton(language);
    request.cancelTitle = VelmoraUpdateL10n::laterButton(language);
    request.confirmIsDefault = true;
    const bool restart = co_await WindowModalAlert::confirm(anchor, std::move(request));
    co_return restart;
}

VelmoraUpdateController::Operations operations(Site site, Parts parts)
{
    auto shared = std::make_shared<Shared>(std::move(site), parts.clock, parts.files);
    // This takes the address of the controller that the reference names, not of a field in
    // `parts`, which ends with this function.
    GracefulQuitController* quit = &parts.quit;
    ShortDictationWarmRecognizerPool* pool = &parts.warmPool;

    VelmoraUpdateController::Operations ops;
    // The captured pointer lives in this callable, not in the coroutine's frame, so the callable
    // has to stay in place until the task has finished.
    ops.latestRelease = [shared]() -> QCoro::Task<VelmoraUpdateController::LatestResult> {
        auto fetching
            = VelmoraReleaseUpdater::latest(shared->environment(), VelmoraReleaseUpdater::currentOSVersion());
        co_return co_await std::move(fetching);
    };
    ops.installedVersion = [shared] { return VelmoraReleaseUpdater::installedVersion(shared->site.bundle); };
    // The same place and user the download is checked against.
    ops.installLocationProblem = [shared]() -> std::optional<VelmoraInstallLocationProblem> {
        const std::optional<VelmoraReleaseVersion> current
            = VelmoraReleaseUpdater::installedVersion(shared->site.bundle);
        // The location check needs a version to compare with, so without one the answer is
        // notThisBuild and the folder is not examined.
        if (!current)
            return VelmoraInstallLocationProblem::notThisBuild;
        return VelmoraReleaseUpdater::installLocationProblem(shared->site.destination, *current,
            shared->site.userId.value_or(uint(::geteuid())), shared->site.readOnlyProbe);
    };
    ops.downloadAndPrepare
        = [shared](VelmoraInstallableRelease release) -> QCoro::Task<VelmoraUpdateController::PrepareResult> {
        // The installed version is passed on as an optional and may be empty here, unlike in the
        // location check above.
        auto preparing = VelmoraReleaseUpdater::downloadAndPrepare(shared->environment(), std::move(release),
            shared->site.destination, VelmoraReleaseUpdater::installedVersion(shared->site.bundle));
        co_return co_await std::move(preparing);
    };

    VelmoraReleaseUpdater::InstallEnvironment install;
    // Only hands both functions over; neither the launch nor the cleanup runs here.
    install.registerHandoff = [quit](VelmoraReleaseUpdater::InstallHandoff handoff) {
        quit->setPendingUpdateHandoff(GracefulQuitController::PendingUpdateHandoff {
            std::move(handoff.launchInstaller), std::move(handoff.cancelCleanup) });
    };
    install.evictIdleWarmRecognizer = [pool]() -> QCoro::Task<> { co_await pool->evictIdleAndWait(); };
    install.terminateAction = parts.requestTermination;
    install.shell = shared->site.shell;
    install.relaunchSettle = shared->site.relaunchSettle;
    install.processId = shared->site.processId;
    ops.installAndRestart
        = [shared, install](VelmoraPreparedUpdate prepared,
              std::function<void()> onCancelled) -> QCoro::Task<VelmoraUpdateController::InstallResult> {
        // The captured `install` is const inside this lambda, so each call works on its own copy,
        // which can take the script's path and then be moved.
        VelmoraReleaseUpdater::InstallEnvironment environment = install;
        // Looked up at each install: a build without the script fails there.
        environment.installerScript
            = VelmoraResourceBundle::bundle().url(QStringLiteral("install-update"), QStringLiteral("sh"));
        auto installing = VelmoraReleaseUpdater::installAndRestart(
            shared->environment(), std::move(environment), std::move(prepared), std::move(onCancelled));
        co_return co_await std::move(installing);
    };

    ops.activeWork = [quit] { return activeWork(*quit); };
    ops.presentToast = std::move(parts.presentToast);
    // The front window is asked for when the question is due, not when the callbacks are bound, so
    // the alert goes to whichever window is in front by then. An empty function gives an alert of
    // its own.
    ops.confirmRestart = [frontWindow = std::move(parts.frontWindow)](
                             QString version, AppLanguage language) -> QCoro::Task<bool> {
        QWidget* window = frontWindow ? frontWindow() : nullptr;
        const bool restart = co_await confirmRestart(window, std::move(version), language);
        co_return restart;
    };
    ops.evictIdleWarmRecognizer = [pool]() -> QCoro::Task<> { co_await pool->evictIdleAndWait(); };
    // Without a release source, websiteURL keeps its default value.
    if (shared->site.source)
        ops.websiteURL = shared->site.source->websiteURL();
    return ops;
}

} // namespace velmora::UpdaterBinding
