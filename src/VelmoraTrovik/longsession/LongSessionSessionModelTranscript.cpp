// What the model works out of the transcript for the screen: its shown
// layout, how the screen's layout is to follow a change (the screen lays
// appends out at most every 2 seconds) and the preview line as shown
// (LongSessionPreviewLine). The transcript itself is its owner's
// (LongSessionTranscript).

#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"

#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionPreviewLine.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModelState.h"
#include "VelmoraTrovik/longsession/StructureUIPhase.h"
#include "VelmoraTrovik/sessions/store/LongSessionRawFormatter.h"

namespace velmora {

namespace {

bool isLiveEnded(LongSessionPhase phase)
{
    return phase == LongSessionPhase::completed || phase == LongSessionPhase::incomplete
        || phase == LongSessionPhase::failed || phase == LongSessionPhase::cancelled;
}

} // namespace

QString LongSessionSessionModel::novelPartialForDisplay(const QString& rawText, const QString& partialText)
{
    return LongSessionPreviewLine::novelPartialForDisplay(rawText, partialText);
}

QString LongSessionSessionModel::rawDisplayForm() const
{
    const LongSessionTranscriptSlice& transcript = m_state->slices.transcript;
    return transcript.preservesRawLayout ? transcript.rawText
                                         : LongSessionRawFormatter::formatParagraphs(transcript.rawText);
}

void LongSessionSessionModel::askTranscriptLayout(TranscriptLayoutAsk ask)
{
    const bool shownChanged = m_listener && m_listener->transcriptLayoutAsked(ask);
    // A whole transcript put in is announced with its layout, also an
    // unchanged one.
    if (shownChanged || ask == TranscriptLayoutAsk::replaced || ask == TranscriptLayoutAsk::cleared)
        markChanged(Property::formattedRawText);
}

QString LongSessionSessionModel::displayPartialText() const
{
    const LongSessionTranscriptSlice& transcript = m_state->slices.transcript;
    return m_previewLine->shown(
        transcript.rawRevision, transcript.rawText, transcript.partialText, sessionOrigin());
}

bool LongSessionSessionModel::primaryCopyIsStructured(const QString& structuredText, StructureUIPhase phase)
{
    return !TextTrimming::isBlank(structuredText)
        && (phase == StructureUIPhase::completed || phase == StructureUIPhase::partial);
}

const LongSessionSessionModel::Environment& LongSessionSessionModel::environment() const
{
    return m_state->environment;
}

bool LongSessionSessionModel::showsTranscriptLayout(const QString& laidOut) const
{
    if (m_listener)
        return m_listener->showsTranscriptLayout(laidOut);
    const LongSessionTranscriptSlice& transcript = m_state->slices.transcript;
    return laidOut == (transcript.appendedSinceInstall ? rawDisplayForm() : transcript.formattedRawText);
}

void LongSessionSessionModel::layOutEndedTranscript()
{
    // A session that ended shows its whole transcript laid out.
    if (isLiveEnded(phase()))
        askTranscriptLayout(TranscriptLayoutAsk::settled);
}

} // namespace velmora
