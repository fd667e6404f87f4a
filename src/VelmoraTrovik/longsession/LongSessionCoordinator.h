#pragma once

#include "VelmoraBase/concurrency/TaskHandle.h"
#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraTrovik/audio/LongSessionAudioSource.h"
#include "VelmoraTrovik/engines/whisper/WhisperPersistentSession.h"
#include "VelmoraTrovik/longsession/LongSessionLiveCaptureLifecycle.h"
#include "VelmoraTrovik/longsession/LongSessionRecognitionConfiguration.h"
#include "VelmoraTrovik/longsession/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/resources/ProductSessionLease.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace velmora {

class AudioPipeline;
class LocalHeavyTaskScheduler;
class LongSessionSegmentWriter;
class LongSessionViewModel;
class QwenLiveAsr;
class ShortDictationWarmRecognizerPool;

// Runs the long-session lifecycle on the main thread: live start and stop,
// continuation, the transition guard that switches background work off,
// engine warm-up and the runtime it shares with short dictation, and the
// read-only questions about live resources and pending work that the quit
// controller, the updater, the records-root switch and the workbench ask.
// It publishes nothing itself: every change the screen shows goes into the
// view model it is given.
//
// Thread rule: main thread only. Callbacks from other threads reach it
// through queued calls; coroutines re-check the coordinator and the
// identity they started under after every suspension. It is built once by
// the composition root and lives as long as the process.
class LongSessionCoordinator final : public QObject {
    Q_OBJECT

public:
    // What a Whisper warm-up asks for: the model, the Whisper language
    // ("zh", "en" or "auto") and the invocation contract of the server.
    struct WhisperWarmupRequest {
        QUrl modelURL;
        QString language;
        QString invocationContractID;
    };

    struct Operations {
        // Asks for microphone access; required.
        std::function<QCoro::Task<bool>()> microphonePermissionRequester;
        // Whether computer audio can be captured (a sound server with a
        // monitor of the default output); required.
        std::function<bool()> systemAudioAvailability;
        // Makes the persistent Qwen helper of an adopted configuration; required.
        LongSessionRecognitionConfiguration::MakeLiveAsr makeLiveAsr;
        // The server configuration a Whisper warm-up prepares: the installed
        // command-line program, the server beside it and the backend chosen
        // for it; nothing when either program is missing. Required.
        std::function<std::optional<WhisperPersistentSession::Configuration>(const WhisperWarmupRequest&)>
            whisperServerConfiguration;
        // Shows the engine picker beside the long-session window; optional.
        std::function<void()> onEngineSelectionRequired;
    };

    struct Dependencies {
        // Outlives the coordinator.
        LongSessionViewModel& viewModel;
        // The environment every session store is built with; outlives the coordinator.
        const LongSessionTranscriptStore::Environment& storeEnvironment;
        Clock& clock;
        ProductSessionLease& lease;
        ShortDictationWarmRecognizerPool& warmPool;
        LocalHeavyTaskScheduler& heavyTasks;
        // The Qwen helper used until a configuration is adopted; required.
        std::shared_ptr<QwenLiveAsr> liveAsr;
        // The Whisper server session, kept for the coordinator's life; required.
        std::shared_ptr<WhisperPersistentSession> whisperSession;
        Operations operations;
    };

    // Stops the process when a required dependency is missing.
    explicit LongSessionCoordinator(Dependencies dependencies);
    ~LongSessionCoordinator() override;

    LongSessionViewModel& viewModel() const { return m_viewModel; }

    // Pending-work queries, read at the time of the call.
    // A capture identity, an audio pipeline, a meeting capture or a segment writer.
    bool hasLiveCaptureResources() const;
    bool hasPendingFileTranscription() const;
    // A continuation that could not be closed: no capture left and the phase
    // failed or incomplete.
    bool hasPendingContinuationSave() const;
    bool hasPendingBackgroundAnalysisWork() const;
    bool hasPendingRecordsRootWork() const;

    // Writes the finished live segments waiting for their store; on failure
    // they stay for a later try.
    void flushLiveSegmentPersists();
    // Starts `operation` as the file transcription unless a mode switch, a
    // continuation, live capture or a live screen is in the way.
    void beginFileTranscriptionTask(std::function<QCoro::Task<>()> operation);

    // Stops insight and structure work at once; late results are dropped.
    void cancelInsights();
    void cancelStructure();

    // Engines.
    void adoptRecognitionConfiguration(const LongSessionRecognitionConfiguration& configuration);
    // Fire and forget; supersedes the previous warm-up.
    void scheduleASRWarmup(const QString& invocationContractID);
    // Claims the recognition runtime against short dictation: while the claim
    // stands the warm pool hands out no recogniser, and before a short
    // dictation's final recognition it makes both engines of this
    // coordinator exit.
    QCoro::Task<> registerLongRuntimeOwner();
    // Withdraws that claim (the session-end paths).
    void withdrawLongRuntimeOwner();

