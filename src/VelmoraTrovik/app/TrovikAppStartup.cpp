// What the application does once it runs: the post-start block and the
// records start-up on its serial queue.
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
#include "VelmoraTrovik/workbench/folders/LongSessionFolderArchiveOperations.h"
#include "VelmoraTrovik/workbench/folders/LongSessionFolderManagerModel.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLocale>
#include <QPointer>

#include <thread>

namespace velmora {

void TrovikApp::runPostStartBlock()
{
    if (m_postStartDone)
        return;
    m_postStartDone = true;

    // Clear local structure model selections the daemon no longer lists.
    spawnTask([settings = QPointer<AppSettings>(m_appSettings.get()), http = m_services->http.get(),
                  files = m_services->files.get(), language = m_services->interfaceLanguage,
                  &clock = m_services->clock](CancellationToken) -> QCoro::Task<> {
        if (!settings)
            co_return;
        auto extract
            = [&clock](const QString& archive, const QString& destination) -> std::expected<void, QString> {
            const auto extracted = RuntimeArchiveListing::extractTarGz(archive, destination, clock);
            if (!extracted)
                return std::unexpected(extracted.error().detail);
            return {};
        };
        auto heal = healLocalStructureModelsAtLaunch(*settings,
            OllamaModelCatalog::systemOperations(
                *http, ExecuteSafetyGate::productVelmoraSupportRoot(), extract, *files, language));
        co_await std::move(heal);
    });

    // Prepare the managed Whisper runtime when some model is present.
    WhisperModelManager& models = *m_services->whisperModels;
    QList<WhisperModelTier> presentModels;
    for (WhisperModelTier tier : kAllWhisperModelTiers) {
        if (WhisperModelManager::isUsable(models.installationState(tier)))
            presentModels.append(tier);
    }
    const bool anyModelPresent = !presentModels.isEmpty();
    // Their digests are checked now, in the background, rather than when the
    // settings window first opens: dictation and the window see one verdict
    // from the start, whichever comes first.
    if (anyModelPresent)
        (void)models.verifyInstalledModels(presentModels);
    if (anyModelPresent) {
        // Runs after the work already queued on the main thread.
        spawnTask([runtime = QPointer<WhisperRuntimeManager>(m_services->whisperRuntime.get())](
                      CancellationToken) -> QCoro::Task<> {
            if (!runtime)
                co_return;
            const Result<QString> installed = co_await runtime->installIfNeeded();
            if (installed) {
                // The runtime's folder sits two levels above the tool.
                const QString id = QDir::cleanPath(*installed + QStringLiteral("/../..")).section(u'/', -1);
                TROVLOG_INFO(Trovlog::general, "AppLaunch: managed Whisper runtime ready id=%{public}s", id);
            } else if (const auto* runtime = installed.error().as<WhisperRuntimeError>();
                       runtime && runtime->kind == WhisperRuntimeError::Kind::unsupportedPlatform) {
                TROVLOG_INFO(Trovlog::general,
                    "AppLaunch: no managed Whisper runtime here; whisper-cli is looked up on PATH");
            } else {
                TROVLOG_ERROR(Trovlog::general,
                    "AppLaunch: managed Whisper runtime migration failed: %{public}s",
                    installed.error().message(AppLanguage::en));
            }
        });
    }

    // Entries a previous run journalled but did not write reach their day
    // files now.
    ShortRecordArchive::enqueueReconcileDocumentName(
        m_services->shortRecordOutbox.get(), m_services->interfaceLanguage());
    // Candidates a previous run journalled but did not publish go out now,
    // then sessions whose records lack their finished insights are queued
    // once, off the main thread.
    m_longRecordSubmitter->resumePendingSubmissions();
    scheduleRecordsStartup();

    // Record archive monitor: a reconcile pass every 300 s over the records
    // root the settings name, until the quit cancels it.
    m_longSessionCoordinator->startRecordArchiveMonitoring(
        300, std::nullopt, m_longSessionViewModel->historyBaseDirectory());
    // End of the record archive monitor.

    m_windowRouter->startWindowStackWatch();
    StructureWarmup::kickIfNeeded(*m_appSettings);
    startPermissionAndHotKeyTask();
    // Up: an installer waiting for this start learns it, or an earlier
    // update's leftovers go.
    UpdaterBinding::finishStart(m_updateSite, m_options.environment, *m_services->files);
}

void TrovikApp::scheduleRecordsStartup()
{
    // Records start-up: the records root is brought in step with the
    // sessions, sync switched on by default, the sessions whose records lack
    // their insights queued, then the desktop entry and the index. No museum
    // of insights exists here, so no session folder comes from one.
    const std::optional<QString> folderName = LongSessionRecordArchive::normalizedConfiguredFolderName(
        UserDefaults::standard().string(QStringLiteral("longSessionRecordFolderName")));
    const AppLanguage language = m_appSettings->appLanguage();
    const QStringList preferred = QLocale::system().uiLanguages();
    const QString sessions = m_longSessionViewModel->historyBaseDirectory();
    // The blocking steps run on the records start-up's own thread, which the
    // application drains before the folder operations and the submitter go.
    auto bootstrap
        = [coordinator = QPointer<LongSessionCoordinator>(m_longSessionCoordinator.get()),
              viewModel = m_longSessionViewModel.get(), sync = m_recordsSync.get(),
              operations = m_recordFolderOperations.get(), submitter = m_longRecordSubmitter.get(),
              executor = m_recordsStartup.get(), store = m_longSessionStoreEnvironment.get(), folderName,
              language, preferred, sessions](CancellationToken token) -> QCoro::Task<> {
        QObject* const home = QCoreApplication::instance();
        const bool shared = UserDefaults::standard().boolValue(RecordsSyncConfiguration::cloudEnabledKey);
        if (!co_await executor->hop())
            co_return;
        (void)LongSessionRecordArchive::reconcileArchivedDocuments(
            std::nullopt, sessions, shared, *operations);
        (void)LongSessionRecordArchive::backfillMissingArchives(
            folderName, language, preferred, std::nullopt, sessions, *operations);
        LongSessionRecordArchive::RootAvailability availability
            = LongSessionRecordArchive::rootAvailability(std::nullopt, sessions, *operations);
        co_await hopTo(home);
        if (token.isCancelled() || !coordinator)
            co_return;
        {
            QCoro::Task<> defaultSync = sync->bootstrapDefaultSyncIfNeeded(true);
            co_await std::move(defaultSync);
        }
        if (token.isCancelled() || !coordinator)
            co_return;
        if (!co_await executor->hop())
            co_return;
        const int queued = submitter->enqueueUnarchivedDerivedUpdatesIfNeeded(
            sessions, std::nullopt, folderName, language, preferred);
        co_await hopTo(home);
        if (token.isCancelled() || !coordinator)
            co_return;
        if (sync->isEnabled()) {
            if (!co_await executor->hop())
                co_return;
            availability = LongSessionRecordArchive::rootAvailability(std::nullopt, sessions, *operations);
            co_await hopTo(home);
            if (token.isCancelled() || !coordinator)
                co_return;
        }
        viewModel->setRecordArchiveRootUnavailable(
            availability == LongSessionRecordArchive::RootAvailability::unavailableWithTrackedArchives);
        if (sync->isEnabled() || queued > 0)
            (void)viewModel->requestHistoryCatalogLoad(viewModel->historyBaseDirectory(), *store);
        sync->ensureDesktopEntry(false);
        QCoro::Task<> publishing = sync->publishPresentationIndexIfEnabled(sessions);
        co_await std::move(publishing);
    };
    m_recordsSync->scheduleStartupBootstrap(std::move(bootstrap));
}

} // namespace velmora
