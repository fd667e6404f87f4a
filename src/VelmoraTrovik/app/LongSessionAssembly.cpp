#include "VelmoraTrovik/app/LongSessionAssembly.h"

#include "VelmoraBase/files/AppFolders.h"
#include "VelmoraBase/files/RootAccess.h"
#include "VelmoraPlatform/delivery/SystemClipboard.h"
#include "VelmoraTrovik/adapters/audio/LiveMicrophone.h"
#include "VelmoraTrovik/adapters/audio/PulseAudioSystemAudio.h"
#include "VelmoraTrovik/adapters/delivery/ClipboardPasteboard.h"
#include "VelmoraTrovik/app/AppServices.h"
#include "VelmoraTrovik/app/AppTexts.h"
#include "VelmoraTrovik/app/AssemblyLinks.h"
#include "VelmoraTrovik/app/GracefulQuitController.h"
#include "VelmoraTrovik/app/LongSessionAnalysisStagesBinding.h"
#include "VelmoraTrovik/app/LongSessionBindings.h"
#include "VelmoraTrovik/app/LongSessionRecordArchiveBindings.h"
#include "VelmoraTrovik/app/LongSessionRecordArchiveHooks.h"
#include "VelmoraTrovik/app/RecordsAssembly.h"
#include "VelmoraTrovik/app/TrovikApp.h"
#include "VelmoraTrovik/app/WhisperMachineProbe.h"
#include "VelmoraTrovik/app/WindowRouter.h"
#include "VelmoraTrovik/audio/AudioPipeline.h"
#include "VelmoraTrovik/audio/LongSessionMeetingCapture.h"
#include "VelmoraTrovik/engines/qwen/QwenAsrService.h"
#include "VelmoraTrovik/engines/qwen/QwenLiveAsrClient.h"
#include "VelmoraTrovik/engines/whisper/WhisperService.h"
#include "VelmoraTrovik/longsession/LongSessionCoordinator.h"
#include "VelmoraTrovik/longsession/LongSessionCoordinatorDependencies.h"
#include "VelmoraTrovik/longsession/LongSessionEngineResolver.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionViewEnvironment.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/longsession/SessionArtifactRetention.h"
#include "VelmoraTrovik/panel/HotkeyToastPresenter.h"
#include "VelmoraTrovik/recognition/QwenShortDictationRecognizer.h"
#include "VelmoraTrovik/recordsync/LongRecordSubmitter.h"
#include "VelmoraTrovik/resources/SystemMemoryPressureGuard.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingAnalysisRun.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRunTable.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/updater/VelmoraUpdateController.h"
#include "VelmoraTrovik/workbench/LongSessionEnginePickerPresenter.h"
#include "VelmoraTrovik/workbench/kit/WorkbenchNavigation.h"

#include <QLocale>
#include <QPointer>
#include <QTimeZone>
#include <QWidget>

