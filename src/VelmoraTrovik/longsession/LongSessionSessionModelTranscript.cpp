// The transcript of the session: pieces appended while a session runs and
// whole transcripts installed from an edit or from disk, each telling the
// screen how its layout is to follow (the screen lays appends out at most
// every 2 seconds). The preview line is LongSessionPreviewLine's.

#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"

#include "VelmoraBase/text/TextMetrics.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/longsession/LongSessionInsightScreen.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionPreviewLine.h"
#include "VelmoraTrovik/longsession/LongSessionRawPresentation.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModelState.h"
#include "VelmoraTrovik/longsession/StructureUIPhase.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionRawFormatter.h"
#include "VelmoraTrovik/sessions/store/LongSessionSessionOrigin.h"

#include <algorithm>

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
    return m_preservesRawLayout ? m_rawText : LongSessionRawFormatter::formatParagraphs(m_rawText);
}

void LongSessionSessionModel::askTranscriptLayout(TranscriptLayoutAsk ask)
{
    const bool shownChanged = m_listener && m_listener->transcriptLayoutAsked(ask);
    // A whole transcript put in is announced with its layout, also an
    // unchanged one.
    if (shownChanged || ask == TranscriptLayoutAsk::replaced || ask == TranscriptLayoutAsk::cleared)
        markChanged(Property::formattedRawText);
}

void LongSessionSessionModel::noteRawReplacedInFull()
{
    assign(m_rawCharCount, TextMetrics::nonBlankScalarCount(m_rawText), Property::rawText);
    askTranscriptLayout(TranscriptLayoutAsk::replaced);
}

void LongSessionSessionModel::appendRawBlock(const QString& piece)
{
    const QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(piece);
    if (trimmed.isEmpty())
        return;
    ChangeBatch batch(*this);
    m_transcriptBlocks.append(trimmed);
    m_appendedSinceInstall = true;
    QString grown = m_rawText;
    PublishedTranscriptAssembler::appendPublishedPiece(trimmed, grown);
    assignRawText(std::move(grown));
    m_rawCharCount += TextMetrics::nonBlankScalarCount(trimmed);
    askTranscriptLayout(TranscriptLayoutAsk::appended);
}

void LongSessionSessionModel::loadFormattedRaw(const LongSessionRawPresentation& presentation)
{
    ChangeBatch batch(*this);
    m_preservesRawLayout = presentation.preservesUserLayout;
    showTranscript(presentation);
    assign(m_partialText, QString(), Property::partialText);
    setRawEditError(std::nullopt);
    noteRawReplacedInFull();
}

void LongSessionSessionModel::acceptEditedRaw(const QString& text)
{
    // Shown as the user wrote it, and kept so by later appends.
    loadFormattedRaw(LongSessionRawPresentation(text, true));
}

void LongSessionSessionModel::syncPublishedTranscript(const PublishedTranscriptAssembler::Document& document)
{
    if (document.text.isEmpty())
        return;
    // The screen may already be ahead of the store (a segment shown before
    // its record was written): a shorter document would take text away.
    if (TextMetrics::nonBlankScalarCount(document.text) < TextMetrics::nonBlankScalarCount(m_rawText))
        return;
    if (document.text == m_rawText && showsTranscriptLayout(document.formattedText))
        return;
    ChangeBatch batch(*this);
    m_transcriptBlocks = QStringList { document.text };
    assignRawText(document.text);
    m_formattedRawText = document.formattedText;
    noteRawReplacedInFull();
}

void LongSessionSessionModel::resetTranscript()
{
    ChangeBatch batch(*this);
    setManualNote(false);
    m_preservesRawLayout = false;
    showTranscript(LongSessionRawPresentation(QString(), false));
    m_rawCharCount = 0;
    setCompletedSegmentCount(0);
    setQueueDepth(0);
    assign(m_partialText, QString(), Property::partialText);
    setRecognitionRetryStatus(std::nullopt);
    setRawEditError(std::nullopt);
    setRawEditingAllowed(false);
    askTranscriptLayout(TranscriptLayoutAsk::cleared);
}

void LongSessionSessionModel::updatePartialText(const QString& text)
{
    const bool keeps = m_sessionOrigin != SessionOrigin::live || isLiveActive();
    assign(m_partialText, keeps ? text : QString(), Property::partialText);
}

QString LongSessionSessionModel::displayPartialText() const
{
    return m_previewLine->shown(m_rawRevision, m_rawText, m_partialText, m_sessionOrigin);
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
    return laidOut == (m_appendedSinceInstall ? rawDisplayForm() : m_formattedRawText);
}

void LongSessionSessionModel::assignRawText(QString text)
{
    if (text == m_rawText)
        return;
    const QString shown = std::exchange(m_rawText, std::move(text));
    if (!m_transcriptChange.replaced && m_rawText.size() >= shown.size()
        && QStringView(m_rawText).first(shown.size()) == shown) {
        m_transcriptChange.appendedText += QStringView(m_rawText).mid(shown.size());
    } else {
        m_transcriptChange.replaced = true;
        m_transcriptChange.appendedText.clear();
    }
    ++m_rawRevision;
    m_insights->dropRawTextCaches();
    markChanged(Property::rawText);
}

void LongSessionSessionModel::layOutEndedTranscript()
{
    // A session that ended shows its whole transcript laid out.
    if (isLiveEnded(m_phase))
        askTranscriptLayout(TranscriptLayoutAsk::settled);
}

} // namespace velmora
