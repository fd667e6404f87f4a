// The long-session services of the application: the engines, the store and
// its environment, the record archive, the post-meeting analysis and the
// coordinator with its view model.
#include "VelmoraTrovik/app/TrovikApp.h"

#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/concurrency/SerialExecutor.h"
#include "VelmoraBase/concurrency/SleepFor.h"
#include "VelmoraBase/concurrency/SpawnTask.h"
#include "VelmoraBase/concurrency/TaskKeeper.h"
#include "VelmoraBase/concurrency/ThreadHop.h"
#include "VelmoraBase/dates/Calendar.h"
#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraBase/files/AppFolders.h"
#include "VelmoraBase/files/CloudDrive.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/net/HttpClient.h"
#include "VelmoraBase/notifications/NotificationCenter.h"
#include "VelmoraBase/speech/SpeechRecognizerBackend.h"
#include "VelmoraPlatform/x11/CompositorWatch.h"
#include "VelmoraTrovik/adapters/audio/LiveMicrophone.h"
#include "VelmoraTrovik/adapters/audio/PulseAudioSystemAudio.h"
#include "VelmoraTrovik/adapters/delivery/LinuxDeliveryDesktop.h"
#include "VelmoraTrovik/adapters/designkit/DesktopAppearanceFeed.h"
#include "VelmoraTrovik/adapters/hotkeys/X11HotKeyPlatform.h"
#include "VelmoraTrovik/adapters/keyring/KeyringCredentialStore.h"
#include "VelmoraTrovik/app/AppServices.h"
#include "VelmoraTrovik/app/GracefulQuitController.h"
#include "VelmoraTrovik/app/IntentPromptMapper.h"
#include "VelmoraTrovik/app/IntentSheetPresenter.h"
#include "VelmoraTrovik/app/LaunchAtLoginController.h"
#include "VelmoraTrovik/app/LongSessionBindings.h"
#include "VelmoraTrovik/app/LongSessionNoRecordArchive.h"
#include "VelmoraTrovik/app/LongSessionRecordArchiveBindings.h"
#include "VelmoraTrovik/app/LongSessionUnavailableAnalysisStages.h"
#include "VelmoraTrovik/app/PermissionManager.h"
#include "VelmoraTrovik/app/QwenEngineBindings.h"
#include "VelmoraTrovik/app/RecordsRootActivityProbe.h"
#include "VelmoraTrovik/app/SettingsWindowBinding.h"
#include "VelmoraTrovik/app/ShortDictationPanelController.h"
#include "VelmoraTrovik/app/StatusBar.h"
#include "VelmoraTrovik/app/StatusBarController.h"
#include "VelmoraTrovik/app/StructureModelLaunchHeal.h"
#include "VelmoraTrovik/app/StructureWarmupBindings.h"
#include "VelmoraTrovik/app/UpdaterBinding.h"
#include "VelmoraTrovik/app/VelmoraAppDelegate.h"
#include "VelmoraTrovik/app/WindowRouter.h"
#include "VelmoraTrovik/app/WorkbenchLaunch.h"
#include "VelmoraTrovik/audio/AudioCapturePipeline.h"
#include "VelmoraTrovik/audio/AudioPipeline.h"
#include "VelmoraTrovik/audio/DeviceAvailabilityMonitor.h"
#include "VelmoraTrovik/audio/LongSessionMeetingCapture.h"
#include "VelmoraTrovik/audio/SessionManager.h"
#include "VelmoraTrovik/audio/SessionSampleRecorder.h"
#include "VelmoraTrovik/audio/TranscriptAccumulator.h"
#include "VelmoraTrovik/audio/VoiceActivityDetector.h"
#include "VelmoraTrovik/correction/ASRPronunciationResources.h"
#include "VelmoraTrovik/correction/ConservativeDisfluencyCleaner.h"
#include "VelmoraTrovik/correction/LanguageDetector.h"
#include "VelmoraTrovik/correction/LearnedCorrectionStore.h"
#include "VelmoraTrovik/correction/StructureLanguageRecognizer.h"
#include "VelmoraTrovik/delivery/AccessibilityWriter.h"
#include "VelmoraTrovik/delivery/DeliveryCommitCoordinator.h"
#include "VelmoraTrovik/delivery/DeliveryCommitLedger.h"
#include "VelmoraTrovik/delivery/Pasteboard.h"
#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLSystemAppearance.h"
#include "VelmoraTrovik/designkit/VelmoraThemedRoot.h"
#include "VelmoraTrovik/dictation/RecordingViewModel.h"
#include "VelmoraTrovik/dictation/ShortDictationController.h"
#include "VelmoraTrovik/dictation/ShortDictationCorrectionSnapshot.h"
#include "VelmoraTrovik/dictation/ShortDictationJournal.h"
#include "VelmoraTrovik/engines/RuntimeArchiveListing.h"
#include "VelmoraTrovik/engines/qwen/QwenAsrService.h"
#include "VelmoraTrovik/engines/qwen/QwenLiveAsrClient.h"
#include "VelmoraTrovik/engines/whisper/WhisperBackendPolicy.h"
#include "VelmoraTrovik/engines/whisper/WhisperModelManager.h"
#include "VelmoraTrovik/engines/whisper/WhisperProcessRunner.h"
#include "VelmoraTrovik/engines/whisper/WhisperRuntimeManager.h"
#include "VelmoraTrovik/engines/whisper/WhisperService.h"
#include "VelmoraTrovik/hotkeys/GlobalHotKeyService.h"
#include "VelmoraTrovik/llm/LocalStructureInferenceCoordinator.h"
#include "VelmoraTrovik/llm/OllamaBootstrap.h"
#include "VelmoraTrovik/llm/OllamaModelCatalog.h"
#include "VelmoraTrovik/llm/StructurePipeline.h"
#include "VelmoraTrovik/longsession/LongSessionCoordinator.h"
#include "VelmoraTrovik/longsession/LongSessionCoordinatorDependencies.h"
#include "VelmoraTrovik/longsession/LongSessionEngineResolver.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/longsession/SessionArtifactRetention.h"
#include "VelmoraTrovik/panel/HotkeyToastPresenter.h"
#include "VelmoraTrovik/panel/MainPanelView.h"
#include "VelmoraTrovik/recognition/QwenShortDictationPreparedAdmission.h"
#include "VelmoraTrovik/recognition/QwenShortDictationRecognizer.h"
#include "VelmoraTrovik/recognition/ShortCaptureSpeechEvidenceAnalyzer.h"
#include "VelmoraTrovik/recognition/ShortDictationRecognizerRegistry.h"
#include "VelmoraTrovik/recognition/ShortDictationWarmRecognizerPool.h"
#include "VelmoraTrovik/records/bridge/DesktopRecordsEntry.h"
#include "VelmoraTrovik/records/bridge/RecordsSyncConfiguration.h"
#include "VelmoraTrovik/records/short/ShortRecordArchiveMaintenance.h"
#include "VelmoraTrovik/records/short/ShortRecordOutboxEngine.h"
#include "VelmoraTrovik/recordsync/LongRecordSubmitter.h"
#include "VelmoraTrovik/recordsync/RecordsSyncController.h"
#include "VelmoraTrovik/resources/LocalHeavyTaskScheduler.h"
#include "VelmoraTrovik/resources/MemoryMonitor.h"
#include "VelmoraTrovik/resources/ProductSessionLease.h"
#include "VelmoraTrovik/resources/SystemMemoryPressureGuard.h"
#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"
#include "VelmoraTrovik/safety/GateFileManager.h"
#include "VelmoraTrovik/safety/PathGate.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingAnalysisRun.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRunTable.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordReconcile.h"
#include "VelmoraTrovik/sessions/store/LongSessionRecordPresentation.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/CloudApiKeyStore.h"
#include "VelmoraTrovik/settings/SettingsL10n.h"
#include "VelmoraTrovik/updater/VelmoraUpdateController.h"
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"
#include "VelmoraTrovik/workbench/LongSessionEnginePickerPresenter.h"
#include "VelmoraTrovik/workbench/WorkbenchNavigation.h"
#include "VelmoraTrovik/workbench/folders/LongSessionFolderArchiveOperations.h"
#include "VelmoraTrovik/workbench/folders/LongSessionFolderManagerModel.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLocale>
#include <QPointer>

