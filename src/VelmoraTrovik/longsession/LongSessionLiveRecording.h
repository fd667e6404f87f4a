#pragma once

#include "VelmoraBase/core/Clock.h"
#include "VelmoraTrovik/longsession/LongSessionCoordinatorRequests.h"
#include "VelmoraTrovik/longsession/LongSessionLiveCaptureLifecycle.h"
#include "VelmoraTrovik/longsession/LongSessionLiveCaptureStart.h"
#include "VelmoraTrovik/longsession/LongSessionLiveSessionEnded.h"
#include "VelmoraTrovik/longsession/LongSessionLiveRecordingContext.h"
#include "VelmoraTrovik/longsession/LongSessionMessage.h"
#include "VelmoraTrovik/longsession/LongSessionRoadOwners.h"
#include "VelmoraTrovik/longsession/LongSessionLiveSubtitleState.h"
#include "VelmoraTrovik/longsession/LongSessionRoadSeams.h"
#include "VelmoraTrovik/longsession/LongSessionSerialTaskQueue.h"
#include "VelmoraTrovik/resources/ProductSessionLease.h"
#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/values/LongSessionAudioSource.h"
#include "VelmoraTrovik/values/LongSessionPromptPurpose.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class LongSessionHistoryPaging;
class LongSessionOwnerFanOut;
class AppSettings;
class AudioPipeline;
class GateFileManager;
class LongSessionInsights;
class LongSessionCaptureSupervision;
class LongSessionEngineResolver;
class LongSessionEngines;
class LongSessionFileImportState;
class LongSessionLiveRevision;
class LongSessionLiveSegments;
class LongSessionLiveSessionClose;
class LongSessionLiveSubtitleStream;
class LongSessionNewSessionStore;
class LongSessionSessionBinding;
class LongSessionSessionModel;
class LongSessionStructureState;
class LongSessionTranscript;
class LongSessionSegmentWriter;
class LongSessionStoreWriter;
class LongSessionUIUpdateCoalescer;
class MainHopThrottle;
class SystemMemoryPressureGuard;
class TaskHandle;
struct LongSessionCoordinatorDependencies;
struct LongSessionCoordinatorOperations;
struct LongSessionLiveSessionEnd;
struct LongSessionRecognitionConfiguration;
struct LongSessionStoreContinuationCapture;
struct LongSessionStoreStoredSegments;
struct LongSessionTranscriptRevisionInput;
enum class MeetingAudioFailure;

// The live-recording road of the long session: the start with its checks
// and capture, pause and resume, the stop and the drain of the queue, the
// close of a continuation, and what runs beside a recording for its whole
// length (the shown time, the memory-pressure handlers, the capture
// supervision). It owns the capture it runs, binds the session through the
// session binding and says what happened through its signals.
//
// Thread rule: main thread only.
class LongSessionLiveRecording final : public QObject, private LongSessionLiveCaptureStart {
    Q_OBJECT

public:
    using CaptureStartError = LongSessionCaptureStartError;
    using CaptureStartResult = LongSessionCaptureStartResult;
    using TranscriptRevisionInput = LongSessionTranscriptRevisionInput;
    using LiveStartRefusal = LongSessionLiveStartRefusal;

    using Seams = LongSessionLiveRecordingSeams;

    // `services` are the coordinator's dependencies and `owners` the owners
    // of the session's state it tells, and the set as their fan-out: among them the binding of the store this road
    // records into, its continuation, how the session is revised (which a
    // start starts over) and the new folder a start makes, claims and
    // forgets; `segments` is the road that owns the segments of its captures,
    // `engines` the recognition it starts and ends with them, `storeWriter`
    // the writer of the session's files and `revision` what sets revision
    // up for the session a start binds. They outlive the road. `context` is
    // the others' work the road awaits.
    LongSessionLiveRecording(LongSessionCoordinatorDependencies& services, LongSessionLiveRecordingOwners owners,
        LongSessionLiveSegments& segments, LongSessionEngines& engines, LongSessionStoreWriter& storeWriter,
        LongSessionLiveRevision& revision, LongSessionLiveRecordingContext context, Seams seams = {});
    ~LongSessionLiveRecording() override;

