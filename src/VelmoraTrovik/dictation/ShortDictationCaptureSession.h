#pragma once

#include "VelmoraBase/concurrency/MainHopThrottle.h"
#include "VelmoraBase/concurrency/OneShot.h"
#include "VelmoraBase/concurrency/TaskHandle.h"
#include "VelmoraBase/concurrency/TaskKeeper.h"
#include "VelmoraBase/json/JsonValue.h"
#include "VelmoraTrovik/audio/CaptureSupervisionTarget.h"
#include "VelmoraTrovik/audio/CaptureSupervisor.h"
#include "VelmoraTrovik/audio/SessionConfig.h"
#include "VelmoraTrovik/audio/StartFailureCategory.h"
#include "VelmoraTrovik/audio/TrovikError.h"
#include "VelmoraTrovik/dictation/CaptureOnlyAudioSink.h"
#include "VelmoraTrovik/dictation/RecordingSessionState.h"
#include "VelmoraTrovik/dictation/ShortDictationCaptureSessionOperations.h"
#include "VelmoraTrovik/recognition/ShortDictationPreviewTimeline.h"
#include "VelmoraTrovik/settings/RecognitionLanguage.h"
#include "VelmoraTrovik/values/PostDictationAction.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUuid>


namespace velmora {

class MemoryMonitor;
class SessionManagerProtocol;
class ShortDictationFinalRecognition;
class ShortDictationIncrementalRecognition;
class ShortDictationRecognizerRegistry;
class SystemMemoryPressureGuard;
class TranscriptAccumulatorProtocol;
struct DeliveryRequestInput;

// How the capture session arms and watches a capture; fixed for its life.
struct ShortDictationCaptureSessionSettings {
    VADConfig vadConfig {};
    // An arm whose microphone stays silent after a second recover cycle
    // fails; otherwise it goes on, so that a later retry can succeed.
    bool abortOnUnhealthyAudioStart = true;
    bool skipAudioHealthRecovery = false;
    int maxHardwareArmAttemptsIncludingRecovery = 2;
    bool listensToSystemMemoryPressure = true;
    CaptureSupervisor::Settings supervision {};
};

// The capture of one short dictation at a time: takes the product session
// lease, arms the microphone with its live preview, voice activity detection
// and incremental recognition, has its CaptureSupervisor watch over the
// capture (auto-stop, rebuild timers, device wait, route changes,
// memory-pressure emergency), follows the live text and the live session's
// errors and, at the stop, closes the recording and hands it to the final
// recognition.
//
// Main thread only. Callbacks from the capture, recognition, device and
// memory threads hold the session weakly and hop to the main thread before
// they touch it. Stale asynchronous work drops out by comparing the arm
// number, the device-wait number and the capture identity after every
// suspension, never by cancellation.
class ShortDictationCaptureSession : public QObject, private CaptureSupervisionTarget {
public:
    using Operations = ShortDictationCaptureSessionOperations;
    using Settings = ShortDictationCaptureSessionSettings;

    // Every service and operation is required: a missing one is refused
    // here. The session writes the dictation's published state into `state`,
    // which must outlive it, and hands each stopped capture to
    // `finalRecognition`, which must outlive it too.
    ShortDictationCaptureSession(std::shared_ptr<SessionManagerProtocol> sessionManager,
        std::shared_ptr<TranscriptAccumulatorProtocol> accumulator, MemoryMonitor& monitor,
        std::shared_ptr<SystemMemoryPressureGuard> memoryPressureGuard, RecordingSessionState& state,
        AppSettings& appSettings, ShortDictationFinalRecognition& finalRecognition, Operations operations,
        Settings settings = {}, QObject* parent = nullptr);
    ~ShortDictationCaptureSession() override;

    ShortDictationCaptureSession(const ShortDictationCaptureSession&) = delete;
    ShortDictationCaptureSession& operator=(const ShortDictationCaptureSession&) = delete;

    // ---- Start and stop