#include <thread>

namespace velmora {

// Builds the long-session side from the bottom up: screen state first, then the store environment,
// records sync, the submitter and the archive, and the coordinator last. Later objects receive
// references or raw pointers to earlier ones, so a step cannot move above the one that makes its
// inputs. The services, the clock and the application settings must exist before the call, since
// they are dereferenced here. The window router need not exist yet, because the closures look it
// up when they run.
void TrovikApp::buildLongSession(std::function<void(const QString&, double)> presentToast)
{
    // Many closures below capture raw pointers taken from these services with get(), which keep
    // nothing alive. They rely on the services being destroyed after everything built here, so a
    // service must not be replaced or reset while the coordinator, the submitter or the sync
    // controller can still call back.
    AppServices& app = *m_services;
    // The closures below capture this name by reference. As it is itself a reference, they refer
    // to the clock object in the options and not to a local of this function, so they stay valid
    // after it returns for as long as that clock lives. The pointer must not be null.
    Clock& clock = *m_options.clock;
    // The session folder is worked out once, here. The folder operations, the records sync and the
    // archive all ask this view model for historyBaseDirectory() instead of deriving a path again,
    // so they agree on where the sessions are. Computing the path separately in one of them could
    // split the sessions from their records.
    m_longSessionViewModel = std::make_unique<LongSessionViewModel>(
        SessionArtifactRetention::longSessionBaseDirectory(AppFolderRoots::fromSystem().genericDataDir));
    m_workbenchNavigation = std::make_unique<WorkbenchNavigation>();
    // The navigation takes the view model by reference, so the view model has to be built first
    // and must not be swapped for another one afterwards.
    m_workbenchNavigation->follow(*m_longSessionViewModel);
    // Separate from the short dictation's guard: the live start installs
    // its own handlers on it.
    m_longSessionMemoryGuard
        = std::make_unique<SystemMemoryPressureGuard>(clock, &SystemMemoryPressureGuard::readSystemPressure);
    // The engine picker, the choice of the first Qwen helper and the coordinator all use this one
    // resolver, so they judge the selected engine by the same model manager.
    m_longSessionEngines = std::make_unique<LongSessionEngineResolver>(*app.whisperModels);
    // Record archive binding: what a session's record file shows.
    m_recordPresentation = LongSessionRecordArchiveBindings::recordPresentation(*app.cloudDrive, clock);
    // The values are matched to the members by position, so a change to the order of the members
    // in Environment has to be repeated here. The object is held as const because the folder
    // operations, the sync controller, the archive writer, the analysis and the coordinator share
    // it, and none of them may change it under the others.
    m_longSessionStoreEnvironment = std::make_unique<const LongSessionTranscriptStore::Environment>(
        LongSessionTranscriptStore::Environment {
            clock, *app.files, *m_recordPresentation, &LongSessionBindings::listPreviewText });

    // Records submission: finished and edited sessions reach the records
    // root through per-session journals in the data folder.
    m_recordFolderOperations = std::make_unique<const LongSessionRecordArchive::FolderOperationEnvironment>(
        LongSessionRecordArchiveBindings::folderOperations(*app.cloudDrive, *app.files,
            *m_longSessionStoreEnvironment, m_longSessionViewModel->historyBaseDirectory()));
    // Records sync: the one controller that moves the records root between
    // a local folder and the cloud drive's folder, and watches the latter.
    m_recordsActivity = recordsRootActivityProbe(*app.quitController);
    // The closures in this list separate what is fixed from what is read late. The sessions folder
    // is copied now, while the cloud setting is read from the defaults on each reconcile pass: if
    // the user turns the cloud on after start, the next pass already sees true. The desktop
    // folder, the configured archive folder and the system languages are likewise asked for at the
    // time of the call. The result of a reconcile pass is dropped on purpose, so a failure there
    // does not reach the controller through this closure.
    m_recordsSync = std::make_unique<RecordsSyncController>(RecordsSyncController::Environment {
        UserDefaults::standard(), *app.cloudDrive, *app.files, clock, *app.notifications,
        *app.learnedCorrections, *app.lease, *m_recordsActivity,
        ExecuteSafetyGate::productVelmoraSupportRoot(), m_longSessionViewModel->historyBaseDirectory(),
        [] { return DesktopRecordsEntry::legacyDesktopBaseDirectory(); },
        [archive = app.shortRecordArchive.get()] { return archive->resolvedConfiguredBaseDirectory(); },
        [operations = m_recordFolderOperations.get(),
            sessions = m_longSessionViewModel->historyBaseDirectory()] {
            (void)LongSessionRecordArchive::reconcileArchivedDocuments(std::nullopt, sessions,
                UserDefaults::standard().boolValue(RecordsSyncConfiguration::cloudEnabledKey), *operations);
        },
        // The calendar is made for each index built, not at start: it loads
        // time-zone and calendar data an idle application never needs.
        [store = m_longSessionStoreEnvironment.get(), drive = app.cloudDrive.get(), &clock](
            const QString& records, const QString& sessions, AppLanguage language) {
            return RecordPresentationIndexBridge::snapshot(records, sessions, language,
                { *store, UserDefaults::standard(), *drive, Calendar::current(clock) });
        },
        LongSessionRecordArchiveBindings::noStarterGuide(), [] { return QLocale::system().uiLanguages(); } });
    // The path is only put together here; QDir::filePath creates no folder. The index request is
    // assigned separately below and has to be in place before the environment is moved into the
    // submitter, as a later assignment would not reach it.
    LongRecordSubmitter::Environment submitterEnvironment {
        QDir(AppFolders(AppFolderRoots::fromSystem()).applicationDataFolderPath())
            .filePath(QStringLiteral("Records Submit/Long")),
        clock, *m_recordFolderOperations
    };
    // A record published into the shared library asks for the index; the
    // request comes from a drain's thread.
    submitterEnvironment.requestPresentationIndex = [sync = m_recordsSync.get()](const QString& sessions) {
        // The queued connection hands the work to the event loop of the controller's thread and
        // returns at once, so the drain does not wait for the index. The folder path is copied
        // into the closure, because the caller's reference may be gone when the event is
        // delivered. Qt drops the event if the controller is destroyed first, but the controller
        // must still be alive when the request itself is made.
        QMetaObject::invokeMethod(
            sync,
            [sync, sessions] {
                (void)spawnTask([sync = QPointer<RecordsSyncController>(sync), sessions](
                                    CancellationToken) -> QCoro::Task<> {
                    // The controller can be destroyed between spawning the task and running its
                    // body. The QPointer is then null and the task ends without publishing. The
                    // cancellation token has no name here, so this body does not react to a cancel
                    // by itself.
                    if (!sync)
                        co_return;
                    QCoro::Task<> publishing = sync->publishPresentationIndexIfEnabled(sessions);
                    co_await std::move(publishing);
                });
            },
            Qt::QueuedConnection);
    };
    // Built after the sync controller, whose raw pointer the index request holds, and before the
    // archive, whose derived updates go through this submitter.
    m_longRecordSubmitter = std::make_unique<LongRecordSubmitter>(std::move(submitterEnvironment));
    // The executor is only created here; this function queues nothing on it.
    m_recordsStartup = std::make_unique<SerialExecutor>(QStringLiteral("Velmora.RecordsStartup"));

    // Record archive binding: a stored session moved into a folder gets its
    // record written there, or its record moved along; a deleted session's
    // record is checked and trashed; a deleted session folder goes to the
    // trash through the deletion gate; reconcile passes use the folder operations.
    m_longSessionArchive = std::make_unique<LongSessionNoRecordArchive>(
        *app.files, m_longSessionViewModel->historyBaseDirectory(),
        LongSessionRecordArchiveBindings::archiveWriter(*app.cloudDrive, *app.files,
            *m_longSessionStoreEnvironment, m_longSessionViewModel->historyBaseDirectory()),
        LongSessionRecordArchiveBindings::folderOperations(*app.cloudDrive, *app.files,
            *m_longSessionStoreEnvironment, m_longSessionViewModel->historyBaseDirectory()),
        // A derived update of a session finished in the background goes
        // through the submitter's journal.
        [submitter = m_longRecordSubmitter.get(), settings = m_appSettings.get()](
            const QString& sessionDirectory) -> Result<void> {
            // Both language values are read when the update is queued, so a language changed since
            // start applies to the next derived update.
            const auto queued = submitter->enqueueDerivedUpdate(sessionDirectory, std::nullopt, std::nullopt,
                settings->appLanguage(), QLocale::system().uiLanguages());
            // The submitter's error goes back to the archive unchanged. On success the returned
            // value is dropped, so the caller learns that the update was queued and not that the
            // record has been written.
            if (!queued)
                return std::unexpected(queued.error());
            return {};
        },
        // Records sync binding: the index, the monitoring of the shared
        // library and the desktop entry are the controller's.
        m_recordsSync.get());

    // Collects the callbacks through which the coordinator reaches the platform and the rest of
    // the application. It is moved into the coordinator at the end, so a callback assigned after
    // that has no effect. makeLiveAsr is also used before that, to make the first Qwen helper.
    LongSessionCoordinator::Operations operations;
    operations.microphonePermissionRequester = &TrovikApp::requestMicrophonePermissionIfNeeded;
    // Record archive binding: the record folder of a session's record.
    operations.historyFolderName = LongSessionRecordArchiveBindings::historyFolderName(*app.cloudDrive);
    // Asked anew on each call and not remembered, so the answer follows a default output that
    // changes while the application runs.
    operations.systemAudioAvailability
        = [&clock] { return PulseAudioSystemAudio::hasDefaultOutputMonitor(clock); };
    // The one factory for Qwen helpers: the first helper below and those the coordinator asks for
    // later are made in the same way and differ in their configuration. The folders are looked up
    // at each call.
    operations.makeLiveAsr = [&clock, files = app.files.get()](QwenLiveAsr::Configuration configuration) {
        return std::shared_ptr<QwenLiveAsr>(QwenLiveAsrClient::create(
            std::move(configuration), AppFolders(AppFolderRoots::fromSystem()), clock, *files));
    };
    // Uses the same backend policy that the coordinator's WhisperService is given below, so the
    // warm server and the one-shot service follow one choice of backend.
    operations.whisperServerConfiguration
        = [backends = app.whisperBackend.get()](const LongSessionCoordinator::WhisperWarmupRequest& request) {
              return LongSessionBindings::whisperServerConfiguration(*backends, request);
          };
    // Evaluated at each request, so it reflects the state at that moment. The session state is
    // held through a QPointer, while the update and quit controllers are raw pointers that must
    // outlive the coordinator.
    operations.liveStartRefusal = [updates = app.updates.get(), quit = app.quitController.get(),
                                      state = QPointer<RecordingSessionState>(m_sessionState.get())] {
        // The restart is tested first and wins over a quit. With an update hand-off pending and a
        // quit pending as well, the answer is restarting, not quitting.
        if (updates->isRestarting() || quit->pendingUpdateHandoff())
            return LongSessionCoordinator::LiveStartRefusal::restarting;
        // A session state that no longer exists counts as no pending quit, so the result is then
        // none.
        if (state && state->isQuitPending())
            return LongSessionCoordinator::LiveStartRefusal::quitting;
        return LongSessionCoordinator::LiveStartRefusal::none;
    };
    operations.presentToast = std::move(presentToast);
    // The cold fallback's one-shot child shares the short dictation's record
    // of the running Qwen process, so a quit stops whichever one runs.
    operations.qwenColdProcessRunner = [qwenProcess = app.qwenProcess.get(), &clock](
                                           QString binary, QStringList arguments, CancellationToken cancel) {
        // The caller's token is passed on, so a cancel reaches the running child, and the shared
        // process record is passed by reference so that the child is entered in the same place as
        // one started by short dictation.
        return QwenAsrService::runProcessCancellable(std::move(binary), std::move(arguments),
            QwenShortDictationRecognizer::kNoDeadlineProcessSeconds, *qwenProcess, std::move(cancel), clock);
    };
    // Each live capture gets a microphone pipeline of its own; a meeting adds
    // the default output's monitor through the sound server.
    operations.makeLiveMicrophonePipeline = [&clock, files = app.files.get(),
                                                sampleRoots = app.deliveryAudioSampleRoots,
                                                language = app.interfaceLanguage] {
        // A fresh environment is filled for each capture, so two captures never share one. The
        // sample roots and the interface language come from copies the closure took when it was
        // made. The sample roots go to the gate that deletes delivery audio.
        AudioPipeline::Environment environment;
        environment.clock = &clock;
        environment.deleteDeliveryAudio
            = AudioPipeline::Environment::deleteDeliveryAudioThroughGate(*files, sampleRoots);
        environment.interfaceLanguage = language;
        // The audio engine is opened inside the callback, so building the application opens no
        // microphone; that waits until a live capture asks for a pipeline.
        return std::make_shared<AudioPipeline>(
            LiveMicrophone::openEngine(clock), nullptr, std::move(environment));
    };
    // The meeting capture takes over the references to the microphone pipeline and the mixer that
    // it is handed, and does not open a second microphone. Its system-audio environment is made
    // anew for each meeting.
    operations.makeMeetingCapture = [&clock](std::shared_ptr<AudioPipeline> microphone,
                                        std::shared_ptr<LongSessionMeetingMixer> mixer) {
        return std::make_shared<LongSessionMeetingCapture>(
            std::move(microphone), std::move(mixer), PulseAudioSystemAudio::meetingCaptureEnvironment(clock));
    };
    operations.liveWorkFolder = [] { return AppFolders(AppFolderRoots::fromSystem()).workFolder(); };
    // Each clean-up run gets a pipeline over the application's local lane.
    operations.makeStructurePipeline
        = [services = m_services.get()] { return makeStructurePipeline(*services); };
    // The two window callbacks below go through this guarded pointer and read the members when
    // they run. Copying the members now would not work: the coordinator, for one, is not built
    // until the end of this function.
    QPointer<TrovikApp> self(this);
    operations.chooseAudioFile = [self](const QString& message,
                                     std::function<void(std::optional<QString>)> chosen) {
        // Without an application or a window router the parent is null and the file chooser is
        // still asked for, so the coordinator's request does not end here without a call. The
        // engine picker below differs: it does nothing in that case.
        QWidget* parent = self && self->m_windowRouter ? self->m_windowRouter->longSessionWindow() : nullptr;
        LongSessionBindings::chooseAudioFile(parent, message, std::move(chosen));
    };

    // The engine picker the coordinator asks for when the selected model
    // cannot record long sessions, over the workbench window.
    m_enginePicker
        = std::make_unique<LongSessionEnginePickerPresenter>(*m_longSessionEngines, *m_appSettings);
    // The coordinator is checked although it is not passed on. Its member stays null until create
    // has returned, so a request raised during its construction is ignored instead of opening a
    // picker for a half-built session side. The picker and the view model need no check, as both
    // are built before this callback is set.
    operations.onEngineSelectionRequired = [self] {
        if (!self || !self->m_windowRouter || !self->m_longSessionCoordinator)
            return;
        LongSessionBindings::presentEnginePicker(*self->m_enginePicker, *self->m_windowRouter,
            *self->m_longSessionViewModel, *self->m_appSettings, self->m_appSettings->appLanguage());
    };

    // The Qwen helper of the engine the settings select now, replaced when a
    // session adopts a configuration of its own.
    std::shared_ptr<QwenLiveAsr> liveAsr
        = m_longSessionEngines->selectedConfiguration(*m_appSettings).makeQwenHelper(operations.makeLiveAsr);
    // Final insights: the post-meeting analysis over the process's one run
    // table. Its stages are not installed yet, so every analysis fails as
    // unavailable.
    m_longSessionAnalysisRuns = std::make_unique<LongSessionAnalysisRunTable>(
        [settings = m_appSettings.get()] { return settings->appLanguage(); });
    // The run table is built first because the analysis refers to it, and the coordinator gets the
    // same table below. With two tables, a run started through one would not be seen through the
    // other.
    m_longSessionPostMeetingAnalysis = std::make_unique<LongSessionPostMeetingAnalysisRun>(
        LongSessionPostMeetingAnalysisRun::Dependencies { *m_longSessionAnalysisRuns,
            *m_longSessionStoreEnvironment, clock, unavailablePostMeetingAnalysisStages() });
    // Comes last because it draws on nearly everything above. The archive, the analysis and the
    // run table are passed as raw pointers: this object keeps owning them, and they must outlive
    // the coordinator. The operations and the Qwen helper are moved in and must not be used
    // afterwards. The values are matched by position, so a new dependency has to be added here at
    // the place it has in Dependencies.
    m_longSessionCoordinator = LongSessionCoordinator::create(
        LongSessionCoordinator::Dependencies { *m_longSessionViewModel, *m_appSettings, *m_longSessionEngines,
            *app.learnedCorrections, *m_longSessionMemoryGuard, *m_longSessionStoreEnvironment, clock,
            *app.lease, *app.warmPool, *app.scheduler, *app.tasks, std::move(liveAsr),
            std::make_shared<WhisperPersistentSession>(clock, WhisperPersistentSession::kDrainTimeout,
                WhisperPersistentSession::AddressSource {}, app.whisperServers),
            std::move(operations), *app.files, WhisperService(*app.whisperBackend, clock, *app.files),
            m_longSessionArchive.get(), m_longSessionPostMeetingAnalysis.get(),
            m_longSessionAnalysisRuns.get() });
}

} // namespace velmora
