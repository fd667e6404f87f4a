// What each closed live segment becomes: the hand-off that numbers it and
// queues its recognition, the job that turns its outcome into one segment
// record and publishes accepted text, and the batched writing of records.
//
// A segment's file is removed only once its record is on disk; a segment
// that failed or whose language was rejected keeps a copy of its audio in
// the session folder, named by its record, so it can be recognised again.

#include "VelmoraTrovik/longsession/LongSessionLiveSegments.h"

#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/correction/LongSessionTranscriptRevisionPipeline.h"
#include "VelmoraTrovik/longsession/LongSessionCoordinatorDependencies.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionScreenWriter.h"
#include "VelmoraTrovik/longsession/LongSessionSegmentWriter.h"
#include "VelmoraTrovik/longsession/LongSessionUIUpdateCoalescer.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/sessions/store/LongSessionContinuationContext.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionRawFormatter.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreWriter.h"
#include "VelmoraTrovik/sessions/store/PublishedTranscriptAssembler.h"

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
// The segment length the backlog text names.
constexpr qint64 kSegmentLimitSeconds = 5;

qint64 visibleCharacterCount(const QString& text)
{
    qint64 count = 0;
    for (char32_t c : text.toUcs4())
        count += TextTrimming::isWhitespaceOrNewline(c) ? 0 : 1;
    return count;
}

} // namespace

LongSessionLiveSegments::LongSessionLiveSegments(LongSessionCoordinatorDependencies& services,
    LongSessionBoundSession& session, LongSessionLiveSegmentsRoads& roads,
    std::shared_ptr<LongSessionLiveSegmentRecognition> recognition)
    : m_roads(roads)
    , m_givenRecognition(std::move(recognition))
    , m_recognition(
          m_givenRecognition ? *m_givenRecognition : static_cast<LongSessionLiveSegmentRecognition&>(*this))
    , m_viewModel(services.viewModel)
    , m_settings(services.settings)
    , m_engineResolver(services.engineResolver)
    , m_clock(services.clock)
    , m_warmPool(services.warmPool)
    , m_heavyTasks(services.heavyTasks)
    , m_files(services.files)
    , m_operations(services.operations)
    , m_whisperService(services.whisperService)
    , m_transcriptStore(session.m_transcriptStore)
    , m_sessionGeneration(session.m_sessionGeneration)
    , m_liveContinuation(session.m_liveContinuation)
    , m_continuationAppendedText(session.m_continuationAppendedText)
    , m_segmentWriter(session.m_segmentWriter)
    , m_liveCaptureLifecycle(session.m_liveCaptureLifecycle)
    , m_liveSubtitleState(session.m_liveSubtitleState)
    , m_transcriptionQueue(session.m_transcriptionQueue)
    , m_liveAsr(session.m_liveAsr)
    , m_recognitionConfiguration(session.m_recognitionConfiguration)
    , m_whisperSession(services.whisperSession)
    , m_storeWriter(*session.m_storeWriter)
    , m_segmentJournal(session.m_segmentJournal)
    , m_nextSegmentIndex(session.m_nextSegmentIndex)
    , m_pendingLiveSegmentPersists(session.m_pendingLiveSegmentPersists)
    , m_pendingLiveSegmentStore(session.m_pendingLiveSegmentStore)
    , m_lastLiveSegmentPersistAt(session.m_lastLiveSegmentPersistAt)
    , m_consecutiveVoicedEmptySegments(session.m_consecutiveVoicedEmptySegments)
    , m_partialCoalescer(session.m_partialCoalescer)
    , m_activePartialRequestID(session.m_activePartialRequestID)
    , m_liveRevisionSeam(session.m_liveRevisionSeam)
    , m_preContextualLiveText(session.m_preContextualLiveText)
    , m_transcriptRevisionGlossary(*session.m_transcriptRevisionGlossary)
    , m_transcriptRevisionEnabled(session.m_transcriptRevisionEnabled)
{
}

