#pragma once

#include "VelmoraBase/concurrency/CancellationToken.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraTrovik/longsession/LongSessionLiveRevisionSeam.h"
#include "VelmoraTrovik/longsession/LongSessionLiveSegmentsContext.h"
#include "VelmoraTrovik/longsession/LongSessionMessage.h"
#include "VelmoraTrovik/longsession/LongSessionMetrics.h"
#include "VelmoraTrovik/longsession/LongSessionRecognitionConfiguration.h"
#include "VelmoraTrovik/longsession/LongSessionSegmentOutcome.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreSegmentWrite.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class AppSettings;
class GateFileManager;
class LocalHeavyTaskScheduler;
class LongSessionEngineResolver;
class LongSessionEngines;
class LongSessionLiveCaptureLifecycle;
class LongSessionSessionModel;
class LongSessionTranscript;
class LongSessionSegmentWriter;
class LongSessionSerialTaskQueue;
class LongSessionStoreWriter;
class LongSessionUIUpdateCoalescer;
class QwenLiveAsr;
class LongSessionSessionBinding;
class ShortDictationWarmRecognizerPool;
class WhisperPersistentSession;
class WhisperService;
template <class T> class OneShot;
struct LongSessionCoordinatorDependencies;
struct LongSessionCoordinatorOperations;
struct LongSessionLiveSubtitleState;
struct LongSessionRecognitionConfiguration;
struct LongSessionStoreSegmentWrite;
struct LongSessionStoreStoredSegments;
struct LongSessionTranscriptRevisionResult;

// Recognises one closed live segment file into one outcome; never fails.
class LongSessionLiveSegmentRecognition {
public:
    virtual ~LongSessionLiveSegmentRecognition() = default;
    virtual QCoro::Task<LongSessionSegmentOutcome> recognise(
        QString segmentPath, int index, CancellationToken cancel)
        = 0;
};

// The live segments road of the long session: every closed segment of a live
// recording is numbered, queued, recognised through the heavy-task lane
// (with its retry and the split of a looping segment), revised at the seam
// with the segment before it, journaled, written in batches and published
// on the screen. It also recognises the segments a crash cut off a live
// recording when that recording is opened again. It owns the segments'
// state (their numbering, the records waiting for their write, the journal);
// the other roads ask it through its public functions, and it says what
// happened through its signals, which the coordinator wires once.
//
// Thread rule: main thread only.
class LongSessionLiveSegments final : public QObject, private LongSessionLiveSegmentRecognition {
    Q_OBJECT

public:
    using SegmentOutcome = LongSessionSegmentOutcome;
    using SegmentEmptyReason = LongSessionSegmentEmptyReason;
    using LiveRevisionSeam = LongSessionLiveRevisionSeam;
    // One segment's text through the seam: the text to publish, every edit,
    // and the text as it stood after the overlap removal.
    using LiveRevision = LongSessionTranscriptRevisionResult;
    // One segment's recognition, record and screen update.
    struct LiveSegmentJob {
        QString segmentPath;
        int index = 0;
        QUuid generation;
        QUuid overlapSeriesID;
        std::optional<int> overlapMilliseconds;
        QDateTime queuedAt;
    };

    // `services` are the coordinator's dependencies and `binding` the
    // binding of the store the segments belong to; they
    // outlive the road. `context` is what it reads of the state the others
    // own, `engines` the recogniser it recognises with and shows the partial
    // text through, `storeWriter` the writer its records go through,
    // the binding also holds how the session's segments are revised, whose
    // live tail and seam this road carries on.
    // `recognition` replaces the road's own recognition of a
    // segment when given.
    LongSessionLiveSegments(LongSessionCoordinatorDependencies& services, LongSessionTranscript& transcript,
        LongSessionSessionBinding& binding, LongSessionLiveSegmentsContext context,
        LongSessionEngines& engines, LongSessionStoreWriter& storeWriter,
        std::shared_ptr<LongSessionLiveSegmentRecognition> recognition = nullptr);
    ~LongSessionLiveSegments() override;

