#pragma once

#include "VelmoraBase/concurrency/TaskHandle.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraTrovik/audio/MeetingAudioFailure.h"
#include "VelmoraTrovik/audio/StartFailureCategory.h"
#include "VelmoraTrovik/correction/LongSessionTranscriptRevisionPipeline.h"
#include "VelmoraTrovik/correction/UserLearnedCorrectionReviser.h"
#include "VelmoraTrovik/engines/whisper/WhisperService.h"
#include "VelmoraTrovik/longsession/LongSessionCoordinatorDependencies.h"
#include "VelmoraTrovik/longsession/LongSessionLiveCaptureLifecycle.h"
#include "VelmoraTrovik/longsession/LongSessionLiveSubtitleState.h"
#include "VelmoraTrovik/longsession/LongSessionRawPresentation.h"
#include "VelmoraTrovik/longsession/LongSessionRecognitionConfiguration.h"
#include "VelmoraTrovik/longsession/LongSessionScreenWriter.h"
#include "VelmoraTrovik/longsession/LongSessionSegmentOutcome.h"
#include "VelmoraTrovik/longsession/LongSessionSerialTaskQueue.h"
#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreWriter.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>

#include <atomic>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QTimer;

namespace velmora {

class AppSettings;
class AudioPipeline;
class GateFileManager;
class LearnedCorrectionStore;
class LongSessionArchiveHooks;
class LongSessionCaptureSupervision;
class LongSessionAnalysisRunTable;
class StructurePipeline;
class LocalHeavyTaskScheduler;
class LongSessionEngineResolver;
class LongSessionLiveSubtitleStream;
class LongSessionMeetingCapture;
class LongSessionMeetingMixer;
class LongSessionPostMeetingAnalysis;
class ProductSessionLease;
class LongSessionSegmentWriter;
class LongSessionUIUpdateCoalescer;
class QwenLiveAsr;
class ShortDictationWarmRecognizerPool;
class SystemMemoryPressureGuard;
class TaskKeeper;
class WhisperPersistentSession;

// What the long-session coordinator keeps between calls, and the types it
// keeps it in: the services it was given, the session, capture, engines,
// store, segments, file work, clean-up and insight state. Only
// LongSessionCoordinatorImpl holds it; nothing else includes this.
struct LongSessionCoordinatorState {
    // Why an audio capture could not start.
    struct CaptureStartError {
        enum class Kind {
            // The start was superseded, stopped or its task cancelled.
            cancelled,
            // The microphone-plus-computer-audio capture failed.
            meeting,
            // Any other failure, with its kind and its detail for the log.
            other,
        };
        Kind kind = Kind::other;
        MeetingAudioFailure meetingFailure = MeetingAudioFailure::capture;
        StartFailureCategory category = StartFailureCategory::unknownHardware;
        QString detail;

        static CaptureStartError cancelled() { return { Kind::cancelled, {}, {}, {} }; }
        static CaptureStartError meeting(MeetingAudioFailure failure)
        {
            return { Kind::meeting, failure, {}, {} };
        }
        static CaptureStartError other(StartFailureCategory category, QString detail)
        {
            return { Kind::other, {}, category, std::move(detail) };
        }
        static CaptureStartError own(OwnStartFailure failure)
        {
            return other(
                StartFailureCategories::categoryOf(failure), StartFailureCategories::detailOf(failure));
        }
        bool operator==(const CaptureStartError&) const = default;
    };
    using CaptureStartResult = std::expected<void, CaptureStartError>;

    // What a session's frozen recognition glossary is built from.
    struct TranscriptRevisionInput {
        QStringList terms;
        QList<UserLearnedCorrectionReviser::Rule> correctionRules;
        // The session was frozen under the legacy revision policy.
        bool legacy = false;

        bool operator==(const TranscriptRevisionInput&) const = default;
    };

