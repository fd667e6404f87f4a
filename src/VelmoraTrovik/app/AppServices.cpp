#include "VelmoraTrovik/app/AppServices.h"

#include "VelmoraBase/concurrency/PostedResumptions.h"
#include "VelmoraBase/concurrency/TaskKeeper.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraBase/files/AppFolders.h"
#include "VelmoraBase/files/CloudDrive.h"
#include "VelmoraBase/files/RootAccess.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/net/HttpClient.h"
#include "VelmoraBase/notifications/NotificationCenter.h"
#include "VelmoraPlatform/clouddrive/LocalCloudDrive.h"
#include "VelmoraTrovik/adapters/files/FileManagerReveal.h"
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
#include "VelmoraTrovik/engines/whisper/WhisperServerRecords.h"
#include "VelmoraTrovik/llm/LocalStructureInferenceCoordinator.h"
#include "VelmoraTrovik/llm/OllamaNativeClient.h"
#include "VelmoraTrovik/recognition/QwenShortDictationPreparedAdmission.h"
#include "VelmoraTrovik/recognition/ShortDictationWarmRecognizerPool.h"
#include "VelmoraTrovik/records/bridge/RecordsSyncConfiguration.h"
#include "VelmoraTrovik/records/short/ShortRecordArchiveMaintenance.h"
#include "VelmoraTrovik/records/short/ShortRecordOutboxEngine.h"
#include "VelmoraTrovik/resources/LocalHeavyTaskScheduler.h"
#include "VelmoraTrovik/resources/ProductSessionLease.h"
#include "VelmoraTrovik/safety/GateFileManager.h"
#include "VelmoraTrovik/settings/SettingsL10n.h"
#include "VelmoraTrovik/updater/VelmoraUpdateController.h"

#include <QStandardPaths>
#include <QVariantMap>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>

namespace velmora {

namespace {

// How long the teardown lets waits that ended finish, chains of waits woken
// by others included.
constexpr std::chrono::milliseconds kEndedWaitsLimit { 2000 };

// How long an idle warm recogniser stays loaded, in seconds.
constexpr double kWarmRecognizerIdleSeconds = 600;

// The outbox's quit flush ends well inside the shorter of the quit's two
// watchdog windows, leaving room for the teardown steps before and after it;
// what it leaves stays in the journal for the next start.
constexpr std::chrono::milliseconds kShortRecordFlushBound
    = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::duration<double>(0.8
        * std::min(GracefulQuitController::kTeardownWatchdogSeconds,
            GracefulQuitController::kSystemQuitGraceSeconds)));

// The records roots opened so far, each resolved once when first used and
// kept while its folder stays where its path names it.
class RootAccessCache {
public:
    std::expected<std::shared_ptr<const RootAccess>, Error> open(const QString& rootPath)
    {
        std::lock_guard lock(m_mutex);
        if (const auto found = m_roots.find(rootPath); found != m_roots.end()) {
            if (found->second->checkInPlace())
                return found->second;
            m_roots.erase(found);
        }
        auto opened = RootAccess::open(rootPath);
        if (!opened)
            return std::unexpected(Error(opened.error()));
        auto access = std::make_shared<const RootAccess>(std::move(*opened));
        m_roots.emplace(rootPath, access);
        return access;
    }

private:
    std::mutex m_mutex;
    std::map<QString, std::shared_ptr<const RootAccess>> m_roots;
};

// With records sync to the cloud on, the cloud root and account the sync
// stored, whether or not the drive is there now: entries are journalled for
// that scope and written once the drive's account is that one again (the
// outbox compares it before every write). Otherwise the archive's own root,
// local.
std::expected<ShortRecordOutboxEngine::Scope, Error> currentShortRecordScope(
    const ShortRecordArchiveMaintenance& archive)
{
    const UserDefaults& defaults = UserDefaults::standard();
    if (defaults.boolValue(RecordsSyncConfiguration::cloudEnabledKey)) {
        const std::optional<QString> root = ShortRecordArchiveMaintenance::normalizedRootPath(
            defaults.string(RecordsSyncConfiguration::cloudRootKey));
        const std::optional<QByteArray> account = defaults.data(RecordsSyncConfiguration::cloudIdentityKey);
        if (!root || !account)
            return std::unexpected(Error(ShortRecordOutboxFailure::scopeChanged));
        return ShortRecordOutboxEngine::Scope { *root, *account, true };
    }
    const Result<QString> root = archive.resolvedConfiguredBaseDirectory();
    if (!root)
        return std::unexpected(root.error());
    return ShortRecordOutboxEngine::Scope { *root, std::nullopt, false };
}

ShortRecordOutboxEngine::Operations shortRecordOutboxOperations(AppServices& app)
{
    ShortRecordOutboxEngine::Operations ops;
    const ShortRecordArchiveMaintenance* archive = app.shortRecordArchive.get();
    const CloudDrive* drive = app.cloudDrive.get();
    ops.scope = [archive] { return currentShortRecordScope(*archive); };
    ops.enabled = &ShortRecordArchive::isArchiveEnabled;
    // Called on the outbox's queues: the center queues it to its observers.
    ops.notify = [notifications = app.notifications.get()](bool localSaved, const QString& kind, bool cloud) {
        notifications->post(SessionSampleRecorder::shortRecordArchiveDidFail,
            QVariantMap { { QStringLiteral("localSaved"), localSaved },
                { QStringLiteral("failureKind"), kind }, { QStringLiteral("cloudEnabled"), cloud } });
    };
    ops.diagnose = [](const QString& stage, const QString& domain, int code) {
        TROVLOG_ERROR(Trovlog::general, "ShortRecordOutbox: %{public}s failed domain=%{public}s code=%d",
            stage, domain, code);
    };
    ops.now = [&clock = app.clock] { return clock.wallNow(); };
    const AppFolders folders(AppFolderRoots::fromSystem());
    const auto dataFolder = folders.applicationDataFolder();
    ops.dataFolder = dataFolder ? *dataFolder : folders.applicationDataFolderPath();
    ops.rootAccess = [cache = std::make_shared<RootAccessCache>()](
                         const QString& rootPath) { return cache->open(rootPath); };
    ops.cloudDrive = *drive;
    ops.writer = &ShortRecordArchive::outboxWrite;
    ops.flushBound = kShortRecordFlushBound;
    return ops;
}

// A whisper-server that a run of ours left behind (one killed before it could
// stop its children) ends before this run can start one.
std::shared_ptr<WhisperServerRecords> whisperServersEndingLeftovers(GateFileManager& files)
{
    const auto folder = AppFolders(AppFolderRoots::fromSystem()).privateTemporaryFolder();
    if (!folder)
        return nullptr;
    auto records = std::make_shared<WhisperServerRecords>(*folder, files);
    records->endLeftovers();
    return records;
}

} // namespace