    // Starts a live session, or continues the finished session of
    // `continuationStore`. Every outcome reaches the screen through the view
    // model, the quit and update refusal through a toast.
    QCoro::Task<> startLive(std::optional<LongSessionPromptPurpose> promptPurpose,
        std::optional<LongSessionTranscriptStore> continuationStore, LongSessionAudioSource audioSource);
    // True when recording may go on: access granted and `captureID` still
    // current. A refusal leaves the phase failed with its message.
    QCoro::Task<bool> requestMicrophonePermissionForLiveStart(
        AppLanguage lang, std::optional<QUuid> captureID);
    // Ends live capture: the last segment is handed to recognition, the
    // lease released, the queue drained, then the session completed.
    QCoro::Task<> stopLive();
    // Pauses a live recording: the capture stops, its last segment goes to
    // recognition and the lease is given back; the session stays bound.
    QCoro::Task<> pauseLive();
    // Takes the lease again and restarts capture for the paused session;
    // a failure leaves it paused with the reason in errorMessage.
    QCoro::Task<> resumeLive();
    // Tries again to close a continuation whose save failed.
    QCoro::Task<> retryContinuationSave();
    // A continuation that could not be closed: no capture left and the
    // session failed or stopped short; its save waits to be tried again.
    bool hasPendingContinuationSave() const;

    // A capture identity, an audio pipeline, a meeting capture or a segment writer.
    bool hasLiveCaptureResources() const;
    // Those resources, a recording on screen or a bound continuation (its
    // save pending or not): the live session is not over.
    bool hasLiveSessionWork() const;
    // Finished records still wait for their write and no capture of this
    // road is left to write them when it stops.
    bool hasUnwrittenRecordsWithoutCapture() const;
    bool opensCaptureDevices() const { return m_captureStart.opensDevices(); }
    // Whether `generation` and `store` are still those of the open session.
    bool isCurrentLiveSession(const QUuid& generation, const LongSessionTranscriptStore& store) const;

    QCoro::Task<> releaseLongLease();
    // The end of long-session work: the warm-up is cancelled, both engines
    // exit (two seconds at most each) and the runtime claim is withdrawn.
    QCoro::Task<> releaseRecognitionRuntimes();
    // For a discard: the capture under way is no longer current, the shown
    // time starts again from zero, the capture ends without its last segment
    // being recognised, and the lease goes back. False when this went away
    // meanwhile.
    QCoro::Task<bool> discardCapture();
    // For the workbench's reset after a discard: the subtitles start again
    // empty and the continuation being closed is no longer waited for.
    void forgetDiscardedSession();
    // (Re)starts the one-second timer of the shown recording time.
    void startElapsedTimer();
    // Ends the elapsed-time timer; the shown time stays as it is.
    void invalidateElapsedTimer();
    // Ends the timer and forgets the recorded time: the next start counts
    // from zero.
    void resetElapsedTime();
    // Turns each closed segment file of `writer` into segmentClosed() of
    // the session `generation` binds, with its overlap with the segment
    // before: the writer's, or `syntheticOverlapMilliseconds` for every
    // segment after the first once the writer is gone. Every segment
    // carries `overlapSeriesID`, the identity of its capture.
    std::function<void(const QString& segmentPath)> makeSegmentDelivery(QUuid generation,
        LongSessionTranscriptStore store, std::weak_ptr<LongSessionSegmentWriter> writer,
        std::optional<int> syntheticOverlapMilliseconds, QUuid overlapSeriesID);

Q_SIGNALS:
    // A segment of a capture closed. The segments road takes it while
    // `generation` and `store` are still the live session.
    void segmentClosed(const QString& segmentPath, const QUuid& generation,
        const LongSessionTranscriptStore& store, const QUuid& overlapSeriesID,
        std::optional<int> overlapMilliseconds);
    // A live session's close is done: once per session, after its end is
    // stored and shown and its record handed over, or after it was put away
    // empty. A close that another session's binding cut short, or a
    // continuation whose commit failed and waits to be saved again, says
    // nothing.
    void sessionEnded(const LongSessionLiveSessionEnded& ended);
    // The memory guard reported critical pressure: the recording goes on,
    // the work beside it that can wait is to pause.
    void memoryPressureCritical();
    // A start lets go of the transition `id` it held.
    void fileTransitionEnded(const QUuid& id);
    // A live start got past the update and quit refusals: an open of a
    // past session still under way is to end.
    void liveStartRequested();
    // A start holds the transition and is about to stop the file work: the
    // insights under way stop first.
    void liveStartStoppingFileWork();
    // The lease is held and a live session starts afresh, before its new
    // binding: the clean-up and the insights of the session it replaces
    // stop.
    void liveSessionStarting();
    // The session is bound and its capture about to start: the live
    // insights are armed as the settings say (`insightsEnabled`), a
    // continuation's counted on from the characters its stored transcript
    // already holds (`digestedCharCount`; none for a new session).
    void liveSessionStarted(bool insightsEnabled, std::optional<int> digestedCharCount);
    // A continuation was committed into the record it continues: the
    // insights go on from its stored rolling progress (`insights`) over the
    // transcript shown again (`rawText`).
    void continuationCommitted(
        const std::optional<LongSessionInsightState>& insights, const QString& rawText);
    // Then, when the stored clean-up of that record was made before an edit
    // of its transcript.
    void continuationCommittedOverStaleDraft();
    // A complete session whose settings ask for its automatic clean-up, and
    // which the screen can start.
    void automaticCleanUpDue();
    // A continuation added text to a complete session whose live insights
    // are on: its final summary is made again.
    void finalInsightSummaryDue();

public:
    // The continuation being closed is no longer waited for.
    void forgetContinuationFinishing();
    void stopLiveSubtitleStream();
    // The subtitle stream stops and the subtitles start again empty at the
    // next segment; a partial text waiting or shown goes.
    void resetLiveSubtitles();