    // Segment recognition: the outcome of one live segment or part of one.
    using SegmentOutcome = LongSessionSegmentOutcome;
    using SegmentEmptyReason = LongSessionSegmentEmptyReason;
    // The segment a text outcome was published for, kept so the next
    // segment of the same capture can be revised against it.
    struct LiveRevisionSeam {
        QUuid seriesID;
        int segmentIndex = 0;
        // Its engine text after the overlap removal, before the other stages.
        QString preContextualText;

        bool operator==(const LiveRevisionSeam&) const = default;
    };
    explicit LongSessionCoordinatorState(LongSessionCoordinatorDependencies& dependencies);
    ~LongSessionCoordinatorState();
    LongSessionCoordinatorState(const LongSessionCoordinatorState&) = delete;
    LongSessionCoordinatorState& operator=(const LongSessionCoordinatorState&) = delete;

    LongSessionScreenWriter& m_viewModel;
    AppSettings& m_settings;
    const LongSessionEngineResolver& m_engineResolver;
    LearnedCorrectionStore& m_learnedCorrections;
    SystemMemoryPressureGuard& m_memoryGuard;
    const LongSessionTranscriptStore::Environment& m_storeEnvironment;
    Clock& m_clock;
    ProductSessionLease& m_lease;
    ShortDictationWarmRecognizerPool& m_warmPool;
    LocalHeavyTaskScheduler& m_heavyTasks;
    LongSessionCoordinatorOperations m_operations;

    // Session, lease and timing. The shown time runs on the monotonic clock;
    // stored dates are wall-clock dates.
    std::optional<Clock::TimePoint> m_recordingStartedAt;
    double m_elapsedAccumulatedBeforeRun = 0;

    // Capture.
    std::shared_ptr<LongSessionSegmentWriter> m_segmentWriter;
    std::shared_ptr<LongSessionLiveSubtitleStream> m_liveSubtitleStream;
    LongSessionLiveSubtitleState m_liveSubtitleState;
    LongSessionLiveCaptureLifecycle m_liveCaptureLifecycle;
    // Hands one finished segment file to recognition.
    std::function<void(const QString& segmentPath)> m_liveSegmentDelivery;
    LongSessionSerialTaskQueue m_transcriptionQueue;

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
    QString m_continuationAppendedText;
    std::optional<QString> m_newlyCreatedLiveDirectory;
    std::optional<ExecuteSafetyGate::WorkDirectory> m_newlyCreatedLiveCleanup;

    // Transcript revision.
    LongSessionTranscriptRevisionPipeline::GlossarySnapshot m_transcriptRevisionGlossary
        = LongSessionTranscriptRevisionPipeline::GlossarySnapshot::empty();
    bool m_transcriptRevisionEnabled = false;
    QString m_preContextualLiveText;

    // Segments.
    int m_nextSegmentIndex = 0;
    QList<LongSessionTranscriptStore::SegmentRecord> m_pendingLiveSegmentPersists;
    std::optional<LongSessionTranscriptStore> m_pendingLiveSegmentStore;
    std::optional<Clock::TimePoint> m_lastLiveSegmentPersistAt;
    int m_consecutiveVoicedEmptySegments = 0;
    std::unique_ptr<LongSessionUIUpdateCoalescer> m_partialCoalescer;

    // File transcription and mode transitions.
    std::optional<QUuid> m_fileTransitionID;
    std::optional<QUuid> m_activePartialRequestID;
    QUuid m_sessionGeneration = QUuid::createUuid();

    // Structure and insights.

    // Segment recognition.
    GateFileManager& m_files;
    WhisperService m_whisperService;
    std::optional<LiveRevisionSeam> m_liveRevisionSeam;
    // Window close and teardown.
    TaskKeeper& m_teardownTasks;

    // The journal of the live session's records, open from its first capture
    // until every record is in the manifest and no capture runs.
    std::shared_ptr<LongSessionTranscriptStore::SegmentJournal> m_segmentJournal;
    // Writes the live records, and the journal, off the main thread.
    LongSessionStoreWriter m_storeWriter;
    LongSessionPostMeetingAnalysis* m_postMeetingAnalysis = nullptr;
    LongSessionAnalysisRunTable* m_analysisRuns = nullptr;
};

} // namespace velmora