    // Arms a dictation. Succeeds when armed, when a newer start or a stop
    // took over, or when a quit is pending; armSuperseded never leaves it.
    QCoro::Task<Result<void>> startRecording();
    // Stops the dictation, or joins the stop in flight: ends the capture
    // and hands it to the final recognition. A restart and the automatic
    // stops go through it too.
    QCoro::Task<> stopRecording();
    bool isStopping() const { return m_stopRecordingTask.has_value(); }

    // ---- Shared helpers

    static bool canCaptureWithoutAppleLivePreview(const ShortDictationRecognizer& recognizer);
    // Why a recogniser cannot be used for a dictation: its engine's runtime
    // is not installed, or else its model is unavailable; nothing when it can.
    static std::optional<TrovikError> recognizerUnavailableError(const ShortDictationRecognizer* recognizer);
    static QString userFacingSessionErrorMessage(const TrovikError& error, AppLanguage language);
    // The recogniser the settings name among `registry`'s engines, or an
    // unavailable one.
    static RecognizerPtr resolveRecognizer(const ShortDictationRecognizerRegistry& registry,
        const AppSettings& settings);
    // The live recogniser's session settings for a dictation.
    SessionConfig makeSessionConfig() const;

    // ---- Read-only state

    SessionManagerProtocol& sessionManager() const { return *m_sessionManager; }
    TranscriptAccumulatorProtocol& accumulator() const { return *m_accumulator; }
    bool isArmingCapture() const { return m_isArmingCapture; }
    bool isWaitingForDevice() const { return m_supervisor->isWaitingForDevice(); }
    bool hasReachedCaptureReady() const { return m_hasReachedCaptureReady; }
    bool hasPipeline() const { return m_pipeline != nullptr; }
    quint64 captureArmGeneration() const { return m_captureArmGeneration; }
    QUuid activeSessionID() const { return m_activeSessionID; }
    bool activeAppleLivePreview() const { return m_activeAppleLivePreview; }
    PostDictationAction activePostDictationAction() const { return m_activePostDictationAction; }
    // The dictation's correction once it has frozen.
    std::optional<ShortDictationCorrectionSnapshotResolver::Snapshot> activeFolderCorrection() const
    {
        const auto* frozen = m_activeFolderCorrection ? m_activeFolderCorrection->peek() : nullptr;
        return frozen ? std::optional(*frozen) : std::nullopt;
    }
    const std::optional<ProductSessionLeaseToken>& shortLeaseToken() const { return m_shortLeaseToken; }
    bool hasElapsedTimeTimer() const { return m_supervisor->hasElapsedTimeTimer(); }
    bool hasRebuildScheduleTimer() const { return m_supervisor->hasRebuildScheduleTimer(); }
    bool hasAutoStopTask() const { return m_supervisor->hasAutoStopTask(); }
    // The live text frozen at the last stop.
    const QString& lastPasteSnapshot() const { return m_lastPasteSnapshot; }
    double lastRecordingDuration() const { return m_lastRecordingDuration; }

private:
    // ---- Construction (ShortDictationCaptureSession.cpp)
    void wireModuleCallbacks();
    Clock& clock() const { return *m_environment.clock; }
    QCoro::Task<Result<void>> sleepFor(Clock::Duration duration);
    // Lets main-thread work queued meanwhile run first.
    static QCoro::Task<> hopThroughEventLoop();
    void assertMainThread() const;
    void kickOffReRecognition(const DeliveryRequestInput& input);

