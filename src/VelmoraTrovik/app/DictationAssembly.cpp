/*
 * Builds the core of short dictation: session state, memory monitor and pressure guard, the
 * coordinator, and the view model on top. Most of the work is filling two sets of callbacks,
 * `services` for the view model and `environment` for the coordinator. The caller may bring a
 * partly filled environment; most entries it set are kept, and empty ones get the product's
 * implementation. Objects built later are reached through functions copied from `links`, which are
 * asked at call time and may answer null.
 */
#include "VelmoraTrovik/app/DictationAssembly.h"

#include "VelmoraBase/concurrency/SleepFor.h"
#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraBase/files/CloudDrive.h"
#include "VelmoraBase/speech/SpeechRecognizerBackend.h"
#include "VelmoraTrovik/adapters/audio/LiveMicrophone.h"
#include "VelmoraTrovik/app/AppServices.h"
#include "VelmoraTrovik/app/AssemblyLinks.h"
#include "VelmoraTrovik/app/GracefulQuitController.h"
#include "VelmoraTrovik/app/IntentPromptMapper.h"
#include "VelmoraTrovik/app/IntentSheetPresenter.h"
#include "VelmoraTrovik/app/LongSessionRecordArchiveBindings.h"
#include "VelmoraTrovik/app/StructureWarmupBindings.h"
#include "VelmoraTrovik/app/TrovikApp.h"
#include "VelmoraTrovik/app/WhisperMachineProbe.h"
#include "VelmoraTrovik/audio/AudioCapturePipeline.h"
#include "VelmoraTrovik/audio/AudioPipeline.h"
#include "VelmoraTrovik/audio/DeviceAvailabilityMonitor.h"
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
#include "VelmoraTrovik/delivery/Pasteboard.h"
#include "VelmoraTrovik/dictation/RecordingViewModel.h"
#include "VelmoraTrovik/dictation/ShortDictationCorrectionSnapshot.h"
#include "VelmoraTrovik/dictation/ShortDictationJournal.h"
#include "VelmoraTrovik/engines/whisper/WhisperModelManager.h"
#include "VelmoraTrovik/engines/whisper/WhisperPersistentSession.h"
#include "VelmoraTrovik/llm/StructurePipeline.h"
#include "VelmoraTrovik/recognition/ShortCaptureSpeechEvidenceAnalyzer.h"
#include "VelmoraTrovik/recognition/ShortDictationRecognizerRegistry.h"
#include "VelmoraTrovik/records/bridge/DesktopRecordsEntry.h"
#include "VelmoraTrovik/records/bridge/RecordsSyncConfiguration.h"
#include "VelmoraTrovik/resources/MemoryMonitor.h"
#include "VelmoraTrovik/resources/SystemMemoryPressureGuard.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/updater/VelmoraUpdateController.h"

