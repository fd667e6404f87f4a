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

namespace {

// How long the teardown waits for a stopped recognition's worker to end: the
// child's kill grace, its reaping and the removal of its output files.
constexpr std::chrono::milliseconds kRecognitionWorkEndLimit { 10000 };

// One of the view model's commands, when the view model is still there.
QCoro::Task<void> runCommand(
    QPointer<RecordingViewModel> viewModel, QCoro::Task<void> (RecordingViewModel::*command)())
{
    if (!viewModel)
        co_return;
    co_await (viewModel.data()->*command)();
}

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

// The arm's sleeps, on the application's clock.
QCoro::Task<Result<void>> sleepOnClock(Clock& clock, Clock::Duration duration)
{
    co_return co_await sleepFor(clock, duration);
}

// The short-dictation engines over the application's recogniser services.
std::shared_ptr<const ShortDictationRecognizerRegistry> productRecognizers(AppServices& app)
{
    Clock& clock = app.clock;
    SessionSampleRecorder& recorder = *app.sampleRecorder;
    ShortDictationWarmRecognizerPool& pool = *app.warmPool;
    LocalHeavyTaskScheduler& scheduler = *app.scheduler;
    WhisperModelManager& models = *app.whisperModels;
    WhisperRecognitionServices whisper;
    whisper.modelPath = [&models](WhisperModelTier tier) { return models.modelPath(tier); };
    // The same verdict the settings window shows: a file whose digest was
    // never checked is used, and its check starts in the background.
    whisper.isModelUsable = [&models](WhisperModelTier tier) { return models.usableForRecognition(tier); };
    whisper.backendPolicy = app.whisperBackend.get();
    whisper.environment.pool = &pool;
    whisper.environment.scheduler = &scheduler;
    whisper.environment.sampleRecorder = &recorder;
    whisper.environment.clock = &clock;
    whisper.environment.makePersistentSession = [&clock, servers = app.whisperServers] {
        return std::make_shared<WhisperPersistentSession>(clock, WhisperPersistentSession::kDrainTimeout,
            WhisperPersistentSession::AddressSource {}, servers);
    };
    whisper.environment.tasks = app.tasks.get();
    whisper.files = app.files.get();
    return std::make_shared<const ShortDictationRecognizerRegistry>(ShortDictationRecognizerRegistry::product(
        QwenRecognitionServices::product(
            clock, *app.files, *app.qwenAdmission, pool, scheduler, recorder, *app.qwenProcess),
        std::move(whisper), SpeechRecognizerBackend::platform(), clock, recorder, *app.files));
}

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

// Windows with see-through corners need a compositing manager; this follows
// one as it starts and stops. Only windows on an X server can be watched.
VLCompositing watchCompositor(QObject* owner)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return {};
    auto* watch = new CompositorWatch(owner);
    if (!watch->isWatching()) {
        delete watch;
        return {};
    }
    QPointer<CompositorWatch> weak(watch);
    VLCompositing compositing;
    compositing.isActive = [weak] { return !weak || weak->isActive(); };
    compositing.observe = [weak](QObject* context, std::function<void()> onChange) {
        if (weak)
            QObject::connect(weak, &CompositorWatch::activeChanged, context, [onChange] { onChange(); });
    };
    return compositing;
}

} // namespace