    // ---- Delivery and records ----
    // Takes a segment the live road says closed: queued while `generation`
    // and `store` are still the live session and its file is there, dropped
    // otherwise (a segment an earlier capture of the same session closed
    // still counts).
    void takeClosedSegment(const QString& segmentPath, const QUuid& generation,
        const LongSessionTranscriptStore& store, const QUuid& overlapSeriesID,
        std::optional<int> overlapMilliseconds);
    // Numbers a closed segment of the session `generation` binds and queues
    // its recognition, record and screen update.
    void enqueueSegment(QString segmentPath, QUuid generation, LongSessionTranscriptStore store,
        QUuid overlapSeriesID, std::optional<int> overlapMilliseconds);
    // Writes the finished segments waiting for their store as one batch on
    // the store's writer, behind every write asked for before, then those
    // finished meanwhile, and resumes once none waits; on failure they stay
    // for a later try.
    QCoro::Task<> flushLiveSegmentPersists();
    // Closes the segment journal once nothing more can be journaled.
    void closeSettledSegmentJournal();
    // Queues a finished record, already journaled, with the segment file to
    // remove once it is stored; the batch to write when the throttle lets a
    // write go now.
    std::optional<LongSessionStoreSegmentWrite> queueLiveSegmentPersist(
        LongSessionTranscriptStore::SegmentRecord record, const LongSessionTranscriptStore& store,
        std::optional<QString> segmentAudio = std::nullopt);
    // The batch of every pending record; none when nothing can be written.
    std::optional<LongSessionStoreSegmentWrite> pendingLiveSegmentWrite() const;
    // Takes the outcome of a written batch: its records and files leave the
    // pending lists. A failure is logged and shown on the screen (the room
    // the transcript needs when the data folder is full), and the records
    // stay for a later try; the next write that succeeds takes the message
    // away. The stored manifest once nothing is pending any more.
    std::optional<LongSessionStoreStoredSegments> settleLiveSegmentWrite(
        const LongSessionStoreSegmentWrite& write,
        Result<LongSessionStoreStoredSegments> written);

    // ---- The segments' own state ----
    // A new session's segments start from the first index, with nothing
    // pending or journaled yet for it.
    void resetSegments();
    // A continuation's segments go on from `nextSegmentIndex`.
    void continueSegmentsAt(int nextSegmentIndex) { m_nextSegmentIndex = nextSegmentIndex; }
    int nextSegmentIndex() const { return m_nextSegmentIndex; }
    // The finished records not yet written to their session.
    const QList<LongSessionTranscriptStore::SegmentRecord>& pendingLiveSegmentPersists() const
    {
        return m_pendingLiveSegmentPersists;
    }
    bool hasPendingLiveSegmentPersists() const { return !m_pendingLiveSegmentPersists.isEmpty(); }
    // Forgets the records waiting for a session that is gone.
    void dropPendingLiveSegmentPersists();
    // The next voiced segment the engine returns empty is not taken as a
    // repeat of the one before.
    void resetVoicedEmptySegments() { m_consecutiveVoicedEmptySegments = 0; }
    // Opens the journal of a capture of `store` on the store's writer unless
    // it is the one open, once an opening still under way has settled;
    // false when `stillWanted` says no after a wait (a journal opened for
    // nothing is closed again). A journal that cannot be opened is logged,
    // and the capture goes on without one.
    QCoro::Task<bool> openSegmentJournal(LongSessionTranscriptStore store, QString workFolder,
        QString filePrefix, std::function<bool()> stillWanted);
    bool hasSegmentJournal() const { return m_segmentJournal != nullptr; }

    // ---- Recognition ----
    // Recognises one closed live segment through the heavy-task lane, with
    // at most one retry and the split of a looping segment; never fails.
    QCoro::Task<SegmentOutcome> transcribeWithWatchdog(
        QString segmentPath, int index, CancellationToken cancel = {});
    // Recognises one prepared WAV file with the configured engine and sorts
    // what it returns into one outcome; text over a file whose sound is no
    // speech by the speech gate's measure is an empty, silent outcome. The
    // caller holds the lane.
    QCoro::Task<SegmentOutcome> transcribePreparedAudio(QString audioPath, QString diagnosticSegmentPath,
        int segmentIndex, bool allowsModelPreview, std::optional<QString> continuityTailOverride,
        CancellationToken cancel = {});
    // The invocation contract the live engines run under.
    static QString liveInvocationContractID();