AppServices::AppServices(WhisperModelIdentities whisperModelIdentities)
    : interfaceLanguage(&SettingsL10n::currentAppLanguage)
    , clock(Clock::system())
    , files(std::make_unique<GateFileManager>(interfaceLanguage))
    , http(std::make_unique<HttpClient>(clock))
    , notifications(std::make_unique<NotificationCenter>())
    , cloudDrive(std::make_unique<const CloudDrive>(LocalCloudDrive::operations(clock)))
    , shortRecordArchive(std::make_unique<ShortRecordArchiveMaintenance>(UserDefaults::standard(), *files,
          *cloudDrive,
          ShortRecordArchiveMaintenance::OutboxScope {
              .hasPendingSubmission
              = [this](const QString& root,
                    const QString& folder) { return shortRecordOutbox->hasPendingSubmission(root, folder); },
              .remapMergedFolder
              = [this](const QString& root, const QString& from,
                    const QString& to) { shortRecordOutbox->remapMergedFolder(root, from, to); },
              .purgeScope = [this](const QString& root) { shortRecordOutbox->purgeScope(root); },
          },
          ShortRecordArchiveMaintenance::Operations {
              .reveal = FileManagerReveal::operation(), .isRunningTests = false }))
    , shortRecordOutbox(std::make_unique<ShortRecordOutboxEngine>(shortRecordOutboxOperations(*this), *files))
    , tasks(std::make_unique<TaskKeeper>())
    , lease(std::make_unique<ProductSessionLease>())
    , commits(std::make_unique<DeliveryCommitCoordinator>())
    , scheduler(std::make_unique<LocalHeavyTaskScheduler>(clock))
    , sampleRecorder(std::make_unique<SessionSampleRecorder>(
          SessionSampleRecorder::productSamplesRootDirectory(), clock))
    , deliveryAudioSampleRoots([sampleRoot = sampleRecorder->rootDir()] {
        return QStringList { SessionSampleRecorder::productSamplesRootDirectory(), sampleRoot };
    })
    , warmPool(std::make_unique<ShortDictationWarmRecognizerPool>(kWarmRecognizerIdleSeconds, true, clock))
    , qwenAdmission(std::make_unique<QwenShortDictationPreparedAdmission>(clock))
    , qwenProcess(std::make_unique<ActiveQwenProcess>())
    , whisperBackend(std::make_unique<WhisperBackendPolicy>())
    , whisperServers(whisperServersEndingLeftovers(*files))
    , whisperModels(std::make_unique<WhisperModelManager>(std::nullopt,
          whisperModelIdentities ? std::move(whisperModelIdentities)
                                 : WhisperModelIdentities(&WhisperModelManager::defaultIdentity),
          WhisperModelManager::Environment::standard(interfaceLanguage, clock, *files, http.get())))
    , whisperRuntime(std::make_unique<WhisperRuntimeManager>(interfaceLanguage,
          WhisperRuntimeManager::defaultResolveBinary(),
          WhisperRuntimeManager::defaultInstaller(interfaceLanguage, *files, clock, *http)))
    , qwenModels(std::make_unique<QwenAsrModelManager>(
          qwenAsrModelOperations(interfaceLanguage, clock, *files, *http)))
    , structureLane(
          std::make_unique<LocalStructureInferenceCoordinator>(*scheduler, clock, interfaceLanguage))
    , ollamaResolutions(std::make_unique<OllamaInstalledModelResolutionCache>())
    , learnedCorrections(std::make_unique<LearnedCorrectionStore>(
          LearnedCorrectionStore::defaultDirectory(
              QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)),
          *notifications))
    , permissions(std::make_unique<PermissionManager>(PermissionManager::systemOperations(clock)))
    , launchAtLogin(LaunchAtLoginController::forThisExecutable(UserDefaults::standard()))
{
    NotificationCenter::setShared(notifications.get());
}

AppServices::~AppServices()
{
    // The event loop has stopped: waits that the application's going ended
    // (a stopped recognition, an aborted request, a hop back from a worker)
    // finish now, while the services they reach still stand.
    (void)runPostedResumptions(kEndedWaitsLimit);
    intentSheets.reset();
    // The update controller reaches the quit controller.
    updates.reset();
    quitController.reset();
    // Queued catalog work remaps and reconciles through the outbox.
    shortRecordArchive->drainQueuedOperations();
    // And those that the controllers' going ended.
    (void)runPostedResumptions(kEndedWaitsLimit);
    if (NotificationCenter::hasShared() && &NotificationCenter::shared() == notifications.get())
        NotificationCenter::setShared(nullptr);
}

} // namespace velmora