TrovikApp::TrovikApp(Options options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_services(std::make_unique<AppServices>(m_options.whisperModelIdentities))
{
    Clock& clock = *m_options.clock;
    AppServices& app = *m_services;

    // Every quit passes through this controller, the delegate's first. The
    // hotkey service whose shortcuts a quit releases is built further down;
    // until it exists there are none to release.
    GracefulQuitController::Services quitServices = productQuitServices(app);
    quitServices.relinquishHotKeyOwnership = [owner = QPointer<TrovikApp>(this)] {
        if (owner && owner->m_hotKeyService)
            owner->m_hotKeyService->relinquishOwnership();
    };
    // The records submission is built with the long-session side further
    // down; a quit before that has no journals to publish.
    quitServices.flushLongRecordSubmitter = [owner = this] {
        if (owner->m_longRecordSubmitter)
            owner->m_longRecordSubmitter->flushWritesForQuit();
    };
    app.quitController = std::make_unique<GracefulQuitController>(clock, std::move(quitServices));

    VelmoraAppDelegate::Environment delegateEnvironment;
    delegateEnvironment.quitController = app.quitController.get();
    delegateEnvironment.arguments = m_options.arguments;
    delegateEnvironment.environment = m_options.environment;
    delegateEnvironment.isLoginItemLaunch = &LaunchAtLoginController::isLoginItemLaunch;
    m_appDelegate = std::make_unique<VelmoraAppDelegate>(std::move(delegateEnvironment));
    buildUpdates();

    // Secrets live in the user's keyring; deletions of dictation recordings
    // know where the sample journal keeps its files.
    m_credentialStore = m_options.credentialStore ? std::move(m_options.credentialStore)
                                                  : std::make_unique<KeyringCredentialStore>();
    // A key found in clear text while no keyring takes it: the user hears
    // of it once, on the main thread, in the application's notice.
    QPointer<TrovikApp> noticeTarget(this);
    m_apiKeys = std::make_unique<CloudApiKeyStore>(
        m_credentialStore.get(), [noticeTarget](const QString& name, const QString& settingsFile) {
            QMetaObject::invokeMethod(
                qApp,
                [noticeTarget, name, settingsFile] {
                    if (noticeTarget && noticeTarget->m_toasts)
                        noticeTarget->m_toasts->present(
                            SettingsL10n::cloudKeyInClearText(
                                noticeTarget->m_services->interfaceLanguage(), settingsFile, name),
                            12.0);
                },
                Qt::QueuedConnection);
        });

    AppSettings::registerLaunchDefaults(QLocale::system().uiLanguages());
    m_systemAppearance = std::make_unique<VLSystemAppearance>();
    VLAppKitTheme::setApplicationAppearance(m_systemAppearance.get());
    followDesktopSettingsPortal(*m_systemAppearance);

    // One desktop for every delivery path: X11 keeps no clipboard change
    // count, so each clipboard connection counts changes from its own start,
    // and the count noted at the stop must come from the clipboard that
    // delivery later compares with.
    if (!m_options.deliveryDesktop)
        m_options.deliveryDesktop = makeLiveDeliveryDesktop();
    std::shared_ptr<DeliveryDesktop> desktop = m_options.deliveryDesktop;
    // One commit ledger for every delivery path, recording into the journal.
    m_commitLedger
        = std::make_unique<DeliveryCommitLedger>(ShortDictationJournal::ledgerJournal(*app.sampleRecorder));

    // The short-dictation core: the published session state first, then the
    // coordinator writing it, then the view model over both. The view
    // model's operations reach objects built later through this object.
    RecordingSessionState::Services stateServices;
    stateServices.clipboardChangeCountProvider = [desktop] {
        const std::shared_ptr<Pasteboard> pasteboard = desktop->generalPasteboard();
        return pasteboard ? pasteboard->changeCount() : qint64(0);
    };
    stateServices.clock = &clock;
    stateServices.commitCoordinator = app.commits.get();
    stateServices.journal = ShortDictationJournal::sampleRecorder(*app.sampleRecorder, *m_commitLedger);
    m_sessionState = std::make_unique<RecordingSessionState>(std::move(stateServices));
    RecordingViewModel::Operations services;
    // The output checks ask the system language detector about answers
    // dictated without a fixed recognition language, and let the model drop
    // what the deterministic disfluency cleaner would.
    const ShortDictationTextProcessing::Tools checkTools = ShortDictationTextProcessing::Tools::standard({},
        structureLanguageRecognizer(LanguageDetector::system()),
        [](const QString& text, const std::optional<QString>& languageHint,
            const QStringList& protectedTerms) {
            return ConservativeDisfluencyCleaner::cleanWithReport(
                text, languageHint, protectedTerms, LanguageDetector::system())
                .text;
        });
    ShortDictationTextProcessing::Tools structureTextTools;
    structureTextTools.sanitize = checkTools.sanitize;
    structureTextTools.validate = checkTools.validate;
    // The one correction snapshot source of the product: the dictation
    // freezes it for its records folder, the structure step falls back to it.
    LearnedCorrectionStore* learnedCorrections = app.learnedCorrections.get();
    ShortDictationCorrectionSources correctionSources = ShortDictationCorrectionSources::system();
    const CloudDrive* cloudDrive = app.cloudDrive.get();
    correctionSources.managedRecordsRoot = [cloudDrive] {
        return RecordsSyncConfiguration::managedRoot(
            UserDefaults::standard(), RecordsSyncConfiguration::identityData(*cloudDrive));
    };
    correctionSources.isCloudContainerSymlink = [cloudDrive](const QString& path) {
        return DesktopRecordsEntry::isCloudContainerSymlink(
            path, cloudDrive->containerPath ? cloudDrive->containerPath() : std::nullopt);
    };
    // Record archive binding: the record folders of the root.
    correctionSources.configuredFolderNames = LongSessionRecordArchiveBindings::configuredFolderNames();
    const ShortDictationCorrectionSnapshotSource correctionSnapshot
        = [learnedCorrections, correctionSources](
              const AppSettings& settings, const std::optional<QString>& activeFolder) {
              return shortDictationCorrectionSnapshot(settings, correctionSources, activeFolder, std::nullopt,
                  [learnedCorrections] { return learnedCorrections->allEntries(); });
          };
    const auto structureCorrectionSnapshot = [correctionSnapshot](const AppSettings& settings) {
        return std::optional(correctionSnapshot(settings, std::nullopt));
    };
    QPointer<TrovikApp> self(this);
    // The application's notice, built further down.
    const auto presentToast = [self](const QString& text, double seconds) {
        if (self && self->m_toasts)
            self->m_toasts->present(text, seconds);
    };
    services.presentToast = presentToast;
    // The presenter of start-failure sheets, built further down.
    services.presentStartFailureSheet = [self](const Error& error) {
        if (self && self->m_services->intentSheets)
            self->m_services->intentSheets->present(
                IntentPromptMapper::map(error, self->m_services->interfaceLanguage()));
    };
    services.dismissStartFailureSheet = [self] {
        if (self && self->m_services->intentSheets)
            self->m_services->intentSheets->dismiss();
    };
    const auto isUpdateRestarting = [updates = app.updates.get()] { return updates->isRestarting(); };
    const auto hasPendingUpdateHandoff
        = [quit = app.quitController.get()] { return quit->pendingUpdateHandoff().has_value(); };
    services.isUpdateRestarting = isUpdateRestarting;
    services.hasPendingUpdateHandoff = hasPendingUpdateHandoff;
    services.writeToClipboard
        = [self](QString text, std::shared_ptr<Pasteboard>) -> QCoro::Task<AccessibilityWriter::PasteResult> {
        if (!self || !self->m_accessibilityWriter)
            co_return AccessibilityWriter::PasteResult {};
        auto writing = self->m_accessibilityWriter->writeToClipboard(std::move(text));
        co_return co_await std::move(writing);
    };
    m_appSettings = std::make_unique<AppSettings>(UserDefaults::standard(), *m_apiKeys);
    m_memoryMonitor = std::make_unique<MemoryMonitor>(MemoryThresholds::startup(), clock);
    m_memoryPressureGuard
        = std::make_shared<SystemMemoryPressureGuard>(clock, &SystemMemoryPressureGuard::readSystemPressure);

    TrovikRecordingCoordinator::Environment environment = std::move(m_options.coordinatorEnvironment);
    environment.clock = &clock;
    environment.structureTextTools = structureTextTools;
    environment.structureCorrectionSnapshot = structureCorrectionSnapshot;
    const AudioInputDeviceOperations inputDevices = LiveMicrophone::inputDevices();
    if (!environment.readInputFormat)
        environment.readInputFormat = inputDevices.readDefaultInput;
    if (!environment.pipelineFactory)
        environment.pipelineFactory
            = [&clock, files = m_services->files.get(), sampleRoots = m_services->deliveryAudioSampleRoots,
                  language = m_services->interfaceLanguage] {
                  return AudioCapturePipeline::make(
                      LiveMicrophone::openEngine(clock), clock, *files, sampleRoots, language);
              };
    if (!environment.deviceWaitMonitorFactory) {
        environment.deviceWaitMonitorFactory = [&clock, inputDevices] {
            return std::make_unique<DeviceAvailabilityMonitor>(clock, inputDevices);
        };
    }
    if (!environment.shortDictationRecognizerResolver) {
        environment.shortDictationRecognizerResolver
            = [recognizers = productRecognizers(app)](const AppSettings& settings) {
                  return ShortDictationCaptureSession::resolveRecognizer(*recognizers, settings);
              };
    }
    if (!environment.sleep) {
        environment.sleep = [&clock](Clock::Duration duration) { return sleepOnClock(clock, duration); };
    }
    if (!environment.lease)
        environment.lease = app.lease.get();
    if (!environment.sampleRecorder)
        environment.sampleRecorder = app.sampleRecorder.get();
    if (!environment.scheduler)
        environment.scheduler = app.scheduler.get();
    if (!environment.warmPool)
        environment.warmPool = app.warmPool.get();
    if (!environment.files)
        environment.files = app.files.get();
    if (!environment.correctionSnapshot)
        environment.correctionSnapshot = correctionSnapshot;
    if (!environment.analyzeSpeechEvidence) {
        environment.analyzeSpeechEvidence
            = [](QString path) { return ShortCaptureSpeechEvidenceAnalyzer::analyze(std::move(path)); };
    }
    if (!environment.preparePronunciationResources)
        environment.preparePronunciationResources = [] { return ASRPronunciationResources::prepare(); };
    if (!environment.makeVoiceActivityDetector) {
        environment.makeVoiceActivityDetector
            = [&clock](const VADConfig& config) -> std::shared_ptr<VoiceActivityDetectorProtocol> {
            return std::make_shared<VoiceActivityDetector>(config, clock);
        };
    }
    if (!environment.deleteDeliveryAudio) {
        environment.deleteDeliveryAudio = AudioPipelineEnvironment::deleteDeliveryAudioThroughGate(
            *app.files, app.deliveryAudioSampleRoots);
    }
    if (!environment.warmupPlatformSpeech) {
        environment.warmupPlatformSpeech = [](DeliveryEngine engine, const QString& locale) {
            SessionManager::warmupAppleSpeechIfNeeded(engine, locale, SpeechRecognizerBackend::platform());
        };
    }
    if (!environment.interfaceLanguage)
        environment.interfaceLanguage = m_services->interfaceLanguage;
    if (!environment.presentFailureMessage) {
        environment.presentFailureMessage = [self](const QString& message) {
            if (self && self->m_services->intentSheets)
                self->m_services->intentSheets->present(
                    IntentPromptMapper::map(message, self->m_services->interfaceLanguage()));
        };
    }
    const IntentSheetPresenter::OpenSettings openSettings = [permissionManager = app.permissions.get()](
                                                                IntentPrompt::Kind kind) {
        const PermissionManager& permissions = *permissionManager;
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
        case IntentPrompt::Kind::generic:
            return;
        }
    };
    if (!environment.healLocalSelection) {
        environment.healLocalSelection
            = [whisperModels = app.whisperModels.get()](const AppSettings& settings) {
                  return TrovikApp::healShortDictationSelection(settings, *whisperModels);
              };
    }
    if (!environment.requestMicrophonePermission)
        environment.requestMicrophonePermission = &TrovikApp::requestMicrophonePermissionIfNeeded;
    // The workbench and the long session are built further down.
    if (!environment.activeRecordFolderProvider)
        environment.activeRecordFolderProvider
            = [self]() -> std::optional<QString> { return self ? self->activeRecordFolder() : std::nullopt; };
    if (!environment.requestSpeechPermission)
        environment.requestSpeechPermission = &TrovikApp::requestSpeechPermissionIfNeeded;
    HttpClient& modelSession = *app.http;
    LocalStructureInferenceCoordinator& structureLane = *app.structureLane;
    StructureWarmup::install(
        structureWarmupServices(structureLane, modelSession, *app.ollamaResolutions, app.interfaceLanguage));
    if (!environment.relieveStructureModelResidency) {
        auto relief = std::make_shared<StructureModelResidencyRelief>(
            structureResidencyReliefOperations(structureLane, modelSession));
        environment.relieveStructureModelResidency
            = [relief](const AppSettings& settings, std::optional<quint64> recognizerPeakBytes) {
                  return relief->prepare(settings, recognizerPeakBytes);
              };
    }
    if (!environment.kickStructureWarmup)
        environment.kickStructureWarmup = &StructureWarmup::kickIfNeeded;
    environment.presentToast = presentToast;
    // The live speech session over the platform's recogniser, and the live
    // text it accumulates into the sample journal.
    std::shared_ptr<SessionManagerProtocol> sessionManager = m_options.sessionManager
        ? m_options.sessionManager
        : std::make_shared<SessionManager>(clock, SpeechRecognizerBackend::platform());
    m_coordinator = std::make_unique<TrovikRecordingCoordinator>(std::move(sessionManager),
        std::make_shared<TranscriptAccumulator>(*app.sampleRecorder), *m_memoryMonitor, m_memoryPressureGuard,
        *m_sessionState, *m_appSettings, std::move(environment));
    m_viewModel = std::make_unique<RecordingViewModel>(
        *m_sessionState, m_coordinator.get(), m_services->interfaceLanguage, std::move(services));
    buildLongSession(presentToast);

    const VLCompositing compositing = watchCompositor(this);
    app.intentSheets = std::make_unique<IntentSheetPresenter>(openSettings, compositing);
    WindowRouter::Desktop routerDesktop = WindowRouter::Desktop::system();
    routerDesktop.compositing = compositing;
    QPointer<RecordingViewModel> viewModel(m_viewModel.get());
    WindowRouter::Content routerContent;
    routerContent.shortPanelActivityProvider = [viewModel] {
        if (!viewModel)
            return false;
        const SessionStatus state = viewModel->recordingState();
        return viewModel->isPreparingRecording() || state == SessionStatus::waitingForDevice
            || state == SessionStatus::active || state == SessionStatus::rebuilding
            || viewModel->isFinalizingDeliverable() || viewModel->isStructuring()
            || viewModel->showUserMessageAlert();
    };
    routerContent.shortDictationOnboardingEligibilityProvider = [viewModel] {
        if (!viewModel)
            return false;
        const SessionStatus state = viewModel->recordingState();
        return !viewModel->isPreparingRecording() && !viewModel->isFinalizingDeliverable()
            && !viewModel->isStructuring() && !viewModel->showUserMessageAlert()
            && viewModel->elapsedTime() <= 0.001 && viewModel->transcriptText().trimmed().isEmpty()
            && (state == SessionStatus::idle || state == SessionStatus::stopped);
    };
    routerContent.mainPanelFactory = [this] { return makeMainPanel(); };
    m_settingsOllamaCatalog = std::make_unique<OllamaModelCatalog>(OllamaModelCatalog::systemOperations(
        *m_services->http, ExecuteSafetyGate::productVelmoraSupportRoot(),
        [&clock = m_services->clock](
            const QString& archive, const QString& destination) -> std::expected<void, QString> {
            const auto extracted = RuntimeArchiveListing::extractTarGz(archive, destination, clock);
            if (!extracted)
                return std::unexpected(extracted.error().detail);
            return {};
        },
        *app.files, app.interfaceLanguage));
    routerContent.longSessionWindowFactory = [this, clockPointer = &clock, compositing](
                                                 LongSessionDisplayMode) {
        const AppServices& appServices = *m_services;
        SettingsViewServices services = SettingsWindowBinding::services(*appServices.launchAtLogin,
            PermissionManager::systemOperations(m_services->clock), m_hotKeyService.get(),
            UserDefaults::standard(), *appServices.notifications, *clockPointer);
        services.compositing = compositing;
        SettingsWindowBinding::bindShortRecordArchive(
            services, *appServices.shortRecordArchive, *appServices.shortRecordOutbox);
        if (m_recordsSync)
            SettingsWindowBinding::bindRecordsSync(services, *m_recordsSync);
        SettingsWindowBinding::bindUpdates(services, *appServices.updates, m_updateSite);
        SettingsWindowBinding::bindModels(services,
            { appServices.whisperModels.get(), appServices.whisperRuntime.get(), appServices.qwenModels.get(),
                m_settingsOllamaCatalog.get() });
        // The record folder manager: the settings, the learned corrections and
        // the notifications of the application, and the record archive's
        // folder operations on the active records root.
        auto makeFolderManager = [this](LongSessionFolderManagerModel::Start start) {
            const AppServices& s = *m_services;
            return std::make_unique<LongSessionFolderManagerModel>(
                LongSessionFolderManagerModel::Dependencies { *m_appSettings,
                    AppFolders(AppFolderRoots::fromSystem()), *s.learnedCorrections, *s.notifications,
                    LongSessionFolderArchiveOperations::archive(
                        LongSessionRecordArchiveBindings::folderOperations(*s.cloudDrive, *s.files,
                            *m_longSessionStoreEnvironment, m_longSessionViewModel->historyBaseDirectory())),
                    s.interfaceLanguage() },
                std::move(start));
        };
        return SettingsWindowBinding::makeWorkbench(
            *m_windowRouter, *m_appSettings, std::move(services), std::move(makeFolderManager));
    };
    routerContent.usageGuideRecorder = m_viewModel.get();
    // Closing the workbench window closes the long session in a task of its
    // own: a recording is stopped and completed, a file transcription goes on.
    routerContent.longSessionWindowWillClose
        = [tasks = app.tasks.get(),
              coordinator = QPointer<LongSessionCoordinator>(m_longSessionCoordinator.get())] {
              tasks->start([coordinator]() -> QCoro::Task<> {
                  if (coordinator)
                      co_await coordinator->handleWindowWillClose(false);
              });
          };
    m_windowRouter = std::make_unique<WindowRouter>(
        Clock::system(), UserDefaults::standard(), std::move(routerDesktop), std::move(routerContent));
    m_coachmarks = std::make_shared<LongSessionCoachmarks>(
        *m_appSettings, WorkbenchLaunch::coachmarkServices(*m_windowRouter));

    // Delivery and the recording shortcut.
    m_accessibilityWriter = std::make_unique<AccessibilityWriter>(desktop, clock);

    m_hotKeyPlatform = m_options.hotKeyPlatform ? std::move(m_options.hotKeyPlatform)
                                                : std::make_unique<X11HotKeyPlatform>();
    m_toasts = std::make_unique<HotkeyToastPresenter>(clock, m_services->interfaceLanguage, compositing);
    ShortDictationController::Dependencies dictation;
    dictation.clock = &clock;
    dictation.interfaceLanguage = m_services->interfaceLanguage;
    dictation.coordinator = m_coordinator.get();
    dictation.state = m_sessionState.get();
    QPointer<RecordingViewModel> commands(m_viewModel.get());
    dictation.startRecording
        = [commands] { return runCommand(commands, &RecordingViewModel::startRecording); };
    dictation.stopRecording = [commands] { return runCommand(commands, &RecordingViewModel::stopRecording); };
    QPointer<WindowRouter> panelRouter(m_windowRouter.get());
    dictation.showPanel = [panelRouter](std::optional<QRect> targetWindowBounds) {
        if (panelRouter)
            panelRouter->showMainWindow(false, targetWindowBounds);
    };
    dictation.closePanel = [panelRouter] {
        if (panelRouter)
            panelRouter->closeMainWindow();
    };
    dictation.presentToast = presentToast;
    dictation.isUpdateRestarting = isUpdateRestarting;
    dictation.hasPendingUpdateHandoff = hasPendingUpdateHandoff;
    dictation.accessibilityWriter = m_accessibilityWriter.get();
    dictation.lease = app.lease.get();
    QPointer<LongSessionCoordinator> longSession(m_longSessionCoordinator.get());
    const auto longSessionActivity
        = [longSession] { return LongSessionBindings::isLongSessionActive(longSession.data()); };
    dictation.longSessionActivityProvider = longSessionActivity;
    dictation.delivery.appSettings = m_appSettings.get();
    const auto makePipeline
        = [services = m_services.get()] { return TrovikApp::makeStructurePipeline(*services); };
    dictation.delivery.makeStructurePipeline = makePipeline;
    dictation.delivery.commitCoordinator = app.commits.get();
    dictation.delivery.shortRecordOutbox = app.shortRecordOutbox.get();
    DeliveryCommitLedger* ledger = m_commitLedger.get();
    dictation.delivery.reserveCommit
        = [ledger](const auto&... arguments) { return ledger->reserveCommit(arguments...); };
    dictation.delivery.finishCommit
        = [ledger](const auto&... arguments) { return ledger->finishCommit(arguments...); };
    dictation.delivery.emitJournal
        = [recorder = app.sampleRecorder.get()](const QString& event, const std::optional<QString>& requestID,
              const std::optional<QString>& sampleDirectory,
              const JsonObject& payload) { recorder->emit(event, requestID, sampleDirectory, payload); };
    m_shortDictation = std::make_unique<ShortDictationController>(std::move(dictation));

    GlobalHotKeyService::Dependencies hotKeys;
    hotKeys.platform = m_hotKeyPlatform.get();
    hotKeys.clock = &clock;
    hotKeys.readConfiguration = GlobalHotKeyService::settingsReader(m_appSettings.get());
    hotKeys.observeSettings = GlobalHotKeyService::settingsObserver(m_appSettings.get());
    hotKeys.notificationCenter = app.notifications.get();
    hotKeys.dictation = m_shortDictation.get();
    m_hotKeyService = std::make_unique<GlobalHotKeyService>(std::move(hotKeys));

    StatusBarController::Options statusOptions;
    statusOptions.requestTermination = [self] {
        if (self)
            self->m_appDelegate->requestTermination();
    };
    m_statusBar = std::make_unique<StatusBarController>(
        m_viewModel.get(), m_windowRouter.get(), longSessionActivity, clock, std::move(statusOptions));

    QPointer<StatusBarController> statusBar(m_statusBar.get());
    app.quitController->bind(
        m_viewModel.get(),
        [statusBar] {
            if (statusBar)
                statusBar->detach();
        },
        std::make_shared<LongSessionBindings::QuitAdapter>(m_longSessionCoordinator.get()));
    bindDelegateCallbacks();

    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self)
                self->runPostStartBlock();
        },
        Qt::QueuedConnection);
}

