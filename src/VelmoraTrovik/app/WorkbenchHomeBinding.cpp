/*
 * Connects the workbench's home page to the application's services. The install step finds the
 * workbench view under a root widget, gathers plain pointers and small callbacks into one
 * dependency set, and hands that set over in a single move at the end. The callbacks run later,
 * when the home calls them, so the store, settings and model manager they hold must live as long
 * as the home does.
 */
#include "VelmoraTrovik/app/WorkbenchHomeBinding.h"

#include "VelmoraBase/core/Clock.h"
#include "VelmoraTrovik/adapters/audio/PulseAudioSystemAudio.h"
#include "VelmoraTrovik/app/AppServices.h"
#include "VelmoraTrovik/app/LongSessionRecordArchiveBindings.h"
#include "VelmoraTrovik/app/WindowRouter.h"
#include "VelmoraTrovik/longsession/LongSessionCoordinator.h"
#include "VelmoraTrovik/longsession/LongSessionEngineResolver.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/values/LongSessionEngine.h"

#include <QPointer>

namespace velmora::WorkbenchHomeBinding {

void install(QWidget* root, const Sources& sources)
{
    auto* view = root ? root->findChild<LongSessionWorkbenchView*>() : nullptr;
    // With no root, no workbench view under it, or a view that already has home actions, nothing
    // is touched, and the sources are not even looked at.
    if (!view || view->homeActions())
        return;
    Q_ASSERT(sources.services && sources.settings && sources.coordinator && sources.screen
        && sources.navigation && sources.store && sources.router);
    const AppServices& services = *sources.services;
    LongSessionWorkbenchView::HomeDependencies home;
    home.screen = sources.screen;
    home.navigation = sources.navigation;
    home.commands = sources.coordinator;
    home.systemAppearance = sources.systemAppearance;
    home.clock = sources.clock;
    home.makeMuseum = sources.makeMuseum;
    // A record the museum opens is read as a full history row, waiting for
    // the archive's lock like the history list's own rows.
    home.historyItem = [store = sources.store](const QString& directory) {
        // The store is dereferenced on each call, not copied into the callback.
        return LongSessionTranscriptStore::historyItem(directory, true, true, *store);
    };
    // The slot's weak pointer is copied at this moment, so a tour put into the slot afterwards
    // does not reach this home. Install has to run once the slot is filled.
    if (sources.coachmarks)
        home.coachmarks = *sources.coachmarks;
    std::function<Result<QStringList>()> folders
        = LongSessionRecordArchiveBindings::historyConfiguredFolderNames(
            *services.cloudDrive, *services.files, *sources.store, sources.screen->historyBaseDirectory());
    // A failed listing becomes nullopt, which keeps it distinct from a successful listing that
    // found no folders.
    home.configuredFolderNames = [folders]() -> std::optional<QStringList> {
        Result<QStringList> names = folders();
        if (!names)
            return std::nullopt;
        return *names;
    };
    // The engine named by the stored setting, and whether it is installed
    // and runnable; a stored value naming no engine fails the check.
    const WhisperModelManager* whisper = services.whisperModels.get();
    AppSettings* settings = sources.settings;
    // The setting is read anew on every call, so a change of engine counts without another
    // install. Without a model manager the answer is false.
    home.isSessionEngineReady = [whisper, settings] {
        if (!whisper)
            return false;
        const std::optional<LongSessionEngine> engine
            = longSessionEngineFromString(settings->longSessionDeliveryEngineStorage());
        return engine && LongSessionEngineResolver(*whisper).isReady(*engine, *settings);
    };
    home.hasSystemAudio = [] { return PulseAudioSystemAudio::hasDefaultOutputMonitor(Clock::system()); };
    // The guarded pointer turns null when the router is destroyed, and opening the settings then
    // does nothing.
    QPointer<WindowRouter> router(sources.router);
    home.openSettings = [router] {
        if (router)
            router->showSettingsWindow();
    };
    view->installHome(std::move(home));
}

} // namespace velmora::WorkbenchHomeBinding