LongSessionLiveSegments::~LongSessionLiveSegments()
{
    m_teardown.cancel();
}

void LongSessionLiveSegments::enqueueSegment(QString segmentPath, QUuid generation,
    LongSessionTranscriptStore store, QUuid overlapSeriesID, std::optional<int> overlapMilliseconds)
{
    const LongSessionViewModel::ChangeBatch screenChange(m_viewModel);
    m_viewModel.setQueueDepth(m_viewModel.queueDepth() + 1);
    const int index = m_nextSegmentIndex++;
    m_liveSubtitleState.freeze(index);
    if (m_partialCoalescer)
        m_partialCoalescer->discardPending();
    m_viewModel.updatePartialText(m_liveSubtitleState.text());
    const QDateTime queuedAt = m_clock.wallNow();
    m_metrics.started(index, queuedAt);

    LiveSegmentJob job { std::move(segmentPath), index, generation, overlapSeriesID, overlapMilliseconds,
        queuedAt };
    QPointer<LongSessionLiveSegments> self(this);
    m_transcriptionQueue.enqueue([self, job = std::move(job), store = std::move(store)]() {
        return runLiveSegmentJob(self, job, store);
    });
}

std::function<void(const QString&)> LongSessionLiveSegments::makeLiveSegmentDelivery(QUuid generation,
    LongSessionTranscriptStore store, std::weak_ptr<LongSessionSegmentWriter> writer,
    std::optional<int> syntheticOverlapMilliseconds, QUuid overlapSeriesID)
{
    QPointer<LongSessionLiveSegments> self(this);
    auto deliveredBefore = std::make_shared<bool>(false);
    return [self, generation, store, writer, syntheticOverlapMilliseconds, overlapSeriesID, deliveredBefore](
               const QString& segmentPath) {
        std::optional<int> overlap;
        if (const std::shared_ptr<LongSessionSegmentWriter> live = writer.lock()) {
            if (const auto metadata = live->takeMetadata(segmentPath))
                overlap = metadata->overlapWithPreviousMilliseconds;
        } else if (*deliveredBefore) {
            overlap = syntheticOverlapMilliseconds;
        }
        *deliveredBefore = true;
        // Segments of an earlier capture of the same session still count.
        if (!self || !self->m_roads.isCurrentLiveSession(generation, store))
            return;
        if (!QFileInfo::exists(segmentPath))
            return;
        self->enqueueSegment(segmentPath, generation, store, overlapSeriesID, overlap);
    };
}