QWidget* TrovikApp::makeMainPanel()
{
    QPointer<WindowRouter> router(m_windowRouter.get());
    MainPanelView::WindowHooks hooks;
    hooks.setShortPanelProcessChromeOnly = [router](bool chromeOnly, bool animated) {
        if (router)
            router->setShortPanelProcessChromeOnly(chromeOnly, animated);
    };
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
    PanelDelivery::Operations delivery;
    delivery.language = m_services->interfaceLanguage;
    delivery.makeStructurePipeline
        = [services = m_services.get()] { return TrovikApp::makeStructurePipeline(*services); };
    delivery.commits = m_services->commits.get();
    delivery.shortRecordOutbox = m_services->shortRecordOutbox.get();
    delivery.writeToClipboard
        = PanelDelivery::clipboardWriterOver(m_options.deliveryDesktop, *m_options.clock);
    delivery.commits = m_services->commits.get();
    DeliveryCommitLedger* ledger = m_commitLedger.get();
    delivery.reserveCommit
        = [ledger](const auto&... arguments) { return ledger->reserveCommit(arguments...); };
    delivery.finishCommit = [ledger](const auto&... arguments) { return ledger->finishCommit(arguments...); };
    QPointer<TrovikApp> self(this);
    delivery.presentToast = [self](const QString& text, double seconds) {
        if (self && self->m_toasts)
            self->m_toasts->present(text, seconds);
    };
    HeaderView::Actions header;
    header.language = m_services->interfaceLanguage;
    header.captureExternalRecordingTarget = [self] {
        if (self && self->m_shortDictation)
            self->m_shortDictation->captureTargetForExternalRecordingStart();
    };
    auto* view = new MainPanelView(*m_viewModel, *m_sessionState, *m_coordinator, *m_appSettings,
        std::move(hooks), std::move(delivery), std::move(header), *m_systemAppearance, *m_options.clock);
    QObject::connect(m_windowRouter.get(), &WindowRouter::isShortDictationOnboardingPresentedChanged, view,
        &MainPanelView::refreshOnboardingOutline);
    return new ShortDictationPanelController(new VelmoraThemedRoot(*m_appSettings, view));
}