    // The invocation contracts the engines run under.
    static QString liveInvocationContractID();
    static QString fileInvocationContractID();
    // "zh" and "en" stay, everything else is "auto".
    static QString whisperWarmupLanguage(const QString& recognitionLanguageRaw);

    // The cancel flag one structure run shares with its work.
    struct StructureCancelBox {
        std::atomic<bool> cancelled { false };
    };
    // A cloud final-insight job of one session.
    struct CloudFinalInsightJob {
        QString rawText;
        std::optional<TaskHandle> task;
    };

private:
    friend struct LongSessionCoordinatorTestProbe;

    // Transition guard.
    std::optional<QUuid> beginFileTransition(bool allowPendingContinuationDeletion);
    void endFileTransition(const QUuid& id);
    QCoro::Task<bool> cancelAndWaitForFileTranscription(QUuid transitionID);
    void requestEngineSelection(AppLanguage lang, bool reportsError);
    // Shuts the Qwen helper down and stops the Whisper servers, two seconds
    // at most for each.
    QCoro::Task<> stopEnginesAndWait();

    LongSessionViewModel& m_viewModel;
    const LongSessionTranscriptStore::Environment& m_storeEnvironment;
    Clock& m_clock;
    ProductSessionLease& m_lease;
    ShortDictationWarmRecognizerPool& m_warmPool;
    LocalHeavyTaskScheduler& m_heavyTasks;
    Operations m_operations;

    std::optional<TaskHandle> m_folderInsightBatchTask;

    // Session, lease and timing.
    std::optional<ProductSessionLeaseToken> m_longLeaseToken;
    std::optional<QDateTime> m_recordingStartedAt;
    double m_elapsedAccumulatedBeforeRun = 0;

    // Capture.
    std::shared_ptr<AudioPipeline> m_audioPipeline;
    std::function<void()> m_stopMeetingCapture;
    LongSessionAudioSource m_liveAudioSource = LongSessionAudioSource::microphone;
    std::shared_ptr<LongSessionSegmentWriter> m_segmentWriter;
    LongSessionLiveCaptureLifecycle m_liveCaptureLifecycle;

    // Recognition engines.
    std::shared_ptr<QwenLiveAsr> m_liveAsr;
    std::optional<LongSessionRecognitionConfiguration> m_recognitionConfiguration;
    std::shared_ptr<WhisperPersistentSession> m_whisperSession;
    std::optional<TaskHandle> m_asrWarmupTask;
    const QUuid m_shortWarmPoolSuspensionID = QUuid::createUuid();

    // Store and continuation.
    std::optional<LongSessionTranscriptStore> m_transcriptStore;
    std::optional<LongSessionTranscriptStore::ContinuationContext> m_liveContinuation;
    std::optional<QUuid> m_continuationFinishingID;
    std::optional<QUuid> m_liveFinishingGeneration;
    QString m_continuationAppendedText;
    std::optional<QDateTime> m_liveCaptureEndedAt;
    std::optional<QString> m_newlyCreatedLiveDirectory;

    // Segments.
    int m_nextSegmentIndex = 0;
    QList<LongSessionTranscriptStore::SegmentRecord> m_pendingLiveSegmentPersists;
    std::optional<LongSessionTranscriptStore> m_pendingLiveSegmentStore;
    std::optional<Clock::TimePoint> m_lastLiveSegmentPersistAt;

    // File transcription and mode transitions.
    bool m_fileTranscriptionCancelRequested = false;
    std::optional<TaskHandle> m_fileTranscriptionTask;
    std::optional<TaskHandle> m_historicalSessionOpenTask;
    std::optional<QUuid> m_historicalSessionOpenID;
    std::optional<QUuid> m_fileTranscriptionRunID;
    std::optional<QUuid> m_fileTransitionID;
    QUuid m_sessionGeneration = QUuid::createUuid();

    // Structure and insights.
    std::optional<TaskHandle> m_structureTask;
    std::shared_ptr<StructureCancelBox> m_structureCancelBox;
    QUuid m_structureRunID = QUuid::createUuid();
    std::optional<TaskHandle> m_insightTask;
    // Keyed by the session directory's cleaned path.
    std::map<QString, CloudFinalInsightJob> m_cloudFinalInsightJobs;
    std::optional<QUuid> m_insightFinalizationRunID;
    QUuid m_insightRunID = QUuid::createUuid();
};

} // namespace velmora