    // ---- Crashed recordings ----
    // The segments of a closed live recording that a crash cut off before
    // their recognition and whose kept audio lies in the session's own
    // segments folder, in index order.
    static QList<LongSessionTranscriptStore::SegmentRecord> interruptedLiveSegments(
        const LongSessionTranscriptStore::Manifest& manifest, const QString& directory);
    // Recognises those segments of `store` one by one into their records, as
    // the file transcription task; the session is complete once none waits.
    // Without a ready engine nothing happens, and `askForEngine` asks for one.
    QCoro::Task<> recogniseInterruptedLiveSegments(LongSessionTranscriptStore store, bool askForEngine);
    // A live session just opened from the history: its interrupted
    // segments, if any, are recognised as the file transcription task,
    // without asking for an engine.
    void recogniseInterruptedLiveSegmentsIfAny(
        const LongSessionTranscriptStore& store, const LongSessionTranscriptStore::Manifest& manifest);

Q_SIGNALS:
    // The published transcript grew.
    void transcriptAdvanced();
    // A continuation appended text to the record it continues: what was
    // derived from the record's transcript misses it.
    void continuationTextAdded();
    // A batch of records is stored; `stored` is what the store's writer
    // read back once nothing was pending any more, so that a screen that
    // fell behind is shown the store's transcript again.
    void segmentsWritten(const std::optional<LongSessionStoreStoredSegments>& stored);
    // The engine the segments of a crashed recording are recognised with.
    void recognitionConfigurationChosen(const LongSessionRecognitionConfiguration& configuration);
    // The segments a crash cut off a recording are recognised: its record
    // in the history changed.
    void interruptedSegmentsRecognised();

private:
    friend struct LongSessionCoordinatorTestProbe;

    // The context's asks, each read as nothing when not given.
    bool isCurrentLiveSession(const QUuid& generation, const LongSessionTranscriptStore& store) const;
    LongSessionMessage drainProgressLabel() const;
    std::optional<LongSessionStoreContinuationCapture> continuationCaptureCheckpoint() const;
    CancellationToken currentFileTranscriptionToken() const;
    QCoro::Task<> registerLongRuntimeOwner();
    QCoro::Task<bool> prepareTranscriptRevisionGlossary(
        LongSessionTranscriptStore store, LongSessionTranscriptStore::Manifest manifest);
    bool capturesSegments() const;
    // The live road's, always given.
    LongSessionLiveSubtitleState& liveSubtitles() { return m_context.liveSubtitles(); }
    void enqueueRecognition(LongSessionSerialTaskQueue::Job job) { m_context.enqueueRecognition(std::move(job)); }

    // Steps of that recognition. Adopts the selected engine; false when none
    // is ready, after asking for one when `askForEngine`.
    bool adoptRecoveryConfiguration(bool askForEngine);
    // Audio that may be recognised again stays with `record`; the rest of
    // `cut`'s goes once the record holding its text is stored.
    static QStringList settleRecoveredAudio(LongSessionTranscriptStore::SegmentRecord& record,
        const LongSessionTranscriptStore::SegmentRecord& cut);
    // The message of segment records the store's writer failed to store,
    // shown until a later write of them succeeds.
    void showStoreWriteFailure(const Error& error, const QString& directory);
    void clearStoreWriteFailure();

    QCoro::Task<SegmentOutcome> recognise(QString segmentPath, int index, CancellationToken cancel) override
    {
        return transcribeWithWatchdog(std::move(segmentPath), index, cancel);
    }

    static QCoro::Task<> runLiveSegmentJob(
        QPointer<LongSessionLiveSegments> self, LiveSegmentJob job, LongSessionTranscriptStore store);
    // Fills in what `outcome` makes of a live segment's record (text, status,
    // validation); a text is revised against `previous`, and its revision
    // returned.
    std::optional<LiveRevision> recordLiveSegmentOutcome(LongSessionTranscriptStore::SegmentRecord& record,
        const SegmentOutcome& outcome, const std::optional<QString>& previous);
    void publishLiveSegmentOutcome(const LiveSegmentJob& job, const SegmentOutcome& outcome,
        const std::optional<LiveRevision>& revision, const QString& status,
        const std::optional<LongSessionStoreStoredSegments>& flushed);

