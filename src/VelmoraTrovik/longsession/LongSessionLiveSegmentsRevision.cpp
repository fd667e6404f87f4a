// The revision of live text at the seam between two overlapping segments:
// the words the engine heard twice are removed from the later segment, then
// the deterministic revision stages and the conservative clean-up run. The
// seam and the pre-contextual tail carry what the next segment needs.

#include "VelmoraTrovik/longsession/LongSessionLiveSegments.h"

#include "VelmoraTrovik/correction/LongSessionLiveOverlapReviser.h"
#include "VelmoraTrovik/correction/LongSessionTranscriptRevisionPipeline.h"
#include "VelmoraTrovik/longsession/LongSessionRevisionState.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"

namespace velmora {

std::optional<QString> LongSessionLiveSegments::previousPublishedSegment(
    int index, const std::optional<QUuid>& overlapSeriesID, std::optional<int> overlapMilliseconds) const
{
    const std::optional<LiveRevisionSeam>& seam = m_binding.revision().seam;
    if (!overlapMilliseconds || !seam)
        return std::nullopt;
    if (overlapSeriesID != seam->seriesID || seam->segmentIndex != index - 1)
        return std::nullopt;
    return seam->preContextualText;
}

LongSessionLiveSegments::LiveRevision LongSessionLiveSegments::reviseLiveTranscript(
    const QString& engineText, const std::optional<QString>& previousPublishedSegment)
{
    using Edit = LongSessionTranscriptRevisionEdit;
    if (!m_binding.revision().enabled)
        return { engineText, {}, engineText };
    const LongSessionTranscriptRevisionPipeline::GlossarySnapshot glossary = m_binding.revision().glossary;

    const LongSessionLiveOverlapReviser::Result overlap = LongSessionLiveOverlapReviser::revise(
        previousPublishedSegment.value_or(QString()), engineText, glossary.overlapSnapshot);
    QList<Edit> edits;
    if (overlap.edit) {
        Edit edit;
        edit.inputStage = Edit::InputStage::engineText;
        // When the first kept word took the removed repeat's capital, the
        // edit covers that letter too, so that it says all that changed.
        const qsizetype cut = overlap.edit->incomingUTF16Length;
        const qsizetype recased = overlap.revisedText.front() != engineText.at(cut) ? 1 : 0;
        edit.sourceUTF16Offset = overlap.edit->incomingUTF16Location;
        edit.sourceUTF16Length = cut + recased;
        edit.source = engineText.left(cut + recased);
        edit.replacement = overlap.revisedText.left(recased);
        edit.reason = Edit::Reason::audioOverlap;
        edits.append(std::move(edit));
    }

    const LongSessionTranscriptRevisionPipeline::Result baseline
        = LongSessionTranscriptRevisionPipeline::projectBaseline(overlap.revisedText,
            overlap.changed() ? Edit::InputStage::audioOverlapOutput : Edit::InputStage::engineText,
            glossary);
    edits.append(baseline.edits);
    return LongSessionTranscriptRevisionPipeline::applyingConservativeDisfluencyCleanup(
        { baseline.text, std::move(edits), overlap.revisedText }, glossary, true);
}

void LongSessionLiveSegments::advanceLiveRevisionSeam(const LiveRevision& revision, bool continuesOverlapSeam,
    int index, const std::optional<QUuid>& overlapSeriesID)
{
    const QString& piece = revision.sourceText;
    std::optional<LiveRevisionSeam> seam;
    if (continuesOverlapSeam && overlapSeriesID)
        seam = LiveRevisionSeam { *overlapSeriesID, index, piece };
    m_binding.livePiecePublished(piece, std::move(seam));
}

void LongSessionLiveSegments::clearLiveRevisionSeam()
{
    m_binding.seamClosed();
}

} // namespace velmora
