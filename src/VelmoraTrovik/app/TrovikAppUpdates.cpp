// The application's self-updater: its binding to the release site and the
// update controller.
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

// Collects what the updater needs from the application, settles the release site and creates the
// controller from both. The services, with their file access, quit controller and warm pool, have
// to exist before this runs, because they are dereferenced here. The notice and the window router
// may come later: the callbacks look them up when they are called. A second call would destroy the
// first controller and leave references handed out by updates() dangling.
void TrovikApp::buildUpdates()
{
    AppServices& app = *m_services;
    // The callbacks below are stored and run after this method has returned. A QPointer turns null
    // once the application object is destroyed, so a late call finds nothing to act on instead of
    // a dead pointer.
    QPointer<TrovikApp> self(this);
    // The values are matched to the fields of Parts by position, so their order here has to follow
    // the order in which the struct declares them. A field added in the middle of the struct
    // shifts everything behind it.
    UpdaterBinding::Parts parts { *m_options.clock, *app.files, *app.quitController, *app.warmPool,
        // Queued by the install step, so the quit starts once it returned.
        [self] {
            // Termination goes through the delegate, the application's own quit path, and a call
            // that comes after the application object has gone does nothing.
            if (self)
                self->m_appDelegate->requestTermination();
        },
        // The application's notice, built further down.
        [self](const QString& text, double seconds) {
            // The member is read at the time of the call and not captured, since it may still be
            // null while this method runs. A notice that arrives before it exists is dropped
            // without being kept for later.
            if (self && self->m_toasts)
                self->m_toasts->present(text, seconds);
        },
        // The window in front, else the workbench window when it is shown.
        [self]() -> QWidget* {
            // Qt returns null here when none of the application's windows has the focus, for
            // example while the user works in another program.
            if (QWidget* active = QApplication::activeWindow())
                return active;
            // Both the application and its router may be missing at this point, and either case
            // gives a null window, which the return below passes on as no window.
            QWidget* workbench
                = self && self->m_windowRouter ? self->m_windowRouter->longSessionWindow() : nullptr;
            // The workbench window can exist while hidden. With the application in the tray alone,
            // no window is active and the workbench is not visible, so the answer is null and the
            // caller has to cope without a parent window.
            return workbench && workbench->isVisible() ? workbench : nullptr;
        } };
    // A site given in the options wins; only without one is the running site worked out. The
    // result is kept in a member because the post-start block passes the same site to
    // UpdaterBinding::finishStart, so this method has to run before that block. It also has to be
    // set before the next statement, which builds the operations from it.
    m_updateSite = m_options.updateSite ? *m_options.updateSite : UpdaterBinding::Site::running();
    // The parts are moved into the operations and must not be used after this. The services own
    // the controller, so it lives until they are destroyed or the pointer is replaced. The clock
    // and the file access come from the same sources as those in the parts, so the controller and
    // its operations work with the same ones.
    app.updates = std::make_unique<VelmoraUpdateController>(
        *m_options.clock, *app.files, UpdaterBinding::operations(m_updateSite, std::move(parts)));
}

// Valid only after buildUpdates() has run, since the pointer is dereferenced without a test. The
// method is const yet returns a controller that can be changed, because constness of the
// application does not reach through the pointer. Callers borrow the reference and must not keep
// it beyond the services' lifetime.
VelmoraUpdateController& TrovikApp::updates() const
{
    return *m_services->updates;
}

} // namespace velmora
