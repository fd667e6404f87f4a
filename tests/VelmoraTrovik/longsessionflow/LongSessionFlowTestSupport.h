#pragma once

#include "VelmoraBase/concurrency/OneShot.h"
#include "VelmoraBase/notifications/NotificationCenter.h"
#include "VelmoraTrovik/correction/LearnedCorrectionStore.h"
#include "VelmoraTrovik/engines/qwen/QwenLiveAsr.h"
#include "VelmoraTrovik/engines/whisper/WhisperModelManager.h"
#include "VelmoraTrovik/longsession/LongSessionEngineResolver.h"
#include "VelmoraTrovik/resources/SystemMemoryPressureGuard.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/engines/whisper/WhisperPersistentSession.h"
#include "VelmoraTrovik/longsession/LongSessionCoordinator.h"
#include "VelmoraTrovik/longsession/LongSessionUIUpdateCoalescer.h"
#include "VelmoraTrovik/longsession/LongSessionSegmentWriter.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/recognition/ShortDictationWarmRecognizerPool.h"
#include "VelmoraTrovik/resources/LocalHeavyTaskScheduler.h"

#include "VelmoraTrovik/longsession/LongSessionStoreTestSupport.h"
#include "VelmoraTrovik/longsessionflow/LongSessionArchiveHooksFake.h"
#include "VelmoraTrovik/settings/SettingsTestStore.h"

#include <memory>

namespace velmora {

// Reaches the coordinator's state that the later parts of the lifecycle set
// (capture resources, background tasks, continuations), so the queries and
// the guard can be tried against each of them.
struct LongSessionCoordinatorTestProbe {
    LongSessionCoordinator& c;

    // A file run that begins while an earlier one is being cancelled.
    void replaceFileTranscriptionRun(const QUuid& runID)
    {
        c.m_fileTranscriptionTask = TaskHandle();
        c.m_fileTranscriptionRunID = runID;
    }
    // Live start.
    bool hasEmptyCaptureClaim() const { return c.m_newlyCreatedLiveCleanup.has_value(); }
    bool hasTranscriptStore() const { return c.m_transcriptStore.has_value(); }
    int nextSegmentIndex() const { return c.m_nextSegmentIndex; }
    bool hasContinuation() const { return c.m_liveContinuation.has_value(); }

    LongSessionLiveCaptureLifecycle& lifecycle() { return c.m_liveCaptureLifecycle; }
    void setStopMeetingCapture(std::function<void()> stop) { c.m_stopMeetingCapture = std::move(stop); }
    void setContinuation(std::optional<LongSessionTranscriptStore::ContinuationContext> context)
    {
        c.m_liveContinuation = std::move(context);
    }
    void setFolderInsightBatchTask(std::optional<TaskHandle> task)
    {
        c.m_folderInsightBatchTask = std::move(task);
    }
    void setInsightTask(std::optional<TaskHandle> task) { c.m_insightTask = std::move(task); }
    void setInsightFinalizationRunID(std::optional<QUuid> id) { c.m_insightFinalizationRunID = id; }
    void addCloudFinalInsightJob(const QString& directory, std::optional<TaskHandle> task)
    {
        c.m_cloudFinalInsightJobs[QDir::cleanPath(directory)] = { QString(), std::move(task) };
    }
    void setStructureTask(std::optional<TaskHandle> task) { c.m_structureTask = std::move(task); }
    std::shared_ptr<LongSessionCoordinator::StructureCancelBox> armStructureCancelBox()
    {
        c.m_structureCancelBox = std::make_shared<LongSessionCoordinator::StructureCancelBox>();
        return c.m_structureCancelBox;
    }
    QUuid structureRunID() const { return c.m_structureRunID; }
    QUuid insightRunID() const { return c.m_insightRunID; }
    const std::optional<QUuid>& insightFinalizationRunID() const { return c.m_insightFinalizationRunID; }
    bool hasInsightTask() const { return c.m_insightTask.has_value(); }
    bool hasStructureTask() const { return c.m_structureTask.has_value(); }
    void setPendingSegments(QList<LongSessionTranscriptStore::SegmentRecord> segments,
        std::optional<LongSessionTranscriptStore> store)
    {
        c.m_pendingLiveSegmentPersists = std::move(segments);
        c.m_pendingLiveSegmentStore = std::move(store);
    }
    qsizetype pendingSegmentCount() const { return c.m_pendingLiveSegmentPersists.size(); }
    bool hasFileTranscriptionTask() const { return c.m_fileTranscriptionTask.has_value(); }
    const std::optional<QUuid>& fileTranscriptionRunID() const { return c.m_fileTranscriptionRunID; }
    const std::optional<QUuid>& fileTransitionID() const { return c.m_fileTransitionID; }
    bool fileTranscriptionCancelRequested() const { return c.m_fileTranscriptionCancelRequested; }
    bool hasWarmupTask() const { return c.m_asrWarmupTask.has_value(); }
    std::optional<TaskHandle> warmupTask() const { return c.m_asrWarmupTask; }
    const std::shared_ptr<QwenLiveAsr>& liveAsr() const { return c.m_liveAsr; }

