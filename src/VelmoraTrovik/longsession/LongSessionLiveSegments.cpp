// What each closed live segment becomes: the hand-off that numbers it and
// queues its recognition, the job that turns its outcome into one segment
// record and publishes accepted text, and the batched writing of records.
//
// A segment's file is removed only once its record is on disk; a segment
// that failed or whose language was rejected keeps a copy of its audio in
// the session folder, named by its record, so it can be recognised again.

#include "VelmoraTrovik/longsession/LongSessionLiveSegments.h"

#include "VelmoraTrovik/longsession/LongSessionTranscript.h"

#include "VelmoraBase/concurrency/OneShot.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/correction/LongSessionTranscriptRevisionResult.h"
#include "VelmoraTrovik/longsession/LongSessionEngines.h"
#include "VelmoraTrovik/longsession/LongSessionLiveCaptureLifecycle.h"
#include "VelmoraTrovik/longsession/LongSessionLiveSubtitleState.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionSegmentWriter.h"
#include "VelmoraTrovik/longsession/LongSessionSerialTaskQueue.h"
#include "VelmoraTrovik/sessions/store/LongSessionContinuationContext.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreWriter.h"

#include <QFileInfo>

namespace velmora {

namespace {

using namespace std::chrono_literals;
using Outcome = LongSessionSegmentOutcome;
using Record = LongSessionTranscriptStore::SegmentRecord;
using Stored = LongSessionStoreWriter::StoredSegments;
using SegmentWrite = LongSessionStoreWriter::SegmentWrite;

// The shortest time between two flushes of the throttled path.
constexpr auto kPersistInterval = 5s;

} // namespace

LongSessionLiveSegments::~LongSessionLiveSegments()
{
    m_teardown.cancel();
}

void LongSessionLiveSegments::enqueueSegment(QString segmentPath, QUuid generation,
    LongSessionTranscriptStore store, QUuid overlapSeriesID, std::optional<int> overlapMilliseconds)
{
    const LongSessionSessionModel::ChangeBatch screenChange(m_sessionModel);
    m_transcript.segmentQueued();
    const int index = m_nextSegmentIndex++;
    liveSubtitles().freeze(index);
    m_engines.discardPendingPartialText();
    m_transcript.previewHeard(liveSubtitles().text());
    const QDateTime queuedAt = m_clock.wallNow();
    m_metrics.started(index, queuedAt);

    LiveSegmentJob job { std::move(segmentPath), index, generation, overlapSeriesID, overlapMilliseconds,
        queuedAt };
    QPointer<LongSessionLiveSegments> self(this);
    enqueueRecognition([self, job = std::move(job), store = std::move(store)]() {
        return runLiveSegmentJob(self, job, store);
    });
}

void LongSessionLiveSegments::takeClosedSegment(const QString& segmentPath, const QUuid& generation,
    const LongSessionTranscriptStore& store, const QUuid& overlapSeriesID,
    std::optional<int> overlapMilliseconds)
{
    if (!isCurrentLiveSession(generation, store) || !QFileInfo::exists(segmentPath))
        return;
    enqueueSegment(segmentPath, generation, store, overlapSeriesID, overlapMilliseconds);
}

QCoro::Task<> LongSessionLiveSegments::runLiveSegmentJob(
    QPointer<LongSessionLiveSegments> self, LiveSegmentJob job, LongSessionTranscriptStore store)
{
    // A stale job leaves everything, its segment file included, as it is.
    if (!self || !self->isCurrentLiveSession(job.generation, store))
        co_return;
    const QDateTime recognitionStartedAt = self->m_clock.wallNow();
    QCoro::Task<Outcome> recognition = self->m_recognition.recognise(job.segmentPath, job.index, {});
    const Outcome outcome = co_await std::move(recognition);
    if (!self || !self->isCurrentLiveSession(job.generation, store))
        co_return;
    LongSessionLiveSegments& c = *self;

    Record record;
    record.index = job.index;
    record.queuedAt = job.queuedAt;
    record.recognitionStartedAt = recognitionStartedAt;
    record.continuousSeriesID = job.overlapSeriesID;
    if (job.overlapMilliseconds)
        record.overlapWithPreviousMilliseconds = *job.overlapMilliseconds;

    const std::optional<LiveRevision> revision = c.recordLiveSegmentOutcome(
        record, outcome, c.previousPublishedSegment(job.index, job.overlapSeriesID, job.overlapMilliseconds));
    record.completedAt = c.m_clock.wallNow();

    // The segment's file goes with the flush that stores its record; one
    // that may be recognised again keeps its audio beside the session.
    std::optional<QString> removable = job.segmentPath;
    if (record.status == LongSessionSegmentStatus::failed
        || record.status == LongSessionSegmentStatus::unresolvedLanguage) {
        QCoro::Task<std::optional<QString>> keeping
            = c.m_storeWriter.keepSegmentAudio(store, job.segmentPath, job.index);
        record.audioPath = co_await std::move(keeping);
        if (!self || !self->isCurrentLiveSession(job.generation, store))
            co_return;
        if (!record.audioPath) {
            record.audioPath = job.segmentPath;
            removable.reset();
        }
    }
    // The record is synced into the journal before the screen shows it, so
    // a crash from then on keeps it even while the manifest waits for the
    // next batch.
    if (self->m_segmentJournal && self->m_segmentJournal->directory() == store.directory()) {
        QCoro::Task<> journaling
            = self->m_storeWriter.appendToJournal(self->m_segmentJournal, record, removable);
        co_await std::move(journaling);
        if (!self || !self->isCurrentLiveSession(job.generation, store))
            co_return;
    }
    // The main thread only hands the batch over: the store writes it on its
    // own thread, and the next segment waits in the queue meanwhile.
    std::optional<Stored> flushed;
    if (const std::optional<SegmentWrite> write = self->queueLiveSegmentPersist(record, store, removable)) {
        QCoro::Task<Result<Stored>> writing = self->m_storeWriter.upsertSegments(*write);
        Result<Stored> written = co_await std::move(writing);
        if (!self)
            co_return;
        flushed = self->settleLiveSegmentWrite(*write, std::move(written));
    }
    self->publishLiveSegmentOutcome(job, outcome, revision, record.statusName(), flushed);
}

QCoro::Task<> LongSessionLiveSegments::flushLiveSegmentPersists()
{
    if (m_pendingLiveSegmentPersists.isEmpty()) {
        closeSettledSegmentJournal();
        co_return;
    }
    // The journal learns how far the continuation has recorded before its
    // segments land, so a crash repair keeps the same duration. The write
    // waits behind every batch handed over before it, on the store's
    // thread; the records stay journaled until it is settled. A segment
    // finished while a batch is written waits for the next one: the flush
    // ends only once nothing waits, or a write fails and the records stay
    // for a later try.
    QPointer<LongSessionLiveSegments> self(this);
    while (const std::optional<SegmentWrite> write = self->pendingLiveSegmentWrite()) {
        QCoro::Task<Result<Stored>> writing = self->m_storeWriter.upsertSegments(*write);
        Result<Stored> written = co_await std::move(writing);
        if (!self)
            co_return;
        const bool failed = !written;
        (void)self->settleLiveSegmentWrite(*write, std::move(written));
        if (failed)
            co_return;
    }
}

void LongSessionLiveSegments::closeSettledSegmentJournal()
{
    // Only once nothing more can be journaled: no capture, nothing queued and
    // every record stored.
    if (!m_segmentJournal || !m_pendingLiveSegmentPersists.isEmpty() || capturesSegments()
        || m_sessionModel.queueDepth() > 0)
        return;
    // Closed on the store's writer behind every record written so far; the
    // main thread does not wait for it.
    m_storeWriter.closeJournal(std::move(m_segmentJournal));
    m_segmentJournal.reset();
}

void LongSessionLiveSegments::resetSegments()
{
    m_nextSegmentIndex = 0;
    m_consecutiveVoicedEmptySegments = 0;
    m_pendingLiveSegmentPersists.clear();
    m_pendingLiveSegmentStore.reset();
    m_lastLiveSegmentPersistAt.reset();
}

void LongSessionLiveSegments::dropPendingLiveSegmentPersists()
{
    m_pendingLiveSegmentPersists.clear();
    m_pendingLiveSegmentStore.reset();
}

QCoro::Task<bool> LongSessionLiveSegments::openSegmentJournal(LongSessionTranscriptStore store,
    QString workFolder, QString filePrefix, std::function<bool()> stillWanted)
{
    QPointer<LongSessionLiveSegments> self(this);
    // The opening of an earlier capture settles first: the two would
    // contend for the journal's lock.
    while (m_journalOpening) {
        const std::shared_ptr<OneShot<bool>> earlier = m_journalOpening;
        co_await earlier->wait();
        if (!self || !stillWanted())
            co_return false;
    }
    if (m_segmentJournal && m_segmentJournal->directory() == store.directory())
        co_return true;
    m_segmentJournal.reset();
    // Opened (an earlier crash's repair included) on the store's writer,
    // behind every write and every close asked for so far: a journal of an
    // earlier capture that is still closing holds the lock and would remove
    // the file.
    auto open = [store, folder = std::move(workFolder), prefix = std::move(filePrefix)]()
        -> std::shared_ptr<LongSessionTranscriptStore::SegmentJournal> {
        auto opened = store.openSegmentJournal(folder, prefix);
        if (opened)
            return std::move(*opened);
        TROVLOG_WARNING(Trovlog::session(), "LongSession: no segment journal: %s", opened.error().typeName());
        return nullptr;
    };
    const auto opening = std::make_shared<OneShot<bool>>();
    m_journalOpening = opening;
    QCoro::Task<std::shared_ptr<LongSessionTranscriptStore::SegmentJournal>> asked
        = m_storeWriter.run(std::move(open));
    std::shared_ptr<LongSessionTranscriptStore::SegmentJournal> opened = co_await std::move(asked);
    opening->fulfil(true);
    if (!self)
        co_return false;
    m_journalOpening.reset();
    // A capture stopped or replaced meanwhile closes what it opened, behind
    // the opening, before any later opening runs.
    if (!stillWanted()) {
        if (opened)
            m_storeWriter.closeJournal(std::move(opened));
        co_return false;
    }
    m_segmentJournal = std::move(opened);
    co_return true;
}

std::optional<SegmentWrite> LongSessionLiveSegments::queueLiveSegmentPersist(
    Record record, const LongSessionTranscriptStore& store, std::optional<QString> segmentAudio)
{
    m_pendingLiveSegmentStore = store;
    m_pendingLiveSegmentPersists.append(std::move(record));
    if (segmentAudio)
        m_pendingLiveSegmentAudio.append(*segmentAudio);
    const Clock::TimePoint now = m_clock.monotonicNow();
    if (m_lastLiveSegmentPersistAt && now - *m_lastLiveSegmentPersistAt < kPersistInterval)
        return std::nullopt;
    return pendingLiveSegmentWrite();
}

std::optional<SegmentWrite> LongSessionLiveSegments::pendingLiveSegmentWrite() const
{
    if (m_pendingLiveSegmentPersists.isEmpty() || !m_pendingLiveSegmentStore)
        return std::nullopt;
    return SegmentWrite { *m_pendingLiveSegmentStore, m_pendingLiveSegmentPersists,
        continuationCaptureCheckpoint(), m_pendingLiveSegmentAudio };
}

std::optional<Stored> LongSessionLiveSegments::settleLiveSegmentWrite(
    const SegmentWrite& write, Result<Stored> written)
{
    if (!written) {
        TROVLOG_WARNING(Trovlog::session(),
            "LongSession: live segment persist failed, batch kept for retry (%ld segments): %s",
            qint64(write.records.size()), written.error().typeName());
        // What the screen shows is not all on disk: said while recording,
        // on the screen of that session only.
        if (m_binding.transcriptStore() && m_binding.transcriptStore()->directory() == write.store.directory())
            showStoreWriteFailure(written.error(), write.store.directory());
        return std::nullopt;
    }
    // A write that ended after its session was let go, or after a later
    // write took the same records, leaves the pending state alone.
    if (!m_pendingLiveSegmentStore || m_pendingLiveSegmentStore->directory() != write.store.directory())
        return std::nullopt;
    m_pendingLiveSegmentPersists.removeIf(
        [&](const Record& pending) { return write.records.contains(pending); });
    m_pendingLiveSegmentAudio.removeIf(
        [&](const QString& path) { return write.settledFiles.contains(path); });
    m_lastLiveSegmentPersistAt = m_clock.monotonicNow();
    clearStoreWriteFailure();
    if (!m_pendingLiveSegmentPersists.isEmpty())
        return std::nullopt;
    m_pendingLiveSegmentStore.reset();
    closeSettledSegmentJournal();
    return std::move(*written);
}

} // namespace velmora
