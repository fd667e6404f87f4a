// What a recognised live segment makes of its record and of the screen:
// the text, status and validation of the record, with the text revised at
// the seam with the segment before it, and the published text, the counts,
// the latency and the throughput shown once the record is queued.

#include "VelmoraTrovik/longsession/LongSessionLiveSegments.h"

#include "VelmoraTrovik/longsession/LongSessionTranscript.h"

#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/correction/LongSessionTranscriptRevisionPipeline.h"
#include "VelmoraTrovik/longsession/LongSessionEngines.h"
#include "VelmoraTrovik/longsession/LongSessionLiveSubtitleState.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionRevisionState.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/sessions/store/LongSessionContinuationContext.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionRawFormatter.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreSegmentWrite.h"
#include "VelmoraTrovik/sessions/store/PublishedTranscriptAssembler.h"

namespace velmora {

namespace {

using Outcome = LongSessionSegmentOutcome;
using Record = LongSessionTranscriptStore::SegmentRecord;
using Stored = LongSessionStoreStoredSegments;

// The segment length the backlog text names.
constexpr qint64 kSegmentLimitSeconds = 5;

// Counts Unicode code points that are not whitespace or line breaks, so "a b" followed by a
// newline gives 2 and empty text gives 0. Only the latency log line uses the result.
qint64 visibleCharacterCount(const QString& text)
{
    qint64 count = 0;
    // Going through UCS-4 joins surrogate pairs, so a character outside the basic plane counts
    // once and not twice.
    for (char32_t c : text.toUcs4())
        count += TextTrimming::isWhitespaceOrNewline(c) ? 0 : 1;
    return count;
}

} // namespace

// Fills only the text, status, validation and attempt fields; index, times, series and audio path
// stay the caller's to set. The returned revision has a value exactly when the outcome is text,
// and publishLiveSegmentOutcome needs that same value to show the text. Without `previous` the
// overlap step compares against empty text, as when interrupted segments are recognised again.
std::optional<LongSessionLiveSegments::LiveRevision> LongSessionLiveSegments::recordLiveSegmentOutcome(
    Record& record, const SegmentOutcome& outcome, const std::optional<QString>& previous)
{
    std::optional<LiveRevision> revision;
    if (const auto* text = outcome.as<Outcome::Text>()) {
        // The engine's own words are kept here even when a revision changes them; the revised text
        // is stored beside them.
        record.text = text->text;
        revision = reviseLiveTranscript(text->text, previous);
        // With revision switched off, reviseLiveTranscript returns no edits, so the revision
        // fields stay unset and `text` alone stands.
        if (!revision->edits.isEmpty()) {
            record.revisedText = revision->text;
            // Nothing suspends between the revision and these reads, so the policy and digest
            // belong to the glossary that produced the edits.
            record.revisionPolicyID = m_binding.revision().glossary.publicationPolicyID;
            record.revisionGlossaryDigest = m_binding.revision().glossary.publicationDigest;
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
        // Every empty segment gets its code as `error`, but a validation reason is added only for
        // a discarded loop or when the reason reports detected input.
        if (empty->reason.kind == SegmentEmptyReason::Kind::decoderLoopDiscarded
            || empty->reason.inputDetected)
            record.validationReason = code;
    } else if (const auto* rejected = outcome.as<Outcome::UnresolvedLanguage>()) {
        const QString code = rejected->reason.diagnosticCode();
        record.status = LongSessionSegmentStatus::unresolvedLanguage;
        record.error = code;
        record.validationStatus = QStringLiteral("rejected");
        record.validationReason = code;
        // transcribeWithWatchdog answers a first language rejection with another pass, so a
        // rejection its own loop hands back comes from attempt 2.
        record.attempt = 2;
    } else {
        // Whatever is neither text, empty nor a language rejection is stored as failed; an outcome
        // that is neither a loop nor a failure leaves an empty message.
        const auto* loop = outcome.as<Outcome::DecoderLoop>();
        const auto* failed = outcome.as<Outcome::Failed>();
        record.status = LongSessionSegmentStatus::failed;
        record.error = loop ? loop->message : (failed ? failed->message : QString());
        record.validationStatus = QStringLiteral("failed");
    }
    return revision;
}

// Carries one outcome to the screen. For a text outcome `revision` must hold a value, since it is
// dereferenced without a test.
void LongSessionLiveSegments::publishLiveSegmentOutcome(const LiveSegmentJob& job,
    const SegmentOutcome& outcome, const std::optional<LiveRevision>& revision, const QString& status,
    const std::optional<Stored>& flushed)
{
    // An outcome that arrives after its session was unbound or replaced must not touch the seam,
    // the empty count or the screen, which now belong to another session.
    if (!m_binding.transcriptStore() || m_binding.boundSessionGeneration() != job.generation)
        return;
    // The screen hears of a segment once: its text, then its counts.
    const LongSessionSessionModel::ChangeBatch screenChange(m_sessionModel);
    m_transcript.segmentLeftQueue();
    liveSubtitles().complete(job.index);
    m_engines.discardPendingPartialText();

    if (const auto* text = outcome.as<Outcome::Text>()) {
        m_consecutiveVoicedEmptySegments = 0;
        m_transcript.recognitionRetryEnded();
        // The seam keeps the revision's source text, not the cleaned-up text, because the next
        // segment's overlap is compared with that. A piece that does not continue the overlap, or
        // has no series, passes on no seam.
        advanceLiveRevisionSeam(*revision, text->continuesOverlapSeam, job.index, job.overlapSeriesID);
        if (!m_binding.continuation()) {
            m_transcript.piecePublished(revision->text);
        } else {
            const QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(revision->text);
            // A continuation piece of whitespace alone leaves the text as it is, yet the segment
            // still counts as completed below.
            if (!trimmed.isEmpty()) {
                const QString formatted
                    = LongSessionRawFormatter::formatParagraphs(m_binding.continuationPieceHeard(trimmed));
                m_transcript.textTaken(LongSessionTranscriptStore::appendingContinuation(
                    formatted, m_binding.continuation()->baselineRaw));
                // The owners of what was derived hear it as one change.
                const LongSessionSessionModel::ChangeBatch derivedChange(m_sessionModel);
                Q_EMIT continuationTextAdded();
            }
        }
        m_transcript.segmentCompleted();
        Q_EMIT transcriptAdvanced();
    } else if (const auto* empty = outcome.as<Outcome::Empty>()) {
        // Without a seam, previousPublishedSegment gives the next segment nothing to compare with,
        // so no words are removed from it on account of this one.
        clearLiveRevisionSeam();
        // transcribeWithWatchdog reads this count before its segment is published: the first
        // voiced empty raises it to 1, and a second in a row then earns a retry. An empty of
        // another kind starts again at 0.
        m_consecutiveVoicedEmptySegments
            = empty->reason.isVoicedEngineEmpty() ? m_consecutiveVoicedEmptySegments + 1 : 0;
        m_transcript.recognitionRetryEnded();
    } else {
        clearLiveRevisionSeam();
        m_consecutiveVoicedEmptySegments = 0;
        m_transcript.recognitionRetryEnded();
    }
    if (flushed)
        Q_EMIT segmentsWritten(flushed);
    m_transcript.previewHeard(liveSubtitles().text());
    m_metrics.completed(job.index, status, m_clock.wallNow());

    // The newest metric, which need not be this segment's.
    std::optional<double> latency;
    if (!m_metrics.segments().isEmpty()) {
        const LongSessionSegmentMetric& last = m_metrics.segments().last();
        // Audio ready at 10.00 s and text visible at 12.35 s gives 2350 ms, so 2.35. Without a
        // visible time there is no latency, and the log line below is skipped too.
        if (last.textVisibleAt)
            latency = double(last.audioReadyAt.msecsTo(*last.textVisibleAt)) / 1000.0;
    }
    const std::optional<double> p95 = m_metrics.percentile(0.95);
    m_transcript.segmentLatencyMeasured(latency, p95);

    // The first match wins: draining shows its own label whatever the percentile, and no
    // percentile clears the text. Up to 5 s the queue progress shows, or a blank message once
    // nothing waits; above that the backlog shows, with 7.8 s cut to 7.
    if (m_sessionModel.phase() == LongSessionPhase::draining)
        m_transcript.throughputReported(drainProgressLabel());
    else if (!p95)
        m_transcript.throughputCleared();
    else if (*p95 <= 5.0)
        m_transcript.throughputReported(m_sessionModel.queueDepth() < 1
                ? LongSessionMessage()
                : LongSessionMessage::of<&LongSessionL10n::drainQueueProgress>(
                    m_sessionModel.completedSegmentCount(), m_sessionModel.queueDepth()));
    else
        m_transcript.throughputReported(
            LongSessionMessage::of<&LongSessionL10n::backlog>(qint64(*p95), kSegmentLimitSeconds));

    if (latency) {
        TROVLOG_INFO(Trovlog::session(),
            "LongSession segment latency=%{public}ss status=%{public}s queue=%ld "
            "p95=%{public}s uiChars=%ld",
            QString::number(*latency, 'f', 2), status, qint64(m_sessionModel.queueDepth()),
            p95 ? QString::number(*p95, 'f', 2) : QStringLiteral("-"),
            visibleCharacterCount(m_sessionModel.rawText()));
    }
}

} // namespace velmora
