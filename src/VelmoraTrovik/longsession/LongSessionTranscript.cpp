// The transcript of the session: pieces appended while a session runs and
// whole transcripts installed from an edit or from disk, each telling the
// screen how its layout is to follow (the screen lays appends out at most
// every 2 seconds); the preview line, the segments, the edit state and the
// input's levels.

#include "VelmoraTrovik/longsession/LongSessionTranscript.h"

#include "VelmoraBase/text/TextMetrics.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/longsession/LongSessionRawPresentation.h"
#include "VelmoraTrovik/longsession/LongSessionTranscriptSlice.h"
#include "VelmoraTrovik/sessions/store/LongSessionSessionOrigin.h"

#include <algorithm>
#include <utility>

namespace velmora {

namespace {

using Property = LongSessionScreenProperty;
using LayoutAsk = LongSessionSessionModel::TranscriptLayoutAsk;
using ChangeBatch = LongSessionSessionModel::ChangeBatch;

} // namespace

// The slice is held by reference, so it must outlive this object; the key is not stored.
LongSessionTranscript::LongSessionTranscript(
    const LongSessionOwnerKey&, LongSessionTranscriptSlice& slice, Announcer changes)
    : m_slice(slice), m_changes(changes)
{
}

void LongSessionTranscript::assignRawText(QString text)
{
    // Equal text leaves the revision as it is and announces nothing, so putting the same
    // transcript in twice does not outdate what is keyed by the revision.
    if (text == m_slice.rawText)
        return;
    // The old text is kept aside because the announcement needs both: from "ab" to "ab cd" the
    // text only grew, from "ab" to "xb" it did not.
    const QString shown = std::exchange(m_slice.rawText, std::move(text));
    // What is worked out of the text (the preview line, the insight panel's
    // checks) is keyed by this count.
    ++m_slice.rawRevision;
    m_changes.rawTextAssigned(shown, m_slice.rawText);
}

void LongSessionTranscript::rawReplacedInFull()
{
    // Counts the whole of rawText, so the new text must already be assigned; "ab c" gives 3.
    // Appends do not come through here, as they add the piece's own count.
    m_changes.assign(m_slice.rawCharCount, TextMetrics::nonBlankScalarCount(m_slice.rawText), Property::rawText);
    m_changes.askTranscriptLayout(LayoutAsk::replaced);
}

void LongSessionTranscript::showInFull(const LongSessionRawPresentation& presentation)
{
    // Held to the end of the method, so that the text, its layout, the cleared lines and the
    // layout request fall within one batch.
    const ChangeBatch batch = m_changes.batch();
    m_slice.preservesRawLayout = presentation.preservesUserLayout;
    assignRawText(presentation.rawText);
    m_slice.formattedRawText = presentation.formattedRawText;
    m_slice.transcriptBlocks = presentation.transcriptBlocks;
    m_slice.appendedSinceInstall = false;
    m_changes.assign(m_slice.partialText, QString(), Property::partialText);
    m_changes.assign(m_slice.rawEditError, std::nullopt, Property::rawEditError);
    rawReplacedInFull();
}

void LongSessionTranscript::piecePublished(const QString& piece)
{
    const QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(piece);
    if (trimmed.isEmpty())
        return;
    const ChangeBatch batch = m_changes.batch();
    m_slice.transcriptBlocks.append(trimmed);
    // formattedRawText is not extended here; this flag tells that it lags behind rawText.
    m_slice.appendedSinceInstall = true;
    // Grown in a copy: assignRawText compares with m_slice.rawText, so a piece added to the field
    // in place would look unchanged, and neither the revision nor the announcement would follow.
    QString grown = m_slice.rawText;
    PublishedTranscriptAssembler::appendPublishedPiece(trimmed, grown);
    assignRawText(std::move(grown));
    // Only the piece is counted, which spares a scan of a long transcript. This holds as long as
    // the assembler adds nothing but white space around the piece: a count of 10 and the piece "ab
    // c" give 13.
    m_slice.rawCharCount += TextMetrics::nonBlankScalarCount(trimmed);
    m_changes.askTranscriptLayout(LayoutAsk::appended);
}

void LongSessionTranscript::transcriptRead(const LongSessionRawPresentation& presentation)
{
    showInFull(presentation);
}

void LongSessionTranscript::textTaken(const QString& text)
{
    // Shown as the user wrote it, and kept so by later appends.
    showInFull(LongSessionRawPresentation(text, true));
}

void LongSessionTranscript::storedSegmentsRead(const PublishedTranscriptAssembler::Document& document)
{
    if (document.text.isEmpty())
        return;
    // The screen may already be ahead of the store (a segment shown before
    // its record was written): a shorter document would take text away.
    if (TextMetrics::nonBlankScalarCount(document.text) < TextMetrics::nonBlankScalarCount(m_slice.rawText))
        return;
    // A stored count of 39 against 40 shown has been refused above; 40 against 40 with other
    // spacing goes on. The same text with a layout the screen does not show goes on too:
    // assignRawText then does nothing, and the layout is replaced.
    if (document.text == m_slice.rawText && m_changes.showsTranscriptLayout(document.formattedText))
        return;
    const ChangeBatch batch = m_changes.batch();
    // The stored text becomes a single block, whatever pieces were shown before. The preview line
    // and the edit error stay, unlike in showInFull.
    m_slice.transcriptBlocks = QStringList { document.text };
    assignRawText(document.text);
    m_slice.formattedRawText = document.formattedText;
    rawReplacedInFull();
}

void LongSessionTranscript::sessionForgotten()
{
    const ChangeBatch batch = m_changes.batch();
    m_changes.assign(m_slice.isManualNote, false, Property::manualNote);
    m_slice.preservesRawLayout = false;
    const LongSessionRawPresentation empty(QString(), false);
    // The revision counts on instead of going back to 0, so a result kept for the old text cannot
    // be taken for one of the next session.
    assignRawText(empty.rawText);
    m_slice.formattedRawText = empty.formattedRawText;
    m_slice.transcriptBlocks = empty.transcriptBlocks;
    m_slice.appendedSinceInstall = false;
    // Set directly, as rawReplacedInFull would ask for the layout of a replaced text, where the
    // screen is to be told below that the text was cleared.
    m_slice.rawCharCount = 0;
    m_changes.assign(m_slice.completedSegmentCount, 0, Property::completedSegmentCount);
    m_changes.assign(m_slice.queueDepth, 0, Property::queueDepth);
    m_changes.assign(m_slice.partialText, QString(), Property::partialText);
    m_changes.assign(m_slice.recognitionRetryStatus, std::nullopt, Property::recognitionRetryStatus);
    m_changes.assign(m_slice.rawEditError, std::nullopt, Property::rawEditError);
    m_changes.assign(m_slice.rawEditingAllowed, false, Property::rawEditingAllowed);
    m_changes.askTranscriptLayout(LayoutAsk::cleared);
}

void LongSessionTranscript::capturePaused()
{
    // The screen shows the whole transcript laid out.
    m_changes.askTranscriptLayout(LayoutAsk::settled);
    // Only the current level drops; the kept levels stay, so the waveform up to the pause is still
    // there. inputReset flattens both.
    m_slice.inputLevel = 0;
}

void LongSessionTranscript::previewHeard(const QString& text)
{
    const LongSessionSessionModel& model = m_changes.model();
    // Only a live session depends on isLiveActive; other origins keep their previews. A late
    // result after a live session's end is not just ignored: it writes an empty line.
    const bool keeps = model.sessionOrigin() != LongSessionSessionOrigin::live || model.isLiveActive();
    m_changes.assign(m_slice.partialText, keeps ? text : QString(), Property::partialText);
}

void LongSessionTranscript::previewEnded()
{
    m_changes.assign(m_slice.partialText, QString(), Property::partialText);
}

void LongSessionTranscript::segmentQueued()
{
    m_changes.assign(m_slice.queueDepth, m_slice.queueDepth + 1, Property::queueDepth);
}

void LongSessionTranscript::segmentLeftQueue()
{
    // Held at 0 in case the count was cleared before the segment left: a depth of -1 would make
    // the next queued segment show as 0.
    m_changes.assign(m_slice.queueDepth, std::max(0, m_slice.queueDepth - 1), Property::queueDepth);
}

void LongSessionTranscript::segmentCompleted()
{
    m_changes.assign(
        m_slice.completedSegmentCount, m_slice.completedSegmentCount + 1, Property::completedSegmentCount);
}

void LongSessionTranscript::segmentsWaiting(int count)
{
    m_changes.assign(m_slice.queueDepth, count, Property::queueDepth);
}

void LongSessionTranscript::segmentsDone(int count)
{
    m_changes.assign(m_slice.completedSegmentCount, count, Property::completedSegmentCount);
}

void LongSessionTranscript::segmentCountsCleared()
{
    m_changes.assign(m_slice.completedSegmentCount, 0, Property::completedSegmentCount);
    m_changes.assign(m_slice.queueDepth, 0, Property::queueDepth);
}

void LongSessionTranscript::throughputReported(LongSessionMessage status)
{
    m_changes.assign(m_slice.throughputStatus, std::move(status), Property::throughputStatus);
}

void LongSessionTranscript::throughputCleared()
{
    // throughputStatus is not an optional, so it is cleared with a message of an empty string; the
    // retry line goes back to nullopt instead.
    m_changes.assign(m_slice.throughputStatus, LongSessionMessage(QString()), Property::throughputStatus);
}

void LongSessionTranscript::recognitionRetrying(LongSessionMessage status)
{
    m_changes.assign(m_slice.recognitionRetryStatus, std::move(status), Property::recognitionRetryStatus);
}

void LongSessionTranscript::recognitionRetryEnded()
{
    m_changes.assign(m_slice.recognitionRetryStatus, std::nullopt, Property::recognitionRetryStatus);
}

void LongSessionTranscript::segmentLatencyMeasured(std::optional<double> latest, std::optional<double> p95)
{
    m_changes.assign(m_slice.lastSegmentLatencySeconds, latest, Property::lastSegmentLatencySeconds);
    m_changes.assign(m_slice.latencyP95Seconds, p95, Property::latencyP95Seconds);
}

void LongSessionTranscript::editingAllowed(bool allowed)
{
    m_changes.assign(m_slice.rawEditingAllowed, allowed, Property::rawEditingAllowed);
}

void LongSessionTranscript::editRefused(LongSessionMessage error)
{
    m_changes.assign(m_slice.rawEditError, std::move(error), Property::rawEditError);
}

void LongSessionTranscript::editErrorCleared()
{
    m_changes.assign(m_slice.rawEditError, std::nullopt, Property::rawEditError);
}

void LongSessionTranscript::titleShown(QString title)
{
    m_changes.assign(m_slice.sessionTitle, std::move(title), Property::sessionTitle);
}

void LongSessionTranscript::manualNoteBound(bool isManualNote)
{
    m_changes.assign(m_slice.isManualNote, isManualNote, Property::manualNote);
}

void LongSessionTranscript::inputLevelHeard(float level, QDateTime at, int capturedBuffers)
{
    // The level becomes the last one and is kept with the newest 120.
    m_slice.inputLevel = level;
    QList<float> levels = m_slice.inputLevels;
    levels.append(level);
    // With 120 kept, the append makes 121, and 121 - 120 = 1 level goes from the front, where the
    // oldest is.
    if (levels.size() > LongSessionTranscriptSlice::kInputLevelSampleCount)
        levels.remove(0, levels.size() - LongSessionTranscriptSlice::kInputLevelSampleCount);
    m_changes.assign(m_slice.inputLevels, std::move(levels), Property::inputLevels);
    m_slice.lastWaveformLevelsAt = std::move(at);
    m_slice.capturedBufferCount = capturedBuffers;
}

void LongSessionTranscript::inputReset()
{
    // lastWaveformLevelsAt keeps its value here. The list below is refilled at full length rather
    // than emptied, so it still holds 120 levels as new ones push old ones out.
    m_slice.inputLevel = 0;
    m_slice.capturedBufferCount = 0;
    // The waveform is flat again: every kept level is silence.
    m_changes.assign(m_slice.inputLevels, QList<float>(LongSessionTranscriptSlice::kInputLevelSampleCount, 0.0f),
        Property::inputLevels);
}

} // namespace velmora