QCoro::Task<> LongSessionLiveSegments::runLiveSegmentJob(
    QPointer<LongSessionLiveSegments> self, LiveSegmentJob job, LongSessionTranscriptStore store)
{
    // A stale job leaves everything, its segment file included, as it is.
    if (!self || !self->m_roads.isCurrentLiveSession(job.generation, store))
        co_return;
    const QDateTime recognitionStartedAt = self->m_clock.wallNow();
    QCoro::Task<Outcome> recognition = self->m_recognition.recognise(job.segmentPath, job.index, {});
    const Outcome outcome = co_await std::move(recognition);
    if (!self || !self->m_roads.isCurrentLiveSession(job.generation, store))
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
        if (!self || !self->m_roads.isCurrentLiveSession(job.generation, store))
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
        if (!self || !self->m_roads.isCurrentLiveSession(job.generation, store))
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

std::optional<LongSessionLiveSegments::LiveRevision> LongSessionLiveSegments::recordLiveSegmentOutcome(
    Record& record, const SegmentOutcome& outcome, const std::optional<QString>& previous)
{
    std::optional<LiveRevision> revision;
    if (const auto* text = outcome.as<Outcome::Text>()) {
        record.text = text->text;
        revision = reviseLiveTranscript(text->text, previous);
        if (!revision->edits.isEmpty()) {
            record.revisedText = revision->text;
            record.revisionPolicyID = m_transcriptRevisionGlossary.publicationPolicyID;
            record.revisionGlossaryDigest = m_transcriptRevisionGlossary.publicationDigest;
            record.revisionEdits = revision->edits;
        }
        record.status = LongSessionSegmentStatus::completed;
        record.detectedLanguageIdentifier = text->detectedLanguageIdentifier;
        record.validationStatus = QStringLiteral("accepted");
    } else if (const auto* empty = outcome.as<Outcome::Empty>()) {
        const QString code = empty->reason.diagnosticCode();
        record.status = LongSessionSegmentStatus::empty;
        record.error = code;
        record.validationStatus = QStringLiteral("empty");
        if (empty->reason.kind == SegmentEmptyReason::Kind::decoderLoopDiscarded
            || empty->reason.inputDetected)
            record.validationReason = code;
    } else if (const auto* rejected = outcome.as<Outcome::UnresolvedLanguage>()) {
        const QString code = rejected->reason.diagnosticCode();
        record.status = LongSessionSegmentStatus::unresolvedLanguage;
        record.error = code;
        record.validationStatus = QStringLiteral("rejected");
        record.validationReason = code;
        record.attempt = 2;
    } else {
        const auto* loop = outcome.as<Outcome::DecoderLoop>();
        const auto* failed = outcome.as<Outcome::Failed>();
        record.status = LongSessionSegmentStatus::failed;
        record.error = loop ? loop->message : (failed ? failed->message : QString());
        record.validationStatus = QStringLiteral("failed");
    }
    return revision;
}

void LongSessionLiveSegments::publishLiveSegmentOutcome(const LiveSegmentJob& job,
    const SegmentOutcome& outcome, const std::optional<LiveRevision>& revision, const QString& status,
    const std::optional<Stored>& flushed)
{
    if (!m_transcriptStore || m_sessionGeneration != job.generation)
        return;
    // The screen hears of a segment once: its text, then its counts.
    const LongSessionViewModel::ChangeBatch screenChange(m_viewModel);
    m_viewModel.setQueueDepth(std::max(0, m_viewModel.queueDepth() - 1));
    m_liveSubtitleState.complete(job.index);
    if (m_partialCoalescer)
        m_partialCoalescer->discardPending();

    if (const auto* text = outcome.as<Outcome::Text>()) {
        m_consecutiveVoicedEmptySegments = 0;
        m_viewModel.setRecognitionRetryStatus(std::nullopt);
        advanceLiveRevisionSeam(*revision, text->continuesOverlapSeam, job.index, job.overlapSeriesID);
        if (!m_liveContinuation) {
            m_viewModel.appendRawBlock(revision->text);
        } else {
            const QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(revision->text);
            if (!trimmed.isEmpty()) {
                PublishedTranscriptAssembler::appendPublishedPiece(trimmed, m_continuationAppendedText);
                const QString formatted
                    = LongSessionRawFormatter::formatParagraphs(m_continuationAppendedText);
                m_viewModel.acceptEditedRaw(LongSessionTranscriptStore::appendingContinuation(
                    formatted, m_liveContinuation->baselineRaw));
                m_viewModel.markContinuationSourceStale();
            }
        }
        m_viewModel.setCompletedSegmentCount(m_viewModel.completedSegmentCount() + 1);
        m_roads.noteTranscriptAdvanced();
    } else if (const auto* empty = outcome.as<Outcome::Empty>()) {
        clearLiveRevisionSeam();
        m_consecutiveVoicedEmptySegments
            = empty->reason.isVoicedEngineEmpty() ? m_consecutiveVoicedEmptySegments + 1 : 0;
        m_viewModel.setRecognitionRetryStatus(std::nullopt);
    } else {
        clearLiveRevisionSeam();
        m_consecutiveVoicedEmptySegments = 0;
        m_viewModel.setRecognitionRetryStatus(std::nullopt);
    }
    if (flushed)
        m_roads.resyncRawUIFromDiskIfNeeded(flushed);
    m_viewModel.updatePartialText(m_liveSubtitleState.text());
    m_metrics.completed(job.index, status, m_clock.wallNow());

    // The newest metric, which need not be this segment's.
    std::optional<double> latency;
    if (!m_metrics.segments().isEmpty()) {
        const LongSessionSegmentMetric& last = m_metrics.segments().last();
        if (last.textVisibleAt)
            latency = double(last.audioReadyAt.msecsTo(*last.textVisibleAt)) / 1000.0;
    }
    m_viewModel.setLastSegmentLatencySeconds(latency);
    const std::optional<double> p95 = m_metrics.percentile(0.95);
    m_viewModel.setLatencyP95Seconds(p95);

    if (m_viewModel.phase() == LongSessionPhase::draining)
        m_viewModel.setThroughputStatus(m_roads.drainProgressLabel());
    else if (!p95)
        m_viewModel.setThroughputStatus(QString());
    else if (*p95 <= 5.0)
        m_viewModel.setThroughputStatus(m_viewModel.queueDepth() < 1
                ? LongSessionMessage()
                : LongSessionMessage::of<&LongSessionL10n::drainQueueProgress>(
                    m_viewModel.completedSegmentCount(), m_viewModel.queueDepth()));
    else
        m_viewModel.setThroughputStatus(
            LongSessionMessage::of<&LongSessionL10n::backlog>(qint64(*p95), kSegmentLimitSeconds));

    if (latency) {
        TROVLOG_INFO(Trovlog::session(),
            "LongSession segment latency=%{public}ss status=%{public}s queue=%ld "
            "p95=%{public}s uiChars=%ld",
            QString::number(*latency, 'f', 2), status, qint64(m_viewModel.queueDepth()),
            p95 ? QString::number(*p95, 'f', 2) : QStringLiteral("-"),
            visibleCharacterCount(m_viewModel.rawText()));
    }
}

void LongSessionLiveSegments::flushLiveSegmentPersists()
{
    if (m_pendingLiveSegmentPersists.isEmpty()) {
        closeSettledSegmentJournal();
        return;
    }
    // The journal learns how far the continuation has recorded before its
    // segments land, so a crash repair keeps the same duration. The write
    // waits behind every batch handed over before it.
    const std::optional<SegmentWrite> write = pendingLiveSegmentWrite();
    if (!write)
        return;
    (void)settleLiveSegmentWrite(*write, m_storeWriter.upsertSegmentsNow(*write));
}

void LongSessionLiveSegments::closeSettledSegmentJournal()
{
    // Only once nothing more can be journaled: no capture, nothing queued and
    // every record stored.
    if (!m_segmentJournal || !m_pendingLiveSegmentPersists.isEmpty() || m_segmentWriter
        || m_liveCaptureLifecycle.isActive() || m_viewModel.queueDepth() > 0)
        return;
    if (auto closed = m_storeWriter.closeJournal(m_segmentJournal); !closed)
        TROVLOG_WARNING(
            Trovlog::session(), "LongSession: segment journal kept: %s", closed.error().typeName());
    m_segmentJournal.reset();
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
        m_roads.continuationCaptureCheckpoint(), m_pendingLiveSegmentAudio };
}

std::optional<Stored> LongSessionLiveSegments::settleLiveSegmentWrite(
    const SegmentWrite& write, Result<Stored> written)
{
    if (!written) {
        TROVLOG_WARNING(Trovlog::session(),
            "LongSession: live segment persist failed, batch kept for retry (%ld segments): %s",
            qint64(write.records.size()), written.error().typeName());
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
    if (!m_pendingLiveSegmentPersists.isEmpty())
        return std::nullopt;
    m_pendingLiveSegmentStore.reset();
    closeSettledSegmentJournal();
    return std::move(*written);
}

} // namespace velmora