void TrovikApp::bindDelegateCallbacks()
{
    QPointer<StatusBarController> statusBar(m_statusBar.get());
    QPointer<WindowRouter> router(m_windowRouter.get());
    std::weak_ptr<LongSessionCoachmarks> coachmarks = m_coachmarks;
    QPointer<LongSessionViewModel> longSessionScreen(m_longSessionViewModel.get());
    QPointer<WorkbenchNavigation> navigation(m_workbenchNavigation.get());
    LaunchAtLoginController* launchAtLogin = m_services->launchAtLogin.get();
    m_appDelegate->setOnApplicationDidFinishLaunching(
        [statusBar, router, coachmarks, launchAtLogin, longSessionScreen, navigation](bool launchedAtLogin) {
            if (statusBar)
                statusBar->attach(StatusBar::system());
            launchAtLogin->bootstrapDefaultRegistrationIfNeeded();
            if (router)
                WorkbenchLaunch::openAfterLaunch(
                    launchedAtLogin, *router, coachmarks, longSessionScreen.data(), navigation.data());
        });
    connect(
        m_appDelegate.get(), &VelmoraAppDelegate::applicationReady, this, [statusBar, router, launchAtLogin] {
            if (statusBar)
                statusBar->ensureAttached(StatusBar::system());
            if (router)
                router->restoreDocumentWindowFocusOnAppActivateIfNeeded();
            launchAtLogin->refreshStatus();
        });
    NotificationCenter* notifications = m_services->notifications.get();
    connect(m_appDelegate.get(), &VelmoraAppDelegate::reopenApplication, this,
        [router, longSessionScreen, navigation, notifications](bool) {
            if (router)
                WorkbenchLaunch::reopen(*router, longSessionScreen.data(), navigation.data(), *notifications);
        });
}