    // The capture as the other roads see it: whether one runs or its writer
    // is still there to close segments, the subtitles of its segments being
    // recognised, and the serial queue that recognises them.
    bool capturesSegments() const { return m_segmentWriter || m_liveCaptureLifecycle.isActive(); }
    LongSessionLiveSubtitleState& liveSubtitles() { return m_liveSubtitleState; }
    void enqueueRecognition(LongSessionSerialTaskQueue::Job job)
    {
        m_transcriptionQueue.enqueue(std::move(job));
    }
    // The last recognition job enqueued, none before the first.
    const std::optional<TaskHandle>& recognitionTail() const { return m_transcriptionQueue.tail(); }

    LongSessionMessage drainProgressLabel() const;
    // How far the continuation has recorded now; none without a continuation.
    std::optional<LongSessionStoreContinuationCapture> continuationCaptureCheckpoint() const;
    // Shows the store's transcript again when the screen fell behind it;
    // `stored` is what the store's writer just wrote, and `editedRaw` the
    // text of an edited transcript the writer read; what is missing is read
    // on the store's writer and shown once read.
    void resyncRawUIFromDiskIfNeeded(
        const std::optional<LongSessionStoreStoredSegments>& stored,
        const std::optional<QString>& editedRaw = std::nullopt);

    using LiveSessionEnd = LongSessionLiveSessionEnd;
    static LongSessionMessage captureStartFailureMessage(const CaptureStartError& error);

private:
    friend class LongSessionCaptureSupervision;
    friend class LongSessionRoadCoordinator;
    friend struct LongSessionCoordinatorTestProbe;
    friend struct LongSessionLiveRecordingTestProbe;

    // The language of the messages, as the settings hold it now; the units
    // that only need it need not see the settings.
    AppLanguage appLanguage() const;

    // Steps of the live start. True when an update restart or a quit
    // refuses the start; the toast says why.
    bool refusesLiveStart(AppLanguage lang);
    bool systemAudioAvailable() const;
    static std::optional<LongSessionPromptPurpose> livePurpose(
        std::optional<LongSessionPromptPurpose> promptPurpose,
        const std::optional<LongSessionTranscriptStore>& continuationStore);
    // The revision input of the stored session `continuationStore` continues
    // (none when its manifest cannot be read), else of a new session.
    std::optional<TranscriptRevisionInput> liveRevisionInput(
        const std::optional<LongSessionTranscriptStore>& continuationStore,
        const std::optional<LongSessionTranscriptStore>& store,
        const std::optional<QString>& recordFolderName) const;
    // Everything of the session starts afresh, `store` bound; `selectPurpose`
    // selects the start's insight purpose again. False, with nothing reset,
    // when the phase shown refuses the start (a live phase came on screen
    // while the start waited).
    [[nodiscard]] bool resetForLiveStart(const std::optional<LongSessionTranscriptStore>& continuationStore,
        const std::function<void()>& selectPurpose, const std::optional<LongSessionTranscriptStore>& store);
    // Creates the session on disk in `store`, or begins the continuation of
    // `continuationStore`, on the store's writer; gives the error that
    // stopped it, if any. A session taken over meanwhile is left untouched.
    QCoro::Task<std::optional<QString>> createLiveSessionOnDisk(
        const std::optional<LongSessionTranscriptStore>& continuationStore,
        std::optional<LongSessionTranscriptStore>& store, const std::optional<QString>& recordFolderName,
        LongSessionAudioSource audioSource, const std::optional<TranscriptRevisionInput>& revisionInput,
        AppLanguage lang);
    // Waits while a start makes its session on disk; true when this went
    // meanwhile.
    QCoro::Task<bool> waitForLiveStartOnDisk();
    // The glossary of a stored session whose input was not known before,
    // frozen on the store's writer; false when this went meanwhile.
    QCoro::Task<bool> configureGlossaryOnWriter(LongSessionTranscriptStore store, LongSessionManifest manifest);