namespace velmora::LongSessionAssembly {

namespace {

// The screen's copy actions: the clipboard opened for each copy, cleared,
// then given the plain text.
void copyPlainTextToClipboard(const QString& text)
{
    ClipboardPasteboard pasteboard(std::make_unique<SystemClipboard>());
    pasteboard.clearContents();
    pasteboard.setString(text);
}

} // namespace

Store::Store() = default;
Store::~Store() = default;
Store::Store(Store&&) noexcept = default;
Store& Store::operator=(Store&&) noexcept = default;

LongSession::LongSession() = default;
LongSession::~LongSession() = default;
LongSession::LongSession(LongSession&&) noexcept = default;
LongSession& LongSession::operator=(LongSession&&) noexcept = default;

namespace {

// The hand-off is a value of the coroutine's own: nothing it awaits refers
// to the caller's temporaries.
QCoro::Task<Result<void>> handOverFinishedSession(
    LongRecordSubmitter& submitter, LongRecordSubmitter::SessionHandOff handOff)
{
    const auto queued = co_await submitter.enqueueSessionAsync(std::move(handOff));
    if (!queued)
        co_return std::unexpected(queued.error());
    co_return Result<void> {};
}

QCoro::Task<Result<void>> handOverDerivedUpdate(LongRecordSubmitter& submitter, QString sessionDirectory,
    AppLanguage language, QStringList preferredLanguages)
{
    const auto queued = co_await submitter.enqueueDerivedUpdateAsync(
        std::move(sessionDirectory), language, std::move(preferredLanguages));
    if (!queued)
        co_return std::unexpected(queued.error());
    co_return Result<void> {};
}

} // namespace

Store assembleStore(AppServices& app, Clock& clock, AppSettings& appSettings)
{
    Store built;
    // Record archive binding: what a session's record file shows.
    built.recordPresentation = LongSessionRecordArchiveBindings::recordPresentation(*app.cloudDrive, clock);
    LongSessionTranscriptStore::Environment storeEnvironment { clock, *app.files, *built.recordPresentation };
    // A new note whose typed text reached only the submitter's journal (the
    // application ended before its files were written) is listed, so that
    // opening it takes that text up.
    storeEnvironment.journaledDraft = [journals = RecordsAssembly::longSubmitJournalDirectory()](
                                          const QString& sessionDirectory) {
        return LongRecordSubmitter::journaledDraftText(journals, sessionDirectory);
    };
    built.storeEnvironment
        = std::make_unique<const LongSessionTranscriptStore::Environment>(std::move(storeEnvironment));
    const QString baseDirectory
        = SessionArtifactRetention::longSessionBaseDirectory(AppFolderRoots::fromSystem().genericDataDir);
    LongSessionViewModel::Environment screen { appSettings.defaults(), appSettings,
        [settings = &appSettings] { return settings->appLanguage(); }, clock, QTimeZone::systemTimeZone(),
        QLocale::system().name() };
    // The history reads the sessions through the store and files them by the
    // record archive's folders.
    screen.store = built.storeEnvironment.get();
    screen.historyFolderName = LongSessionRecordArchiveBindings::historyFolderName(*app.cloudDrive);
    screen.configuredFolderNames = LongSessionRecordArchiveBindings::historyConfiguredFolderNames(
        *app.cloudDrive, *app.files, *built.storeEnvironment, baseDirectory);
    screen.copyPlainText = &copyPlainTextToClipboard;
    built.sessionModel = std::make_unique<LongSessionSessionModel>(baseDirectory, std::move(screen));
    built.viewModel = std::make_unique<LongSessionViewModel>(*built.sessionModel);
    built.navigation = std::make_unique<WorkbenchNavigation>();
    built.navigation->follow(*built.viewModel);
    // Separate from the short dictation's guard: the live start installs
    // its own handlers on it.
    built.memoryGuard
        = std::make_unique<SystemMemoryPressureGuard>(clock, &SystemMemoryPressureGuard::readSystemPressure);
    built.engines = std::make_unique<LongSessionEngineResolver>(*app.whisperModels);
    return built;
}

LongSession assemble(AppServices& app, Clock& clock, AppSettings& appSettings, const Store& store,
    const RecordsAssembly::Records& records, RecordingSessionState& sessionState, const AssemblyLinks& links)
{
    LongSession built;
    // Record archive binding: a stored session moved into a folder gets its
    // record written there, or its record moved along; a deleted session's
    // record is checked and trashed; a deleted session folder goes to the
    // trash through the deletion gate; reconcile passes use the folder operations.
    built.archive = std::make_unique<LongSessionRecordArchiveHooks>(
        *app.files, store.viewModel->historyBaseDirectory(),
        // A derived update of a session finished in the background goes
        // through the submitter's journal, made on the submitter's queue.
        [submitter = records.submitter.get(), settings = &appSettings](QString sessionDirectory) {
            return handOverDerivedUpdate(*submitter, std::move(sessionDirectory), settings->appLanguage(),
                QLocale::system().uiLanguages());
        },
        // A session that has just finished is handed to the submitter, which
        // makes its record from the store on its own queue.
        [submitter = records.submitter.get(), settings = &appSettings](QString sessionDirectory) {
            return handOverFinishedSession(*submitter,
                { .sessionDirectory = std::move(sessionDirectory),
                    .boundary = LongRecordSubmitter::Boundary::sourceFinalized,
                    .language = LongSessionRecordLanguage(settings->appLanguage()),
                    .preferredLanguages = QLocale::system().uiLanguages() });
        },
        LongSessionRecordArchiveBindings::archiveWriter(
            *app.cloudDrive, *app.files, *store.storeEnvironment, store.viewModel->historyBaseDirectory()),
        LongSessionRecordArchiveBindings::folderOperations(
            *app.cloudDrive, *app.files, *store.storeEnvironment, store.viewModel->historyBaseDirectory()),
        // Records sync binding: the index, the monitoring of the shared
        // library and the desktop entry are the controller's.
        records.sync.get());

    LongSessionCoordinator::Operations operations;
    operations.microphonePermissionRequester = &TrovikApp::requestMicrophonePermissionIfNeeded;
    // Record archive binding: the record folder of a session's record.
    operations.historyFolderName = LongSessionRecordArchiveBindings::historyFolderName(*app.cloudDrive);
    operations.systemAudioAvailability
        = [&clock] { return PulseAudioSystemAudio::hasDefaultOutputMonitor(clock); };
    operations.makeLiveAsr = [&clock, files = app.files.get()](QwenLiveAsr::Configuration configuration) {
        return std::shared_ptr<QwenLiveAsr>(QwenLiveAsrClient::create(
            std::move(configuration), AppFolders(AppFolderRoots::fromSystem()), clock, *files));
    };
    operations.whisperServerConfiguration
        = [backends = app.whisperBackend.get()](const LongSessionCoordinator::WhisperWarmupRequest& request) {
              return LongSessionBindings::whisperServerConfiguration(*backends, request);
          };
    operations.liveStartRefusal = [updates = app.updates.get(), quit = app.quitController.get(),
                                      state = QPointer<RecordingSessionState>(&sessionState)] {
        if (updates->isRestarting() || quit->pendingUpdateHandoff())
            return LongSessionCoordinator::LiveStartRefusal::restarting;
        if (state && state->isQuitPending())
            return LongSessionCoordinator::LiveStartRefusal::quitting;
        return LongSessionCoordinator::LiveStartRefusal::none;
    };
    operations.presentToast = links.presentToast;
    // The cold fallback's one-shot child shares the short dictation's record
    // of the running Qwen process, so a quit stops whichever one runs.
    operations.qwenColdProcessRunner = [qwenProcess = app.qwenProcess.get(), &clock](
                                           QString binary, QStringList arguments, CancellationToken cancel) {
        return QwenAsrService::runProcessCancellable(std::move(binary), std::move(arguments),
            QwenShortDictationRecognizer::kNoDeadlineProcessSeconds, *qwenProcess, std::move(cancel), clock);
    };
    // Each live capture gets a microphone pipeline of its own; a meeting adds
    // the default output's monitor through the sound server.
    operations.makeLiveMicrophonePipeline
        = [&clock, files = app.files.get(), sampleRoots = app.deliveryAudioSampleRoots,
              language = app.interfaceLanguage] {
              AudioPipeline::Environment environment { .interfaceLanguage = language };
              environment.clock = &clock;
              environment.deleteDeliveryAudio
                  = AudioPipeline::Environment::deleteDeliveryAudioThroughGate(*files, sampleRoots);
              return std::make_shared<AudioPipeline>(
                  LiveMicrophone::openEngine(clock), nullptr, std::move(environment));
          };
    operations.makeMeetingCapture = [&clock](std::shared_ptr<AudioPipeline> microphone,
                                        std::shared_ptr<LongSessionMeetingMixer> mixer) {
        return std::make_shared<LongSessionMeetingCapture>(
            std::move(microphone), std::move(mixer), PulseAudioSystemAudio::meetingCaptureEnvironment(clock));
    };
    operations.liveWorkFolder = [] { return AppFolders(AppFolderRoots::fromSystem()).workFolder(); };
    // Each clean-up run gets a pipeline over the application's local lane.
    operations.makeStructurePipeline
        = [services = &app] { return TrovikApp::makeStructurePipeline(*services); };
    operations.chooseAudioFile
        = [windowRouter = links.windowRouter, settings = &appSettings](
              const QString& message, std::function<void(std::optional<QString>)> chosen) {
              WindowRouter* router = windowRouter();
              QWidget* parent = router ? router->longSessionWindow() : nullptr;
              LongSessionBindings::chooseAudioFile(parent, message,
                  LongSessionL10n::openPanelFileKinds(settings->appLanguage()), std::move(chosen));
          };

    // The engine picker the coordinator asks for when the selected model
    // cannot record long sessions, over the workbench window.
    built.enginePicker = std::make_unique<LongSessionEnginePickerPresenter>(*store.engines, appSettings);
    operations.onEngineSelectionRequired
        = [windowRouter = links.windowRouter, coordinator = links.longSessionCoordinator,
              picker = built.enginePicker.get(), settings = &appSettings] {
              WindowRouter* router = windowRouter();
              LongSessionCoordinator* current = coordinator();
              if (!router || !current)
                  return;
              LongSessionBindings::presentEnginePicker(
                  *picker, *router,
                  [weak = QPointer<LongSessionCoordinator>(current)](LongSessionEngine engine) {
                      if (weak)
                          weak->selectReadyEngine(engine);
                  },
                  settings->appLanguage());
          };

    // The Qwen helper of the engine the settings select now, replaced when a
    // session adopts a configuration of its own.
    std::shared_ptr<QwenLiveAsr> liveAsr
        = store.engines->selectedConfiguration(appSettings).makeQwenHelper(operations.makeLiveAsr);
    // Final insights: the post-meeting analysis over the process's one run
    // table, with the meeting pipeline and the personal stages.
    built.analysisRuns = std::make_unique<LongSessionAnalysisRunTable>(
        [settings = &appSettings] { return settings->appLanguage(); });
    built.postMeetingAnalysis = std::make_unique<LongSessionPostMeetingAnalysisRun>(
        LongSessionPostMeetingAnalysisRun::Dependencies { *built.analysisRuns, *store.storeEnvironment, clock,
            boundPostMeetingAnalysisStages(*store.storeEnvironment, built.analysisRuns.get()) });
    // Later openings of the records folder settle what an interrupted save
    // left, too: reported with the listing that follows them.
    QObject::connect(store.viewModel.get(), &LongSessionViewModel::historyChanged, store.viewModel.get(),
        [notice = links.notice, settings = &appSettings] {
            reportRecoveredConfiguration(notice ? notice() : nullptr, settings->appLanguage());
        });
    built.coordinator = LongSessionCoordinator::create(LongSessionCoordinator::Dependencies {
        *store.sessionModel, *store.navigation, appSettings, *store.engines, *app.learnedCorrections,
        *store.memoryGuard, *store.storeEnvironment, clock, *app.lease, *app.warmPool, *app.scheduler,
        *app.tasks, std::move(liveAsr),
        std::make_shared<WhisperPersistentSession>(clock, *app.http, WhisperPersistentSession::kDrainTimeout,
            WhisperPersistentSession::AddressSource {}, app.whisperServers, whisperMachineProbe()),
        std::move(operations), *app.files, WhisperService(*app.whisperBackend, clock, *app.files),
        built.archive.get(), built.postMeetingAnalysis.get(), built.analysisRuns.get() });
    return built;
}

void reportRecoveredConfiguration(HotkeyToastPresenter* notice, AppLanguage language)
{
    if (!notice)
        return;
    QStringList lines;
    for (const RecoveredConfiguration& recovered : RootAccess::takeRecoveredConfiguration()) {
        lines << (recovered.keptAs.isEmpty()
                ? AppTexts::configurationPutBack(language, recovered.path)
                : AppTexts::configurationKeptBeside(language, recovered.path, recovered.keptAs));
    }
    if (!lines.isEmpty())
        notice->present(lines.join(u'\n'), 15.0);
}

} // namespace velmora::LongSessionAssembly