    std::optional<QUuid> beginFileTransition(bool allowDeletion)
    {
        return c.beginFileTransition(allowDeletion);
    }
    void endFileTransition(const QUuid& id) { c.endFileTransition(id); }
    QCoro::Task<bool> cancelAndWaitForFileTranscription(QUuid id)
    {
        return c.cancelAndWaitForFileTranscription(id);
    }
    void requestEngineSelection(AppLanguage lang, bool reportsError)
    {
        c.requestEngineSelection(lang, reportsError);
    }

    // Revision and live support.
    QCoro::Task<> prepareTranscriptRevisionResources() { return c.prepareTranscriptRevisionResources(); }
    void configureTranscriptRevisionGlossary(const LongSessionTranscriptStore& store,
        const LongSessionTranscriptStore::Manifest& manifest,
        std::optional<LongSessionCoordinator::TranscriptRevisionInput> input)
    {
        c.configureTranscriptRevisionGlossary(store, manifest, std::move(input));
    }
    LongSessionCoordinator::TranscriptRevisionInput transcriptRevisionInput(
        const LongSessionTranscriptStore& store, const LongSessionTranscriptStore::Manifest& manifest) const
    {
        return c.transcriptRevisionInput(store, manifest);
    }
    LongSessionCoordinator::TranscriptRevisionInput newTranscriptRevisionInput(
        const QString& folderName) const
    {
        return c.newTranscriptRevisionInput(folderName);
    }
    const LongSessionTranscriptRevisionPipeline::GlossarySnapshot& transcriptRevisionGlossary() const
    {
        return c.m_transcriptRevisionGlossary;
    }
    void setTranscriptRevision(LongSessionTranscriptRevisionPipeline::GlossarySnapshot glossary, bool enabled)
    {
        c.m_transcriptRevisionGlossary = std::move(glossary);
        c.m_transcriptRevisionEnabled = enabled;
    }
    bool transcriptRevisionEnabled() const { return c.m_transcriptRevisionEnabled; }
    QString& preContextualLiveText() { return c.m_preContextualLiveText; }
    void resetLiveSubtitles() { c.resetLiveSubtitles(); }
    LongSessionLiveSubtitleState& liveSubtitleState() { return c.m_liveSubtitleState; }
    void setNextSegmentIndex(int index) { c.m_nextSegmentIndex = index; }
    void setPartialCoalescer(std::unique_ptr<LongSessionUIUpdateCoalescer> coalescer)
    {
        c.m_partialCoalescer = std::move(coalescer);
    }
    void installMemoryPressureHandlers() { c.installMemoryPressureHandlers(); }
    void setTranscriptStore(std::optional<LongSessionTranscriptStore> store)
    {
        c.m_transcriptStore = std::move(store);
    }
    int& insightDigestedCharCount() { return c.m_insightDigestedCharCount; }
    std::optional<LongSessionCloudRollingProgress>& cloudRollingProgress()
    {
        return c.m_cloudRollingProgress;
    }
    int& insightFailedCount() { return c.m_insightFailedCount; }
    std::optional<int>& insightLastWindowStartChar() { return c.m_insightLastWindowStartChar; }
    bool& insightHasUnprocessedWindows() { return c.m_insightHasUnprocessedWindows; }
    void setRecordingStartedAt(std::optional<Clock::TimePoint> at) { c.m_recordingStartedAt = at; }
    void setElapsedAccumulatedBeforeRun(double seconds) { c.m_elapsedAccumulatedBeforeRun = seconds; }
    void invalidateElapsedTimer() { c.invalidateElapsedTimer(); }
    void persistInsights() { c.persistInsights(); }
    // Stop, capture failure and continuation.
    void setLeaseToken(std::optional<ProductSessionLeaseToken> token) { c.m_longLeaseToken = token; }
    const std::optional<ProductSessionLeaseToken>& leaseToken() const { return c.m_longLeaseToken; }
    void setSegmentWriter(
        std::shared_ptr<LongSessionSegmentWriter> writer, std::function<void(const QString&)> delivery)
    {
        c.m_segmentWriter = std::move(writer);
        c.m_liveSegmentDelivery = std::move(delivery);
    }
    bool hasSegmentWriter() const { return c.m_segmentWriter != nullptr; }
    double elapsedAccumulatedBeforeRun() const { return c.m_elapsedAccumulatedBeforeRun; }
    void setLiveCaptureEndedAt(std::optional<QDateTime> at) { c.m_liveCaptureEndedAt = std::move(at); }
    void setLiveAudioSource(LongSessionAudioSource source) { c.m_liveAudioSource = source; }
    void renewSessionGeneration() { c.m_sessionGeneration = QUuid::createUuid(); }
    void enqueueRecognition(LongSessionSerialTaskQueue::Job job) { c.m_transcriptionQueue.enqueue(std::move(job)); }
    const std::optional<LongSessionTranscriptStore::ContinuationContext>& continuation() const
    {
        return c.m_liveContinuation;
    }
    QCoro::Task<LongSessionCoordinator::CaptureStartResult> startAudioCaptureWithRetry(QUuid captureID)
    {
        return c.startAudioCaptureWithRetry(captureID);
    }
    QCoro::Task<> handleCaptureStartFailure(
        LongSessionCoordinator::CaptureStartError error, QUuid captureID, AppLanguage lang)
    {
        return c.handleCaptureStartFailure(std::move(error), captureID, lang);
    }
    QCoro::Task<> completeContinuationAfterDrain(AppLanguage lang, bool allowAutomaticInsights)
    {
        return c.completeContinuationAfterDrain(lang, allowAutomaticInsights);
    }
    QString drainProgressLabel(AppLanguage lang) const { return c.drainProgressLabel(lang); }
    // Stored sessions: deleting, discarding and the record archive.
    bool isReconcilingRecordArchive() const { return c.m_isReconcilingRecordArchive; }
    bool isMonitoringRecordArchive() const { return c.m_recordArchiveMonitorTask.has_value(); }
};

namespace test {

// A Qwen helper without a process: it counts what it is asked.
class CountingLiveAsr final : public QwenLiveAsr {
public:
    int prepareCalls = 0;
    int shutdownWaits = 0;
    ProcessState readProcessState() const override { return {}; }
    bool needsResidentWeightTouch(double) const override { return false; }
    QCoro::Task<bool> prepareOrTouchResidentWeights(double, CancellationToken) override
    {
        ++prepareCalls;
        co_return true;
    }
    QCoro::Task<TranscribeResult> transcribe(TranscribeRequest, PartialHandler, CancellationToken) override
    {
        co_return TranscribeResult::makeCancelled();
    }
    std::optional<Timing> lastTiming() const override { return std::nullopt; }
    void shutdown() override { }
    QCoro::Task<> shutdownAndWaitForExit(double) override
    {
        ++shutdownWaits;
        co_return;
    }
};

// The coordinator over the real store in a private home, with a warm pool
// and a heavy-task lane of its own and a Qwen helper that counts.
class CoordinatorTest : public StoreTest {
protected:
    LongSessionCoordinator::Operations operations()
    {
        LongSessionCoordinator::Operations ops;
        ops.microphonePermissionRequester = [this]() -> QCoro::Task<bool> {
            ++permissionRequests;
            if (permissionGate)
                co_return co_await permissionGate->wait();
            co_return permissionGranted;
        };
        ops.systemAudioAvailability = [this] { return systemAudioAvailable; };
        ops.makeLiveAsr = [this](QwenLiveAsr::Configuration) {
            auto helper = std::make_shared<CountingLiveAsr>();
            madeHelpers.push_back(helper);
            return helper;
        };
        ops.whisperServerConfiguration = [this](const LongSessionCoordinator::WhisperWarmupRequest& request) {
            whisperRequests.push_back(request);
            return std::optional<WhisperPersistentSession::Configuration>();
        };
        ops.onEngineSelectionRequired = [this] { ++engineSelectionRequests; };
        ops.liveStartRefusal = [this] { return refusal; };
        ops.presentToast = [this](const QString& text, double seconds) { toasts.push_back({ text, seconds }); };
        return ops;
    }