    // Live start: capture and its failure.
    QCoro::Task<CaptureStartResult> startAudioCaptureWithRetry(QUuid captureID);
    // One capture start attempt.
    QCoro::Task<CaptureStartResult> startAudioCaptureOnce(QUuid captureID);
    // One capture start attempt; a stale identity gives a cancellation at once.
    QCoro::Task<CaptureStartResult> attemptAudioCaptureStart(QUuid captureID);
    QCoro::Task<CaptureStartResult> start(QUuid captureID) override;
    bool opensDevices() const override { return true; }
    QCoro::Task<> handleCaptureStartFailure(CaptureStartError error, QUuid captureID, AppLanguage lang);
    // The user is asked to choose a recognition engine: the screen says why
    // when `reportsError` (the engine the session needs is unavailable).
    void requestEngineSelection(bool reportsError);
    void installMemoryPressureHandlers();
    // The two starts of the capture's installed pipeline and writer.
    QCoro::Task<CaptureStartResult> startMeetingCapture(QUuid captureID,
        std::function<void(float)> levelHandler, QUuid generation, LongSessionTranscriptStore store);
    QCoro::Task<CaptureStartResult> startMicrophoneCapture(QUuid captureID);
    QCoro::Task<CaptureStartResult> startMicrophoneWithHealthCheck(QUuid captureID);
    void handleLiveWriteError(const QUuid& generation, const LongSessionTranscriptStore& store);
    QCoro::Task<> handleMeetingFailure(
        QUuid captureID, QUuid generation, LongSessionTranscriptStore store, MeetingAudioFailure failure);
    // Puts the microphone capture `captureID`, whose start just succeeded,
    // under a capture supervisor fed by the memory guard.
    void superviseMicrophoneCapture(QUuid captureID);
    // Ends the supervision of the capture under way, if any.
    void dropCaptureSupervision();

    // Stops the meeting capture, the pipeline and the subtitle stream; the
    // segment writer stays for its caller.
    void stopLiveAudioCapture();
    // Closes the writer's current segment and waits until every segment it
    // handed on has been delivered; gives the closed segment's file, if any.
    static QCoro::Task<std::optional<QString>> finishSegmentWriter(
        std::shared_ptr<LongSessionSegmentWriter> writer);
    // How one end of a capture treats what it leaves: the segment the writer
    // still holds open, and whether the writer is still this capture's to let
    // go once it closed that segment.
    struct CaptureEnd {
        enum class LastSegment {
            // Recognised, then the capture checked (a failed start or resume,
            // the start's silent retry).
            recognisedThenChecked,
            // Recognised only when the capture is still this one's (a stop, a
            // pause).
            recognisedIfStillOurs,
            // Never recognised: the writer and its delivery are let go before
            // it closes (a discard).
            dropped,
        };
        LastSegment lastSegment;
        // Whether the writer, given as closed, is still this capture's, asked
        // once it closed its segment; none: it is.
        std::function<bool(const std::shared_ptr<LongSessionSegmentWriter>& closed)> stillOurs;
        // Work that runs while the writer closes, awaited before the check.
        std::optional<QCoro::Task<>> alongside;
    };
    // The one end of a capture: the capture, its computer audio and its
    // subtitle stream stop, the writer closes its open segment, which goes to
    // recognition as `end` says, and the writer and its delivery are let go.
    // False when this went away meanwhile or the capture is another's now;
    // what is left is then that other's.
    QCoro::Task<bool> endCapture(CaptureEnd end);
    // The end of a capture whose start or resume failed: it is no longer
    // this one's once another session, another store, another writer or a
    // capture started meanwhile holds the road.
    CaptureEnd endOfFailedCapture(QUuid generation);
    // Ends the running stretch of a live capture, for a pause or a stop: the
    // elapsed time is banked, the capture stops, and the open segment is
    // closed and handed to recognition like any other. False when the
    // coordinator went away or another session was bound during the wait; the
    // writer and the state are then left to their new owner.
    QCoro::Task<bool> endLiveCaptureStretch(QUuid generation);
    QCoro::Task<> completeLiveSessionAfterDrain(AppLanguage lang);
    QCoro::Task<> completeContinuationAfterDrain(AppLanguage lang, bool allowAutomaticInsights);
    // Records in the continuation journal how far the continuation has
    // recorded; nothing without a continuation.
    QCoro::Task<> checkpointContinuationCapture();