    // A looping segment cut in two at a quiet point and recognised half by
    // half; none when it cannot be split.
    QCoro::Task<std::optional<SegmentOutcome>> recoverDecoderLoopByBisecting(
        QString segmentPath, int segmentIndex, SegmentOutcome initialFailure, CancellationToken cancel = {});
    // The one outcome of a split segment from the outcomes of its halves.
    static SegmentOutcome joinBisectOutcomes(const SegmentOutcome& left, const SegmentOutcome& right,
        const SegmentOutcome& initialFailure, const QString& segmentPath);
    // One half of a split segment through the lane, without model preview.
    QCoro::Task<SegmentOutcome> runScheduledLiveSubsegment(QString audioPath, QString diagnosticSegmentPath,
        int segmentIndex, QUuid expectedGeneration, std::optional<QString> continuityTailOverride,
        QString label, CancellationToken cancel = {});

    // The pre-contextual text of the segment just before, when this segment
    // overlaps it in the same capture.
    std::optional<QString> previousPublishedSegment(
        int index, const std::optional<QUuid>& overlapSeriesID, std::optional<int> overlapMilliseconds) const;
    LiveRevision reviseLiveTranscript(
        const QString& engineText, const std::optional<QString>& previousPublishedSegment);
    // After a text outcome and before it is published: the seam and the
    // pre-contextual tail move on.
    void advanceLiveRevisionSeam(const LiveRevision& revision, bool continuesOverlapSeam, int index,
        const std::optional<QUuid>& overlapSeriesID);
    // Any other outcome: the next segment is revised against nothing.
    void clearLiveRevisionSeam();

    const LongSessionLiveSegmentsContext m_context;
    const std::shared_ptr<LongSessionLiveSegmentRecognition> m_givenRecognition;
    LongSessionLiveSegmentRecognition& m_recognition;

    // The coordinator's services and the session it binds, shared with the
    // other roads.
    LongSessionSessionModel& m_sessionModel;
    LongSessionTranscript& m_transcript;
    AppSettings& m_settings;
    const LongSessionEngineResolver& m_engineResolver;
    Clock& m_clock;
    ShortDictationWarmRecognizerPool& m_warmPool;
    LocalHeavyTaskScheduler& m_heavyTasks;
    GateFileManager& m_files;
    LongSessionCoordinatorOperations& m_operations;
    WhisperService& m_whisperService;
    LongSessionSessionBinding& m_binding;
    LongSessionEngines& m_engines;
    std::shared_ptr<WhisperPersistentSession>& m_whisperSession;
    LongSessionStoreWriter& m_storeWriter;

    // What only this road keeps: the numbering of the segments, the records
    // waiting for their batch write and the store they go to, when the last
    // batch was written, how many voiced segments in a row came back empty,
    // the journal of the live session's records (open from its first
    // capture until every record is in the manifest and no capture runs),
    // the latency of every segment, and the segment files of the pending
    // records, each removed once its record is stored.
    int m_nextSegmentIndex = 0;
    QList<LongSessionSegmentRecord> m_pendingLiveSegmentPersists;
    std::optional<LongSessionTranscriptStore> m_pendingLiveSegmentStore;
    std::optional<Clock::TimePoint> m_lastLiveSegmentPersistAt;
    int m_consecutiveVoicedEmptySegments = 0;
    std::shared_ptr<LongSessionTranscriptStore::SegmentJournal> m_segmentJournal;
    // Set while a journal is being opened on the store's writer; fulfilled
    // once that opening has settled.
    std::shared_ptr<OneShot<bool>> m_journalOpening;
    LongSessionMetrics m_metrics { m_clock };
    QStringList m_pendingLiveSegmentAudio;
    // The write failure this road shows, until a write succeeds.
    std::optional<LongSessionMessage> m_shownWriteFailure;
    // Cancelled when the road goes: a request in flight then ends instead
    // of retrying on a server started again for no one.
    CancellationToken m_teardown;
};

} // namespace velmora