    std::unique_ptr<LongSessionCoordinator> makeCoordinator() { return makeCoordinator(viewModel); }
    std::unique_ptr<LongSessionCoordinator> makeCoordinator(LongSessionViewModel& viewModel)
    {
        return std::make_unique<LongSessionCoordinator>(LongSessionCoordinator::Dependencies { viewModel,
            *settings, resolver, learnedCorrections, memoryGuard, environment, clock, lease, warmPool,
            heavyTasks, initialAsr, whisper, operations(), hooks, &archive });
    }

    // A new coordinator over the fixture's current hooks and operations.
    void rebuildCoordinator()
    {
        coordinator = makeCoordinator();
        ::new (&probe) LongSessionCoordinatorTestProbe { *coordinator };
    }

    // Whether the coordinator's claim on the runtime stands: a short
    // dictation's yield reaches its helper.
    int yieldShutdowns(CountingLiveAsr& helper)
    {
        const int before = helper.shutdownWaits;
        QCoro::waitFor(warmPool.yieldLongSessionRuntimes());
        return helper.shutdownWaits - before;
    }

    LongSessionViewModel viewModel { base() };
    SettingsTestStore settingsStore;
    std::unique_ptr<AppSettings> settings = settingsStore.makeSettings();
    WhisperModelManager whisperModels { home.root() + QStringLiteral("/whisper-models"),
        &WhisperModelManager::defaultIdentity,
        WhisperModelManager::Environment::standard([] { return AppLanguage::en; }, clock, files) };
    LongSessionEngineResolver resolver { whisperModels };
    NotificationCenter notifications;
    LearnedCorrectionStore learnedCorrections { home.root() + QStringLiteral("/learned"), notifications };
    SystemMemoryPressureGuard memoryGuard { clock, [](SystemMemoryPressureGuard::Level) {
                                               return std::optional<SystemMemoryPressureGuard::Level>();
                                           } };
    LongSessionCoordinator::Hooks hooks;
    LongSessionCoordinator::LiveStartRefusal refusal = LongSessionCoordinator::LiveStartRefusal::none;
    std::vector<std::pair<QString, double>> toasts;
    // The microphone answer; with a gate the request waits until it is
    // fulfilled.
    bool permissionGranted = true;
    bool systemAudioAvailable = true;
    std::optional<OneShot<bool>> permissionGate;
    int permissionRequests = 0;
    ProductSessionLease lease;
    ShortDictationWarmRecognizerPool warmPool { 0, false, clock };
    LocalHeavyTaskScheduler heavyTasks { clock };
    std::shared_ptr<CountingLiveAsr> initialAsr = std::make_shared<CountingLiveAsr>();
    std::shared_ptr<WhisperPersistentSession> whisper = std::make_shared<WhisperPersistentSession>(clock);
    std::vector<std::shared_ptr<CountingLiveAsr>> madeHelpers;
    std::vector<LongSessionCoordinator::WhisperWarmupRequest> whisperRequests;
    int engineSelectionRequests = 0;
    RecordingArchiveHooks archive { environment, base() };
    std::unique_ptr<LongSessionCoordinator> coordinator = makeCoordinator();
    LongSessionCoordinatorTestProbe probe { *coordinator };
};

} // namespace test
} // namespace velmora
