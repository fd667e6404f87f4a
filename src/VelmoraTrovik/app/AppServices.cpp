#include "VelmoraTrovik/app/AppServices.h"

#include "VelmoraBase/concurrency/TaskKeeper.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraBase/notifications/NotificationCenter.h"
#include "VelmoraTrovik/app/GracefulQuitController.h"
#include "VelmoraTrovik/app/IntentSheetPresenter.h"
#include "VelmoraTrovik/app/LaunchAtLoginController.h"
#include "VelmoraTrovik/app/PermissionManager.h"
#include "VelmoraTrovik/app/QwenEngineBindings.h"
#include "VelmoraTrovik/audio/SessionSampleRecorder.h"
#include "VelmoraTrovik/correction/LearnedCorrectionStore.h"
#include "VelmoraTrovik/delivery/DeliveryCommitCoordinator.h"
#include "VelmoraTrovik/engines/qwen/QwenAsrModelManager.h"
#include "VelmoraTrovik/engines/qwen/QwenAsrService.h"
#include "VelmoraTrovik/engines/whisper/WhisperBackendPolicy.h"
#include "VelmoraTrovik/engines/whisper/WhisperModelManager.h"
#include "VelmoraTrovik/engines/whisper/WhisperRuntimeManager.h"
#include "VelmoraTrovik/llm/LocalStructureInferenceCoordinator.h"
#include "VelmoraTrovik/llm/OllamaNativeClient.h"
#include "VelmoraTrovik/recognition/QwenShortDictationPreparedAdmission.h"
#include "VelmoraTrovik/recognition/ShortDictationWarmRecognizerPool.h"
#include "VelmoraTrovik/resources/LocalHeavyTaskScheduler.h"
#include "VelmoraTrovik/resources/ProductSessionLease.h"
#include "VelmoraTrovik/safety/GateFileManager.h"
#include "VelmoraTrovik/settings/SettingsL10n.h"
#include "VelmoraTrovik/updater/VelmoraUpdateController.h"

#include <QStandardPaths>
#include <QWidget>

namespace velmora {

namespace {

// How long an idle warm recogniser stays loaded, in seconds.
constexpr double kWarmRecognizerIdleSeconds = 600;

} // namespace

AppServices::AppServices()
    : interfaceLanguage(&SettingsL10n::currentAppLanguage)
    , clock(Clock::system())
    , files(std::make_unique<GateFileManager>(interfaceLanguage))
    , notifications(std::make_unique<NotificationCenter>())
    , tasks(std::make_unique<TaskKeeper>())
    , lease(std::make_unique<ProductSessionLease>())
    , commits(std::make_unique<DeliveryCommitCoordinator>())
    , scheduler(std::make_unique<LocalHeavyTaskScheduler>(clock))
    , sampleRecorder(std::make_unique<SessionSampleRecorder>(
          SessionSampleRecorder::productSamplesRootDirectory(), clock))
    , warmPool(std::make_unique<ShortDictationWarmRecognizerPool>(kWarmRecognizerIdleSeconds, true, clock))
    , qwenAdmission(std::make_unique<QwenShortDictationPreparedAdmission>(clock))
    , qwenProcess(std::make_unique<ActiveQwenProcess>())
    , whisperBackend(std::make_unique<WhisperBackendPolicy>())
    , whisperModels(std::make_unique<WhisperModelManager>(std::nullopt, &WhisperModelManager::defaultIdentity,
          WhisperModelManager::Environment::standard(interfaceLanguage, clock, *files)))
    , whisperRuntime(std::make_unique<WhisperRuntimeManager>(interfaceLanguage,
          WhisperRuntimeManager::defaultResolveBinary(),
          WhisperRuntimeManager::defaultInstaller(interfaceLanguage, *files, clock)))
    , qwenModels(std::make_unique<QwenAsrModelManager>(qwenAsrModelOperations(interfaceLanguage, clock, *files)))
    , structureLane(
          std::make_unique<LocalStructureInferenceCoordinator>(*scheduler, clock, interfaceLanguage))
    , ollamaResolutions(std::make_unique<OllamaInstalledModelResolutionCache>())
    , learnedCorrections(std::make_unique<LearnedCorrectionStore>(
          LearnedCorrectionStore::defaultDirectory(
              QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)),
          *notifications))
    , updates(std::make_unique<VelmoraUpdateController>())
    , permissions(std::make_unique<PermissionManager>(PermissionManager::systemOperations(clock)))
    , launchAtLogin(LaunchAtLoginController::forThisExecutable(UserDefaults::standard()))
{
    NotificationCenter::setShared(notifications.get());
}

AppServices::~AppServices()
{
    intentSheets.reset();
    quitController.reset();
    if (NotificationCenter::hasShared() && &NotificationCenter::shared() == notifications.get())
        NotificationCenter::setShared(nullptr);
}

} // namespace velmora