namespace velmora::DictationAssembly {

namespace {

// A free coroutine, because its parameters are stored in the coroutine frame. Were the lambda that
// calls it a coroutine itself, its captures would stay in the closure and could be gone when the
// sleep resumes. The clock is held by reference and must outlive the sleep.
QCoro::Task<Result<void>> sleepOnClock(Clock& clock, Clock::Duration duration)
{
    co_return co_await sleepFor(clock, duration);
}

// The short-dictation engines over the application's recogniser services.
std::shared_ptr<const ShortDictationRecognizerRegistry> productRecognizers(AppServices& app)
{
    // These references name the services themselves, so closures that capture them by reference
    // stay valid after this function returns, for as long as the application's services live.
    Clock& clock = app.clock;
    SessionSampleRecorder& recorder = *app.sampleRecorder;
    ShortDictationWarmRecognizerPool& pool = *app.warmPool;
    LocalHeavyTaskScheduler& scheduler = *app.scheduler;
    WhisperModelManager& models = *app.whisperModels;
    WhisperRecognitionServices whisper;
    // The path is looked up on each request and not stored, so the recogniser sees the manager's
    // current answer.
    whisper.modelPath = [&models](WhisperModelTier tier) { return models.modelPath(tier); };
    // The same verdict the settings window shows: a file whose digest was
    // never checked is used, and its check starts in the background.
    whisper.isModelUsable = [&models](WhisperModelTier tier) { return models.usableForRecognition(tier); };
    whisper.backendPolicy = app.whisperBackend.get();
    whisper.environment.pool = &pool;
    whisper.environment.scheduler = &scheduler;
    whisper.environment.sampleRecorder = &recorder;
    whisper.environment.clock = &clock;
    // Each call makes a separate session and probes the machine again. The servers value is copied
    // into the closure, while the clock and HTTP client are borrowed.
    whisper.environment.makePersistentSession = [&clock, &http = *app.http, servers = app.whisperServers] {
        return std::make_shared<WhisperPersistentSession>(clock, http,
            WhisperPersistentSession::kDrainTimeout, WhisperPersistentSession::AddressSource {}, servers,
            whisperMachineProbe());
    };
    whisper.environment.tasks = app.tasks.get();
    whisper.files = app.files.get();
    // Returned as a shared, constant registry: the resolver that captures it keeps it alive, and
    // copies of that resolver share one instance.
    return std::make_shared<const ShortDictationRecognizerRegistry>(ShortDictationRecognizerRegistry::product(
        QwenRecognitionServices::product(
            clock, *app.files, *app.qwenAdmission, pool, scheduler, recorder, *app.qwenProcess),
        std::move(whisper), SpeechRecognizerBackend::platform(), clock, recorder, *app.files));
}

} // namespace

Dictation::Dictation() = default;
Dictation::~Dictation() = default;
Dictation::Dictation(Dictation&&) noexcept = default;
Dictation& Dictation::operator=(Dictation&&) noexcept = default;

Dictation assemble(AppServices& app, Clock& clock, AppSettings& appSettings, DeliveryCommitLedger& ledger,
    Options options, const AssemblyLinks& links)
{
    Dictation built;
    // Moved out of the options first and then captured by value below, so the clipboard provider
    // itself keeps the desktop alive.
    const std::shared_ptr<DeliveryDesktop> desktop = std::move(options.desktop);
    // The short-dictation core: the published session state first, then the
    // coordinator writing it, then the view model over both. The view
    // model's operations reach objects built later through `links`.
    RecordingSessionState::Services stateServices;
    stateServices.clipboardChangeCountProvider = [desktop] {
        // The pasteboard is fetched for each reading. Without one the count is 0, so two such
        // readings compare equal and show no clipboard change.
        const std::shared_ptr<Pasteboard> pasteboard = desktop->generalPasteboard();
        return pasteboard ? pasteboard->changeCount() : qint64(0);
    };
    stateServices.clock = &clock;
    stateServices.commitCoordinator = app.commits.get();
    stateServices.journal = ShortDictationJournal::sampleRecorder(*app.sampleRecorder, ledger);
    built.sessionState = std::make_unique<RecordingSessionState>(std::move(stateServices));
    RecordingViewModel::Operations services;
    // The output checks ask the system language detector about answers
    // dictated without a fixed recognition language, and let the model drop
    // what the deterministic disfluency cleaner would.
    const ShortDictationTextProcessing::Tools checkTools = ShortDictationTextProcessing::Tools::standard({},
        structureLanguageRecognizer(LanguageDetector::system()),
        [](const QString& text, const std::optional<QString>& languageHint,
            const QStringList& protectedTerms) {
            // The cleaner also reports on its work; only the cleaned text is passed on here.
            return ConservativeDisfluencyCleaner::cleanWithReport(
                text, languageHint, protectedTerms, LanguageDetector::system())
                .text;
        });
    // Takes just the sanitize and validate functions from the checks above and leaves the other
    // tools at their defaults. Both steps thus apply the same rules.
    ShortDictationTextProcessing::Tools structureTextTools;
    structureTextTools.sanitize = checkTools.sanitize;
    structureTextTools.validate = checkTools.validate;
    // The one correction snapshot source of the product: the dictation
    // freezes it for its records folder, the structure step falls back to it.
    LearnedCorrectionStore* learnedCorrections = app.learnedCorrections.get();
    ShortDictationCorrectionSources correctionSources = ShortDictationCorrectionSources::system();
    const CloudDrive* cloudDrive = app.cloudDrive.get();
    // Reads the defaults and the cloud identity on every call, so a records root changed while the
    // application runs counts from the next snapshot on.
    correctionSources.managedRecordsRoot = [cloudDrive] {
        return RecordsSyncConfiguration::managedRoot(
            UserDefaults::standard(), RecordsSyncConfiguration::identityData(*cloudDrive));
    };
    // The drive's path provider may be unset and must not be called then; the check receives no
    // container path instead.
    correctionSources.isCloudContainerSymlink = [cloudDrive](const QString& path) {
        return DesktopRecordsEntry::isCloudContainerSymlink(
            path, cloudDrive->containerPath ? cloudDrive->containerPath() : std::nullopt);
    };
    // Record archive binding: the record folders of the root.
    correctionSources.configuredFolderNames = LongSessionRecordArchiveBindings::configuredFolderNames();
    // Copies the sources into the closure, so it does not depend on this function's locals. The
    // learned entries are handed over as a function, so they are read no earlier than the snapshot
    // and include corrections learned since startup.
    const ShortDictationCorrectionSnapshotSource correctionSnapshot
        = [learnedCorrections, correctionSources](
              const AppSettings& settings, const std::optional<QString>& activeFolder) {
              return shortDictationCorrectionSnapshot(settings, correctionSources, activeFolder, std::nullopt,
                  [learnedCorrections] { return learnedCorrections->allEntries(); });
          };
    // Adapts the source to the structure step, which passes settings but no folder. The result is
    // an optional that always holds a snapshot.
    const auto structureCorrectionSnapshot = [correctionSnapshot](const AppSettings& settings) {
        return std::optional(correctionSnapshot(settings, std::nullopt));
    };
    // The application's notice, built further down.
    const auto presentToast = links.presentToast;
    // The function is copied, as are the others taken from `links`; the reference to `links`
    // itself is never captured, so the caller may drop that struct after assembly.
    services.presentToast = presentToast;
    // The presenter of start-failure sheets, built further down.
    services.presentStartFailureSheet
        = [intentSheets = links.intentSheets, language = app.interfaceLanguage](const Error& error) {
              // The presenter is looked up for each error, and if it answers null the error brings
              // up no sheet. The language is also asked here, so the sheet follows a language
              // changed after startup.
              if (IntentSheetPresenter* sheets = intentSheets())
                  sheets->present(IntentPromptMapper::map(error, language()));
          };
    services.dismissStartFailureSheet = [intentSheets = links.intentSheets] {
        if (IntentSheetPresenter* sheets = intentSheets())
            sheets->dismiss();
    };
    const auto isUpdateRestarting = [updates = app.updates.get()] { return updates->isRestarting(); };
    const auto hasPendingUpdateHandoff
        = [quit = app.quitController.get()] { return quit->pendingUpdateHandoff().has_value(); };
    services.isUpdateRestarting = isUpdateRestarting;
    services.hasPendingUpdateHandoff = hasPendingUpdateHandoff;
    services.writeToClipboard
        = [accessibilityWriter = links.accessibilityWriter](
              QString text, std::shared_ptr<Pasteboard>) -> QCoro::Task<AccessibilityWriter::PasteResult> {
        // The captured function is used only before the first co_await. A lambda coroutine's
        // captures live in the closure, not in the frame, so reading one after the suspension
        // would need the closure to be still alive; `writer` is a local and stays in the frame.
        AccessibilityWriter* writer = accessibilityWriter();
        if (!writer)
            co_return AccessibilityWriter::PasteResult {};
        auto writing = writer->writeToClipboard(std::move(text));
        co_return co_await std::move(writing);
    };
    built.memoryMonitor = std::make_unique<MemoryMonitor>(MemoryThresholds::startup(), clock);
    built.memoryPressureGuard
        = std::make_shared<SystemMemoryPressureGuard>(clock, &SystemMemoryPressureGuard::readSystemPressure);

    // From here the caller's environment is completed. The clock, the structure tools, the
    // structure snapshot and, further down, the toast are assigned whatever the caller set; the
    // remaining entries are filled only when empty, so a caller can replace the microphone or the
    // recogniser alone.
    TrovikRecordingCoordinator::Environment environment = std::move(options.coordinatorEnvironment);
    environment.clock = &clock;
    environment.structureTextTools = structureTextTools;
    environment.structureCorrectionSnapshot = structureCorrectionSnapshot;
    // One set of device operations feeds both the input format reader and the device-wait monitor,
    // so their defaults look at the same source of input devices.
    const AudioInputDeviceOperations inputDevices = LiveMicrophone::inputDevices();
    if (!environment.readInputFormat)
        environment.readInputFormat = inputDevices.readDefaultInput;
    // The audio engine is opened inside the factory, once for each pipeline, so assembling the
    // application does not open it.
    if (!environment.pipelineFactory)
        environment.pipelineFactory
            = [&clock, files = app.files.get(), sampleRoots = app.deliveryAudioSampleRoots,
                  language = app.interfaceLanguage] {
                  return AudioCapturePipeline::make(
                      LiveMicrophone::openEngine(clock), clock, *files, sampleRoots, language);
              };
    if (!environment.deviceWaitMonitorFactory) {
        environment.deviceWaitMonitorFactory = [&clock, inputDevices] {
            return std::make_unique<DeviceAvailabilityMonitor>(clock, inputDevices);
        };
    }
    if (!environment.shortDictationRecognizerResolver) {
        // The registry is built once, in the capture, and only when the caller gave no resolver.
        // Each call then picks a recogniser for the settings passed in.
        environment.shortDictationRecognizerResolver
            = [recognizers = productRecognizers(app)](const AppSettings& settings) {
                  return ShortDictationCaptureSession::resolveRecognizer(*recognizers, settings);
              };
    }
    if (!environment.sleep) {
        environment.sleep = [&clock](Clock::Duration duration) { return sleepOnClock(clock, duration); };
    }
    // This and the next four entries are borrowed raw pointers; the application's services keep
    // ownership and must outlive the coordinator.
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
        // Receives the same sample roots as the default pipeline factory above; keep the two in
        // step if the roots ever come from somewhere else.
        environment.deleteDeliveryAudio = AudioPipelineEnvironment::deleteDeliveryAudioThroughGate(
            *app.files, app.deliveryAudioSampleRoots);
    }
    if (!environment.warmupPlatformSpeech) {
        environment.warmupPlatformSpeech = [](DeliveryEngine engine, const QString& locale) {
            SessionManager::warmupAppleSpeechIfNeeded(engine, locale, SpeechRecognizerBackend::platform());
        };
    }
    if (!environment.interfaceLanguage)
        environment.interfaceLanguage = app.interfaceLanguage;
    if (!environment.presentFailureMessage) {
        environment.presentFailureMessage
            = [intentSheets = links.intentSheets, language = app.interfaceLanguage](const QString& message) {
                  // Takes the same path as the view model's start-failure callback, but maps a
                  // ready-made message where that one maps an Error.
                  if (IntentSheetPresenter* sheets = intentSheets())
                      sheets->present(IntentPromptMapper::map(message, language()));
              };
    }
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
        environment.activeRecordFolderProvider = links.activeRecordFolder;
    if (!environment.requestSpeechPermission)
        environment.requestSpeechPermission = &TrovikApp::requestSpeechPermissionIfNeeded;
    HttpClient& modelSession = *app.http;
    LocalStructureInferenceCoordinator& structureLane = *app.structureLane;
    // Installed whether or not the caller brought its own warm-up function. The default assigned
    // below, kickIfNeeded, is a plain function that gets no services from here, so they have to be
    // handed over before the coordinator can call it.
    StructureWarmup::install(
        structureWarmupServices(structureLane, modelSession, *app.ollamaResolutions, app.interfaceLanguage));
    if (!environment.relieveStructureModelResidency) {
        // Held by shared_ptr because the callback may be copied: every copy then works on the same
        // relief object and its state.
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
    std::shared_ptr<SessionManagerProtocol> sessionManager = options.sessionManager
        ? std::move(options.sessionManager)
        : std::make_shared<SessionManager>(clock, SpeechRecognizerBackend::platform());
    // By now the environment must be complete, since it is moved away here. The monitor and
    // session state are passed by reference to heap objects, which stay in place when `built` is
    // moved, while the pressure guard is shared with the coordinator.
    built.coordinator = std::make_unique<TrovikRecordingCoordinator>(std::move(sessionManager),
        std::make_shared<TranscriptAccumulator>(*app.sampleRecorder), *built.memoryMonitor,
        built.memoryPressureGuard, *built.sessionState, appSettings, std::move(environment));
    // Built last, as it needs both the session state and the coordinator. It gets the coordinator
    // as a raw pointer, so ownership stays with Dictation.
    built.viewModel = std::make_unique<RecordingViewModel>(
        *built.sessionState, built.coordinator.get(), app.interfaceLanguage, std::move(services));

    return built;
}

} // namespace velmora::DictationAssembly
