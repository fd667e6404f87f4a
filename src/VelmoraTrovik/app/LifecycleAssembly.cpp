#include "VelmoraTrovik/app/LifecycleAssembly.h"

#include "VelmoraTrovik/app/AppServices.h"
#include "VelmoraTrovik/app/AssemblyLinks.h"
#include "VelmoraTrovik/app/GracefulQuitController.h"
#include "VelmoraTrovik/app/WindowRouter.h"
#include "VelmoraTrovik/audio/SessionSampleRecorder.h"
#include "VelmoraTrovik/delivery/DeliveryCommitCoordinator.h"
#include "VelmoraTrovik/engines/whisper/WhisperProcessRunner.h"
#include "VelmoraTrovik/hotkeys/GlobalHotKeyService.h"
#include "VelmoraTrovik/llm/OllamaBootstrap.h"
#include "VelmoraTrovik/recognition/ShortDictationWarmRecognizerPool.h"
#include "VelmoraTrovik/records/short/ShortRecordOutboxEngine.h"
#include "VelmoraTrovik/recordsync/LongRecordSubmitter.h"
#include "VelmoraTrovik/recordsync/RecordsSyncController.h"
#include "VelmoraTrovik/updater/VelmoraUpdateController.h"

#include <QApplication>
#include <QWidget>

namespace velmora::LifecycleAssembly {

namespace {

// What a quit waits for, flushes and stops among the application's
// services. The hotkey service is not among them: it is built later.
GracefulQuitController::Services productQuitServices(AppServices& app)
{
    GracefulQuitController::Services services;
    services.notificationCenter = app.notifications.get();
    ShortDictationWarmRecognizerPool* pool = app.warmPool.get();
    services.warmRecognizerBusy = [pool] { return pool->hasPooledEntry() || pool->hasDrainInFlight(); };
    services.beginWarmRecognizerEviction = [pool] {
        if (pool->hasPooledEntry())
            pool->beginEvictionOfPooledEntry();
    };
    services.evictWarmRecognizerAndWait = [pool]() -> QCoro::Task<> { co_await pool->evictAndWait(); };
    services.stopRecognizerProcesses = [] { WhisperProcessRunner::stopRunningProcesses(); };
    SessionSampleRecorder* recorder = app.sampleRecorder.get();
    services.flushSampleJournal = [recorder] { recorder->flushPendingIO(); };
    services.flushSampleJournalAsync
        = [recorder]() -> QCoro::Task<> { co_await recorder->flushPendingIOAsync(); };
    DeliveryCommitCoordinator* commits = app.commits.get();
    services.hasPendingAutomaticDelivery = [commits](const DeliverySessionToken& token) {
        return commits->hasPendingAutomaticDelivery(token);
    };
    services.shutdownManagedDaemons
        = [](Clock::Duration killAfter) { OllamaBootstrap::shutdownManagedDaemons(killAfter); };
    services.reapManagedDaemons = [] { OllamaBootstrap::reapStoppingDaemons(); };
    services.flushShortRecordOutbox
        = [outbox = app.shortRecordOutbox.get()] { outbox->flushWritesForQuit(); };
    // The update controller is built after the quit controller.
    services.discardUncommittedPreparedUpdate = [appServices = &app] {
        if (appServices->updates)
            appServices->updates->discardUncommittedPreparedUpdate();
    };
    return services;
}

} // namespace

std::unique_ptr<GracefulQuitController> quitController(AppServices& app, Clock& clock, AssemblyLinks links)
{
    // The hotkey service whose shortcuts a quit releases is built further
    // down; until it exists there are none to release.
    GracefulQuitController::Services quitServices = productQuitServices(app);
    quitServices.relinquishHotKeyOwnership = [hotKeyService = links.hotKeyService] {
        if (GlobalHotKeyService* hotKeys = hotKeyService())
            hotKeys->relinquishOwnership();
    };
    // The records submission is built with the long-session side further
    // down; a quit before that has no journals to publish.
    quitServices.flushLongRecordSubmitter = [longRecordSubmitter = links.longRecordSubmitter] {
        if (LongRecordSubmitter* submitter = longRecordSubmitter())
            submitter->flushWritesForQuit();
    };
    // The records start-up is built with the records sync further down.
    quitServices.stopStartupWrites = [recordsSync = links.recordsSync] {
        if (RecordsSyncController* sync = recordsSync())
            sync->cancelStartupBootstrap();
    };
    return std::make_unique<GracefulQuitController>(clock, std::move(quitServices));
}

Updates updates(AppServices& app, Clock& clock, std::optional<UpdaterBinding::Site> site, AssemblyLinks links)
{
    UpdaterBinding::Parts parts { clock, *app.files, *app.quitController, *app.warmPool,
        // Queued by the install step, so the quit starts once it returned.
        std::move(links.requestTermination),
        // The application's notice, built further down.
        std::move(links.presentToast),
        // The window in front, else the workbench window when it is shown.
        [windowRouter = links.windowRouter]() -> QWidget* {
            if (QWidget* active = QApplication::activeWindow())
                return active;
            WindowRouter* router = windowRouter();
            QWidget* workbench = router ? router->longSessionWindow() : nullptr;
            return workbench && workbench->isVisible() ? workbench : nullptr;
        } };
    Updates built;
    built.site = site ? *site : UpdaterBinding::Site::running();
    built.controller = std::make_unique<VelmoraUpdateController>(
        clock, *app.files, UpdaterBinding::operations(built.site, std::move(parts)));
    return built;
}

} // namespace velmora::LifecycleAssembly