    // ---- Arming (ShortDictationCaptureSessionArming.cpp)
    void commitCaptureReady(quint64 expectedGeneration);
    QCoro::Task<bool> enterWaitingForDevice(quint64 thisArm, StartFailureCategory category);
    QCoro::Task<> releaseShortLease(std::optional<ProductSessionLeaseToken> matching);
    QCoro::Task<Result<void>> startRecordingAfterLeaseAcquired();
    // The failure tail for an arm that built no pipeline.
    QCoro::Task<Result<void>> failArm(quint64 thisArm, Error error);
    // Freezes the correction once the pronunciation lexicon has loaded.
    QCoro::Task<> freezeCorrectionAfterPronunciations(std::optional<QString> activeFolder,
        OneShot<ShortDictationCorrectionSnapshotResolver::Snapshot> frozen, quint64 arm);
    QCoro::Task<Result<void>> armFailureTail(
        quint64 thisArm, std::shared_ptr<CapturePipeline> pipeline, Error error);
    QCoro::Task<> rollbackFailedArm(quint64 thisArm, std::shared_ptr<CapturePipeline> audioPipeline,
        Error error, bool emitStartFailedSample);
    QCoro::Task<> abortArmingCapture(QString reason);
    // How an arm whose wait for a microphone was abandoned ends: with the
    // wait's failure when a stop cancelled it, else superseded.
    QCoro::Task<Result<void>> endArmAfterAbandonedDeviceWait(quint64 thisArm);
    void restoreDraftIfCleared();
    void invalidateDeliverable();
    void shutdownActivePreparedRecognitionSession(std::optional<quint64> expectedArmGeneration);
    bool stopSessionFileAndCleanupResidual(const std::shared_ptr<CapturePipeline>& pipeline);
    void resetPanelAfterFailedArm(bool always);
    // A start waits for a teardown that still runs, so the old teardown
    // never stops what the new start set up.
    QCoro::Task<> waitForRunningTeardown();
    TaskHandle beginTeardown();
    // A start failure of `category`, with its message in the interface language.
    Error startFailed(StartFailureCategory category) const;

    // ---- Pipeline (ShortDictationCaptureSessionPipeline.cpp)
    // What the arm settled before capture starts, fixed for the rest of the arm.
    struct ArmConfiguration {
        // Frozen beside the capture, once the pronunciation lexicon is loaded.
        OneShot<ShortDictationCorrectionSnapshotResolver::Snapshot> correction;
        QStringList recognitionPhrases;
        RecognizerPtr recognizer;
        // Read with the recogniser, from the same settings.
        RecognitionLanguage recognitionLanguage = RecognitionLanguage::automatic;
        bool speechGranted = false;
        bool captureWithoutLivePreviewAllowed = false;
    };
    QCoro::Task<Result<void>> buildStartAndCheckCapture(
        quint64 thisArm, const ArmConfiguration& config, std::shared_ptr<CapturePipeline>& builtPipeline);
    QCoro::Task<Result<void>> startPipelineOffMainThread(
        std::shared_ptr<CapturePipeline> pipeline, Clock::TimePoint* startedAt = nullptr);
    void installCaptureSink(CapturePipeline& pipeline);
    void installCaptureOnlySink(CapturePipeline& pipeline);
    JsonObject sampleSettingsSnapshot(const ArmConfiguration& config, bool hasPreparedSession) const;

    // ---- Live text and live-session errors (ShortDictationCaptureSessionLive.cpp)
    // Copies the error before its first suspension.
    QCoro::Task<> handleSessionError(const TrovikError& sessionError);
    void updateLiveTranscript(const QString& text);
    void handleAccumulatorTextUpdate(const QString& text, const QUuid& sessionID);
    void handleIncrementalUpdate(const QUuid& sessionID);
    void tellUser(const QString& message);
    bool isCapturing() const;

    // ---- What the supervisor sees and reports (ShortDictationCaptureSession.cpp)
    SessionStatus recordingState() const override;
    bool hasLivePreview() const override { return m_activeAppleLivePreview; }
    std::shared_ptr<CapturePipeline> capturePipeline() const override { return m_pipeline; }
    quint64 captureGeneration() const override { return m_captureArmGeneration; }
    QCoro::Task<> stopCapture() override { return stopRecording(); }
    void noteSilenceEnded() override;
    void publishElapsedTime(double seconds) override;
    void enterDeviceWait() override;
    void reportAutomaticStop(const QString& message) override;
    void reportCaptureLost(StartFailureCategory category) override;
    void reportMemoryEmergency() override;

