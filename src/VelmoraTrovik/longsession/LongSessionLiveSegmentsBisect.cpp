// Recovery of a segment the engine looped on: the audio is cut in two at a
// quiet point, each half is recognised on its own through the lane, and the
// two results are joined into one outcome for the whole segment. The halves
// are temporary and always removed again.

#include "VelmoraTrovik/longsession/LongSessionLiveSegments.h"

#include "VelmoraTrovik/longsession/LongSessionTranscript.h"

#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/longsession/LongSessionEngines.h"
#include "VelmoraTrovik/longsession/LongSessionLiveSubtitleState.h"
#include "VelmoraTrovik/longsession/LongSessionLiveTranscriptPolicy.h"
#include "VelmoraTrovik/longsession/LongSessionRevisionState.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionSegmentSpeechGate.h"
#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/PublishedTranscriptAssembler.h"

#include <QFileInfo>
#include <QPointer>

namespace velmora {

namespace {

using Outcome = LongSessionSegmentOutcome;

// The loudness of the whole segment decides whether nothing was heard.
Outcome emptyByLoudness(const QString& segmentPath)
{
    const LongSessionSegmentSpeechGate::AudioActivity activity
        = LongSessionSegmentSpeechGate::audioActivity(segmentPath);
    return Outcome::empty(LongSessionSegmentEmptyReason::engineEmpty(activity.hasSpeech(), activity.peakMeanAmplitude));
}

Outcome textOf(const Outcome::Text& half, bool continuesOverlapSeam)
{
    return Outcome::text(half.text, half.detectedLanguageIdentifier, continuesOverlapSeam);
}

} // namespace

LongSessionLiveSegments::SegmentOutcome LongSessionLiveSegments::joinBisectOutcomes(
    const SegmentOutcome& left, const SegmentOutcome& right, const SegmentOutcome& initialFailure,
    const QString& segmentPath)
{
    const auto* leftText = left.as<SegmentOutcome::Text>();
    const auto* rightText = right.as<SegmentOutcome::Text>();
    if (leftText && rightText) {
        QString joined;
        PublishedTranscriptAssembler::appendPublishedPiece(leftText->text, joined);
        PublishedTranscriptAssembler::appendPublishedPiece(rightText->text, joined);
        if (auto text = LongSessionLiveTranscriptPolicy::textToCommit(joined))
            return SegmentOutcome::text(std::move(*text),
                leftText->detectedLanguageIdentifier ? leftText->detectedLanguageIdentifier
                                                     : rightText->detectedLanguageIdentifier,
                true);
        return emptyByLoudness(segmentPath);
    }
    // Text from one half is never hidden by what the other half did; it
    // continues the seam only when the right half ended quietly or with text.
    if (leftText)
        return textOf(*leftText, right.as<SegmentOutcome::Empty>() != nullptr);
    if (rightText)
        return textOf(*rightText, true);
    if (left.as<SegmentOutcome::DecoderLoop>() || right.as<SegmentOutcome::DecoderLoop>())
        return SegmentOutcome::empty(SegmentEmptyReason::decoderLoopDiscarded());
    if (right.as<SegmentOutcome::Empty>()) {
        if (left.as<SegmentOutcome::Empty>())
            return emptyByLoudness(segmentPath);
        return initialFailure;
    }
    return right;
}

QCoro::Task<std::optional<LongSessionLiveSegments::SegmentOutcome>>
LongSessionLiveSegments::recoverDecoderLoopByBisecting(
    QString segmentPath, int segmentIndex, SegmentOutcome initialFailure, CancellationToken cancel)
{
    const QUuid expectedGeneration = m_binding.boundSessionGeneration();
    if (cancel.isCancelled())
        co_return SegmentOutcome::failed(QStringLiteral("识别已取消"));

    // The halves go beside the segment, in the private work folder.
    const QString folder = QFileInfo(segmentPath).absolutePath();
    GateFileManager* files = &m_files;
    auto split = [segmentPath, folder, files] {
        return LongSessionSegmentSpeechGate::bisectLiveSegmentAtLowEnergy(segmentPath, folder, *files);
    };
    QPointer self(this);
    const Result<std::optional<LongSessionSegmentSpeechGate::Halves>> halves
        = co_await runBlocking(std::move(split));
    if (!self)
        co_return SegmentOutcome::failed(QStringLiteral("识别已取消"));
    if (!halves) {
        TROVLOG_ERROR(Trovlog::session(),
            "LongSession: live bisect export failed segment=%ld error=%{public}s", segmentIndex,
            halves.error().message(AppLanguage::en));
        co_return std::nullopt;
    }
    if (!*halves)
        co_return std::nullopt;
    const QString leftPath = (*halves)->left;
    const QString rightPath = (*halves)->right;
    // The gate's file system outlives the coordinator, so the halves go
    // even when the coordinator went first.
    auto removeHalves = [files, leftPath, rightPath, folder] {
        (void)ExecuteSafetyGate::removePermanently(leftPath, *files, folder);
        (void)ExecuteSafetyGate::removePermanently(rightPath, *files, folder);
    };
    const auto stale = [&] { return m_binding.boundSessionGeneration() != expectedGeneration
        || cancel.isCancelled(); };
    if (stale()) {
        removeHalves();
        co_return SegmentOutcome::failed(QStringLiteral("识别已取消"));
    }

    liveSubtitles().retractUnsafeModelPreview(segmentIndex);
    m_engines.submitPartialText(liveSubtitles().text());
    m_transcript.recognitionRetrying(LongSessionMessage::of<&LongSessionL10n::voicedEmptyRetry>());
    TROVLOG_ERROR(Trovlog::session(), "LongSession: decoder-loop bisect retry segment=%ld", segmentIndex);

    const SegmentOutcome left = co_await runScheduledLiveSubsegment(leftPath, segmentPath, segmentIndex,
        expectedGeneration, std::nullopt, QStringLiteral("bisect-L"), cancel);
    if (!self || stale()) {
        removeHalves();
        co_return SegmentOutcome::failed(QStringLiteral("识别已取消"));
    }

    // The right half continues from what the left half said, when it said anything.
    QString tail = m_binding.revision().preContextualText;
    if (const auto* leftText = left.as<SegmentOutcome::Text>()) {
        tail = LongSessionLiveTranscriptPolicy::lastCharacters(m_binding.revision().preContextualText);
        PublishedTranscriptAssembler::appendPublishedPiece(leftText->text, tail);
    }
    const SegmentOutcome right = co_await runScheduledLiveSubsegment(
        rightPath, segmentPath, segmentIndex, expectedGeneration, tail, QStringLiteral("bisect-R"), cancel);
    if (!self || stale()) {
        removeHalves();
        co_return SegmentOutcome::failed(QStringLiteral("识别已取消"));
    }
    SegmentOutcome joined = joinBisectOutcomes(left, right, initialFailure, segmentPath);
    removeHalves();
    co_return joined;
}

} // namespace velmora