TrovikApp::~TrovikApp()
{
    if (m_statusBar)
        m_statusBar->detach();
    if (m_hotKeyService)
        m_hotKeyService->stop();
    // The coordinator and the services holding it go before the view model.
    m_hotKeyService.reset();
    m_shortDictation.reset();
    m_coordinator.reset();
    // A history reload still reading on a worker uses the store environment,
    // the record presentation and the services' files: they stay to the
    // process's end when it outlasts the wait.
    const bool historyReadsEnded = !m_longSessionViewModel
        || m_longSessionViewModel->waitForHistoryReadsToEnd(kRecognitionWorkEndLimit);
    if (!historyReadsEnded) {
        TROVLOG_ERROR(Trovlog::general,
            "TrovikApp: history read still running %d s after teardown; its services stay",
            int(std::chrono::duration_cast<std::chrono::seconds>(kRecognitionWorkEndLimit).count()));
        (void)m_longSessionStoreEnvironment.release();
        (void)m_recordPresentation.release();
    }
    // A sheet still shown goes while the appearance it follows exists.
    m_services->intentSheets.reset();
    // The warm-up runs on the local lane, which goes with the services.
    StructureWarmup::install({});
    // A recognition stopped by the teardown still ends on a worker thread,
    // through the policy and the file system among the services: they go only
    // once it has ended. Work that outlasts the wait keeps them to the
    // process's end.
    WhisperProcessRunner::stopRunningProcesses();
    if (!WhisperService::waitForBlockingWorkToEnd(kRecognitionWorkEndLimit)) {
        TROVLOG_ERROR(Trovlog::general,
            "TrovikApp: whisper-cli work still running %d s after teardown; its services stay",
            int(std::chrono::duration_cast<std::chrono::seconds>(kRecognitionWorkEndLimit).count()));
        (void)m_services.release();
    } else if (!historyReadsEnded) {
        (void)m_services.release();
    }
}

std::optional<QString> TrovikApp::activeRecordFolder() const
{
    // Record archive binding: a recorded session's folder is its record's.
    return LongSessionBindings::activeRecordFolder(m_windowRouter.get(), m_workbenchNavigation.get(),
        m_longSessionCoordinator.get(),
        LongSessionRecordArchiveBindings::historyFolderName(*m_services->cloudDrive));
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
    GlobalHotKeyService& hotKeys = *m_hotKeyService;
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