    // ---- Stop (ShortDictationCaptureSessionStop.cpp)
    // Ends the capture and hands it to the final recognition, once per stop.
    QCoro::Task<> performStopRecording();
    void buildRecordingStats();
    double uptime() const { return clock().monotonicSeconds(); }
    void journalEmit(const QString& event, const std::optional<QString>& requestID,
        const std::optional<QString>& sampleDirectory, const JsonObject& payload) const;
    void journalNote(const JsonObject& batch, const std::optional<QString>& sampleDirectory) const;

    // ---- Fields, in the order of the session's data model
    // What the session reaches outside itself.
    Operations m_environment;
    const Settings m_settings;
    ShortDictationFinalRecognition& m_finalRecognition;
    std::shared_ptr<SessionManagerProtocol> m_sessionManager;
    std::shared_ptr<TranscriptAccumulatorProtocol> m_accumulator;
    MemoryMonitor& m_monitor;
    std::shared_ptr<SystemMemoryPressureGuard> m_memoryPressureGuard;
    std::shared_ptr<CapturePipeline> m_pipeline;
    AppSettings& m_appSettings;
    QPointer<RecordingSessionState> m_state;
    MainHopThrottle m_inputLevelHopThrottle;
    QUuid m_activeSessionID = QUuid::createUuid();
    QUuid m_recordingLifecycleID = QUuid::createUuid();
    PostDictationAction m_activePostDictationAction = PostDictationAction::pasteRaw;
    std::optional<OneShot<ShortDictationCorrectionSnapshotResolver::Snapshot>> m_activeFolderCorrection;
    QStringList m_activeRecognitionPhrases;
    RecognizerPtr m_activeShortDictationRecognizer;
    std::optional<RecognitionLanguage> m_activeRecognitionLanguage;
    bool m_activeAppleLivePreview = false;
    std::shared_ptr<CaptureOnlyAudioSink> m_captureOnlyAudioSink = std::make_shared<CaptureOnlyAudioSink>();
    PreparedSessionPtr m_activePreparedRecognitionSession;
    std::optional<quint64> m_activePreparedRecognitionArmGeneration;
    bool m_activePreparedMayRemainWarm = false;
    std::shared_ptr<ShortDictationIncrementalRecognition> m_activeIncrementalRecognition;
    ShortDictationPreviewTimeline m_activePreviewTimeline;
    bool m_activeIncrementalPreviewAllowed = false;
    std::optional<ProductSessionLeaseToken> m_shortLeaseToken;
    bool m_hasReachedCaptureReady = false;
    bool m_isArmingCapture = false;
    quint64 m_captureArmGeneration = 0;
    QString m_preArmDraftSnapshot;
    bool m_didClearDraftThisArm = false;
    // The live text and timed previews of the capture under way.
    QMetaObject::Connection m_accumulatorTextConnection;
    QMetaObject::Connection m_timedPreviewConnection;
    int m_hardwareArmAttemptsThisStart = 0;
    // The arm whose wait for a microphone a stop cancelled.
    std::optional<quint64> m_deviceWaitCancelledArm;
    // Calls of startRecording() under way; a second one is a restart.
    int m_startsInFlight = 0;
    QString m_lastPasteSnapshot;
    double m_lastRecordingDuration = 0;

    // The stop in flight; a second stop joins it.
    std::optional<TaskHandle> m_stopRecordingTask;
    // Teardowns (rollback, abort) still running; a start waits for them.
    std::optional<TaskHandle> m_runningTeardown;
    // Watches over the capture; built once the session manager and the
    // memory guard are settled, and gone before them.
    std::unique_ptr<CaptureSupervisor> m_supervisor;
    // Main-thread tasks the callbacks start; cancelled when this object goes.
    TaskKeeper m_tasks;
};

} // namespace velmora
