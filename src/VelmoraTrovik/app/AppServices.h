#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraTrovik/engines/whisper/WhisperModelIntegrity.h"
#include "VelmoraTrovik/values/WhisperModelTier.h"

#include <QStringList>

#include <functional>
#include <memory>

namespace velmora {

class ActiveQwenProcess;
class Clock;
struct CloudDrive;
class DeliveryCommitCoordinator;
class GateFileManager;
class GracefulQuitController;
class HttpClient;
class IntentSheetPresenter;
class LaunchAtLoginController;
class LearnedCorrectionStore;
class LocalHeavyTaskScheduler;
class LocalStructureInferenceCoordinator;
class NotificationCenter;
class OllamaInstalledModelResolutionCache;
class PermissionManager;
class ProductSessionLease;
class QwenAsrModelManager;
class QwenShortDictationPreparedAdmission;
class SessionSampleRecorder;
class ShortRecordArchiveMaintenance;
class ShortRecordOutboxEngine;
class ShortDictationWarmRecognizerPool;
class TaskKeeper;
class VelmoraUpdateController;
class WhisperBackendPolicy;
class WhisperServerRecords;
class WhisperModelManager;
class WhisperRuntimeManager;

// The long-lived services of the process, one of each. TrovikApp builds the
// record first, each service after the ones it uses, and hands every service
// to its users through their constructors; the record outlives everything
// else TrovikApp builds and destroys the services in reverse order. Main
// thread only.
struct AppServices {
    // The size and digest each Whisper model file must have.
    using WhisperModelIdentities = std::function<WhisperModelIntegrity::Identity(WhisperModelTier)>;

    // Builds every service but the last three and makes `notifications` the
    // process's center. The Whisper models are checked against
    // `whisperModelIdentities`, the published files when it is empty.
    explicit AppServices(WhisperModelIdentities whisperModelIdentities = {});
    // Clears the process's center when it is still this record's.
    ~AppServices();
    AppServices(const AppServices&) = delete;
    AppServices& operator=(const AppServices&) = delete;

    // The interface language of the texts the services build, asked each
    // time a text is built: the stored setting (SettingsL10n).
    const LanguageProvider interfaceLanguage;
    // The wall and monotonic time every service reads.
    Clock& clock;
    // The file system the deletion gate checks and removes through.
    std::unique_ptr<GateFileManager> files;
    // The client of the language-model calls (the local daemon, the cloud
    // endpoint, the model catalog), on `clock`. Made before the work that
    // uses it and gone after it.
    std::unique_ptr<HttpClient> http;
    std::unique_ptr<NotificationCenter> notifications;
    // The cloud drive records may sync through, on `clock`.
    std::unique_ptr<const CloudDrive> cloudDrive;
    // The short-record archive's root, folders and maintenance, and the one
    // outbox every delivered short dictation is archived through. The outbox
    // asks the archive for its scope and so goes first.
    std::unique_ptr<ShortRecordArchiveMaintenance> shortRecordArchive;
    std::unique_ptr<ShortRecordOutboxEngine> shortRecordOutbox;
    // Detached work that must outlive the object that started it.
    std::unique_ptr<TaskKeeper> tasks;
    // Admits one recording session at a time, short or long.
    std::unique_ptr<ProductSessionLease> lease;
    std::unique_ptr<DeliveryCommitCoordinator> commits;
    std::unique_ptr<LocalHeavyTaskScheduler> scheduler;
    // The journal of short dictations and the delivery ledger's receipts.
    std::unique_ptr<SessionSampleRecorder> sampleRecorder;
    // The folders the deletion gate keeps a dictation's recording in: the
    // product samples root and the recorder's own.
    const std::function<QStringList()> deliveryAudioSampleRoots;
    std::unique_ptr<ShortDictationWarmRecognizerPool> warmPool;
    std::unique_ptr<QwenShortDictationPreparedAdmission> qwenAdmission;
    // The one-shot Qwen child that runs now.
    std::unique_ptr<ActiveQwenProcess> qwenProcess;
    std::unique_ptr<WhisperBackendPolicy> whisperBackend;
    // Notes of the whisper-servers this run starts, in the private runtime
    // folder; whatever an earlier run left running was ended when it was
    // made. Every server session gets it. None without a runtime folder.
    std::shared_ptr<WhisperServerRecords> whisperServers;
    std::unique_ptr<WhisperModelManager> whisperModels;
    std::unique_ptr<WhisperRuntimeManager> whisperRuntime;
    std::unique_ptr<QwenAsrModelManager> qwenModels;
    // The local language-model lane, over `scheduler`.
    std::unique_ptr<LocalStructureInferenceCoordinator> structureLane;
    std::unique_ptr<OllamaInstalledModelResolutionCache> ollamaResolutions;
    std::unique_ptr<LearnedCorrectionStore> learnedCorrections;
    std::unique_ptr<PermissionManager> permissions;
    std::unique_ptr<LaunchAtLoginController> launchAtLogin;
    // Built by TrovikApp from parts of its own, in start-up order: the quit
    // controller before anything that can start a quit, the update
    // controller over it before anything that asks whether an update
    // restarts, the presenter of start-failure sheets once the settings it
    // opens can be reached.
    std::unique_ptr<GracefulQuitController> quitController;
    std::unique_ptr<VelmoraUpdateController> updates;
    std::unique_ptr<IntentSheetPresenter> intentSheets;
};

} // namespace velmora