    // Arms the next tick of the elapsed-time timer.
    void scheduleElapsedTick();
    void handleMemoryWarning();
    void handleMemoryCritical();
    void handleMemoryEmergency();

    const LongSessionLiveRecordingContext m_context;
    const std::shared_ptr<LongSessionNewSessionStore> m_newSessionStore;
    const std::shared_ptr<LongSessionLiveCaptureStart> m_givenCaptureStart;
    LongSessionLiveCaptureStart& m_captureStart;

    // The coordinator's services and the session it binds, shared with the
    // other roads.
    LongSessionSessionModel& m_sessionModel;
    // The owners: a new session is forgotten by all of them at once.
    LongSessionOwnerFanOut& m_owners;
    LongSessionHistoryPaging& m_historyPaging;
    LongSessionTranscript& m_transcript;
    LongSessionInsights& m_insightsState;
    AppSettings& m_settings;
    const LongSessionEngineResolver& m_engineResolver;
    SystemMemoryPressureGuard& m_memoryGuard;
    const LongSessionTranscriptStore::Environment& m_storeEnvironment;
    Clock& m_clock;
    ProductSessionLease& m_lease;
    GateFileManager& m_files;
    LongSessionCoordinatorOperations& m_operations;
    LongSessionSessionBinding& m_binding;
    LongSessionStoreWriter& m_storeWriter;
    LongSessionLiveRevision& m_revision;

    // The owner of the segments of the captures this road runs, and the
    // owner of the recognition they are heard with.
    LongSessionLiveSegments& m_segments;
    LongSessionEngines& m_engines;

    // The capture this road runs: its writer of segment files, the identity
    // of the capture under way, the subtitles of its segments being
    // recognised and the serial queue they are recognised on, one after
    // another.
    std::shared_ptr<LongSessionSegmentWriter> m_segmentWriter;
    LongSessionLiveCaptureLifecycle m_liveCaptureLifecycle;
    LongSessionLiveSubtitleState m_liveSubtitleState;
    LongSessionSerialTaskQueue m_transcriptionQueue;
    std::optional<ProductSessionLeaseToken> m_longLeaseToken;
    // The shown time runs on the monotonic clock; stored dates are
    // wall-clock dates.
    std::optional<Clock::TimePoint> m_recordingStartedAt;
    double m_elapsedAccumulatedBeforeRun = 0;
    // Hands one finished segment file to recognition.
    std::function<void(const QString& segmentPath)> m_liveSegmentDelivery;
    std::shared_ptr<LongSessionLiveSubtitleStream> m_liveSubtitleStream;
    std::optional<Clock::CallId> m_elapsedTimer;
    std::shared_ptr<AudioPipeline> m_audioPipeline;
    std::function<void()> m_stopMeetingCapture;
    LongSessionAudioSource m_liveAudioSource = LongSessionAudioSource::microphone;
    std::optional<QDateTime> m_liveCaptureEndedAt;
    // The start's file work while it runs on the store's writer.
    std::optional<TaskHandle> m_liveStartOnDisk;
    std::optional<QUuid> m_liveFinishingGeneration;
    // The connections of the memory-pressure handlers to the guard.
    QList<QMetaObject::Connection> m_memoryPressureConnections;
    // Shared with the audio threads, which ask it before they hop.
    std::shared_ptr<MainHopThrottle> m_liveWaveformHopThrottle;
    std::shared_ptr<LongSessionCaptureSupervision> m_captureSupervision;
    // Changes with every supervised capture and its end.
    quint64 m_captureSupervisionGeneration = 0;
    // The close of the drained session; made last, it works on the members above.
    std::unique_ptr<LongSessionLiveSessionClose> m_sessionClose;
};

} // namespace velmora
