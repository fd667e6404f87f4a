// The transcript as the screen shows it: pieces appended while a session
// runs, whole transcripts installed from an edit or from disk, the layout
// redone at most every 2 seconds, the preview line without what the
// transcript already ends with, and the copy actions.

#include "VelmoraTrovik/longsession/LongSessionViewModel.h"

#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/TextFolding.h"
#include "VelmoraBase/text/TextMetrics.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraBase/text/UnicodeProperties.h"
#include "VelmoraTrovik/longsession/LongSessionInsightScreen.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionRawPresentation.h"
#include "VelmoraTrovik/longsession/LongSessionViewModelState.h"
#include "VelmoraTrovik/longsession/StructureUIPhase.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionRawFormatter.h"
#include "VelmoraTrovik/sessions/store/LongSessionSessionOrigin.h"

#include <algorithm>

namespace velmora {

namespace {

constexpr Clock::Duration kFormatInterval = std::chrono::seconds(2);
// The containment test looks at this many normalized characters of the
// transcript's end at least, and at the partial's length plus the margin.
constexpr qsizetype kContainmentWindow = 160;
constexpr qsizetype kContainmentMargin = 32;
// A shorter overlap between the transcript's end and the partial's start
// is taken for chance.
constexpr qsizetype kChanceOverlap = 3;

// The comparable core of one character: lower-cased when it is a letter,
// mark, number or CJK unified ideograph, else nothing.
QString normalizedCharacter(QStringView cluster)
{
    if (cluster.isEmpty())
        return {};
    const char32_t first = UnicodeProperties::firstScalar(cluster);
    const bool kept = UnicodeProperties::isLetter(first) || UnicodeProperties::isMark(first)
        || UnicodeProperties::isNumber(first) || (first >= 0x4E00 && first <= 0x9FFF);
    if (!kept)
        return {};
    return TextFolding::folded(cluster, FoldOption::lowercase);
}

// The normalized characters of `text`, one entry per kept character.
QStringList normalizeForPartialOverlap(QStringView text)
{
    QStringList normalized;
    for (const TextRange& cluster : Graphemes::clusters(text)) {
        QString core = normalizedCharacter(text.mid(cluster.location, cluster.length));
        if (!core.isEmpty())
            normalized.append(std::move(core));
    }
    return normalized;
}

// The last `count` normalized characters of `text` (fewer when it has no
// more), read from a tail of the text that is doubled until it holds them,
// so a long transcript is not walked whole.
QStringList normalizedTail(QStringView text, qsizetype count)
{
    qsizetype span = count * 4 + 64;
    while (true) {
        const bool whole = span >= text.size();
        QStringView tail = whole ? text : text.last(span);
        // The cut may fall inside a character: its first cluster is left out.
        if (!whole) {
            const QList<TextRange> clusters
                = Graphemes::clusters(tail.first(std::min<qsizetype>(tail.size(), 64)));
            if (!clusters.isEmpty())
                tail = tail.mid(clusters.first().length);
        }
        QStringList normalized = normalizeForPartialOverlap(tail);
        if (whole || normalized.size() >= count) {
            if (normalized.size() > count)
                normalized.remove(0, normalized.size() - count);
            return normalized;
        }
        span *= 2;
    }
}

bool containsRun(const QStringList& haystack, const QStringList& needle)
{
    if (needle.size() > haystack.size())
        return false;
    return std::search(haystack.cbegin(), haystack.cend(), needle.cbegin(), needle.cend()) != haystack.cend();
}

bool isLiveEnded(LongSessionPhase phase)
{
    return phase == LongSessionPhase::completed || phase == LongSessionPhase::incomplete
        || phase == LongSessionPhase::failed || phase == LongSessionPhase::cancelled;
}

} // namespace

QString LongSessionViewModel::novelPartialForDisplay(const QString& rawText, const QString& partialText)
{
    const QString partial = TextTrimming::trimmedWhitespacesAndNewlines(partialText);
    if (partial.isEmpty())
        return {};
    const QString raw = TextTrimming::trimmedWhitespacesAndNewlines(rawText);
    if (raw.isEmpty())
        return partial;
    const QStringList normalizedPartial = normalizeForPartialOverlap(partial);
    if (normalizedPartial.isEmpty())
        return {};
    const qsizetype window = std::max(normalizedPartial.size() + kContainmentMargin, kContainmentWindow);
    // Only the transcript's end matters: the window is at least as long as
    // any overlap the search below can find.
    const QStringList tail = normalizedTail(raw, window);
    if (containsRun(tail, normalizedPartial))
        return {};
    qsizetype overlap = 0;
    for (qsizetype k = std::min(tail.size(), normalizedPartial.size()); k > 0; --k) {
        if (std::equal(tail.cend() - k, tail.cend(), normalizedPartial.cbegin())) {
            overlap = k;
            break;
        }
    }
    if (overlap <= kChanceOverlap)
        return partial;
    if (overlap >= normalizedPartial.size())
        return {};
    qsizetype cut = partial.size();
    qsizetype reached = 0;
    for (const TextRange& cluster : Graphemes::clusters(partial)) {
        if (!normalizedCharacter(QStringView(partial).mid(cluster.location, cluster.length)).isEmpty())
            ++reached;
        if (reached >= overlap) {
            cut = cluster.location + cluster.length;
            break;
        }
    }
    QString rest = TextTrimming::trimmedWhitespacesAndNewlines(QStringView(partial).mid(cut));
    while (!rest.isEmpty() && UnicodeProperties::isPunctuation(UnicodeProperties::firstScalar(rest))) {
        const QList<TextRange> clusters = Graphemes::clusters(rest);
        rest = TextTrimming::trimmedWhitespacesAndNewlines(QStringView(rest).mid(clusters.first().length));
    }
    return rest;
}

QString LongSessionViewModel::rawDisplayForm() const
{
    return m_preservesRawLayout ? m_rawText : LongSessionRawFormatter::formatParagraphs(m_rawText);
}

void LongSessionViewModel::refreshFormattedRawThrottled()
{
    const Clock::TimePoint now = m_state->environment.clock.monotonicNow();
    if (!m_state->lastFormattedRawAt || now - *m_state->lastFormattedRawAt >= kFormatInterval) {
        m_formattedRawText = rawDisplayForm();
        m_state->lastFormattedRawAt = now;
        m_formattedRawDirty = false;
        markChanged(Property::formattedRawText);
        return;
    }
    m_formattedRawDirty = true;
}

void LongSessionViewModel::flushFormattedRaw()
{
    if (!m_formattedRawDirty)
        return;
    m_formattedRawText = rawDisplayForm();
    m_state->lastFormattedRawAt = m_state->environment.clock.monotonicNow();
    m_formattedRawDirty = false;
    markChanged(Property::formattedRawText);
}

void LongSessionViewModel::noteRawReplacedInFull()
{
    assign(m_rawCharCount, TextMetrics::nonBlankScalarCount(m_rawText), Property::rawText);
    m_state->lastFormattedRawAt = m_state->environment.clock.monotonicNow();
    m_formattedRawDirty = false;
}

void LongSessionViewModel::appendRawBlock(const QString& piece)
{
    const QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(piece);
    if (trimmed.isEmpty())
        return;
    ChangeBatch batch(*this);
    m_transcriptBlocks.append(trimmed);
    QString grown = m_rawText;
    PublishedTranscriptAssembler::appendPublishedPiece(trimmed, grown);
    assignRawText(std::move(grown));
    m_rawCharCount += TextMetrics::nonBlankScalarCount(trimmed);
    refreshFormattedRawThrottled();
}

void LongSessionViewModel::loadFormattedRaw(const LongSessionRawPresentation& presentation)
{
    ChangeBatch batch(*this);
    m_preservesRawLayout = presentation.preservesUserLayout;
    showTranscript(presentation);
    assign(m_partialText, QString(), Property::partialText);
    setRawEditError(std::nullopt);
    noteRawReplacedInFull();
}

void LongSessionViewModel::acceptEditedRaw(const QString& text)
{
    // Shown as the user wrote it, and kept so by later appends.
    loadFormattedRaw(LongSessionRawPresentation(text, true));
}

void LongSessionViewModel::syncPublishedTranscript(const PublishedTranscriptAssembler::Document& document)
{
    if (document.text.isEmpty())
        return;
    // The screen may already be ahead of the store (a segment shown before
    // its record was written): a shorter document would take text away.
    if (TextMetrics::nonBlankScalarCount(document.text) < TextMetrics::nonBlankScalarCount(m_rawText))
        return;
    if (document.text == m_rawText && document.formattedText == m_formattedRawText)
        return;
    ChangeBatch batch(*this);
    m_transcriptBlocks = QStringList { document.text };
    assignRawText(document.text);
    m_formattedRawText = document.formattedText;
    markChanged(Property::formattedRawText);
    noteRawReplacedInFull();
}

void LongSessionViewModel::resetTranscript()
{
    ChangeBatch batch(*this);
    setManualNote(false);
    setContinuationBaseSeconds(std::nullopt);
    m_preservesRawLayout = false;
    showTranscript(LongSessionRawPresentation(QString(), false));
    m_rawCharCount = 0;
    setCompletedSegmentCount(0);
    setQueueDepth(0);
    assign(m_partialText, QString(), Property::partialText);
    setRecognitionRetryStatus(std::nullopt);
    setRawEditError(std::nullopt);
    setRawEditingAllowed(false);
    m_formattedRawDirty = false;
    m_state->lastFormattedRawAt.reset();
    m_insights->resetInsights();
    resetStructure();
    setFileProgressNotice(std::nullopt);
}

void LongSessionViewModel::markContinuationSourceStale()
{
    ChangeBatch batch(*this);
    const bool hasInsights = !m_state->insightItems.isEmpty() || !m_insights->insightFinalItems().isEmpty()
        || !m_insightSummary.isEmpty() || m_state->insightOverview.has_value();
    if (hasInsights)
        setInsightSourceStale(true);
    if (!m_structuredText.isEmpty())
        setStructureStatusLabel(LongSessionMessage::of<&LongSessionL10n::structureMissesContinuation>());
}

void LongSessionViewModel::updatePartialText(const QString& text)
{
    const bool keeps = m_sessionOrigin != SessionOrigin::live || isLiveActive();
    assign(m_partialText, keeps ? text : QString(), Property::partialText);
}

QString LongSessionViewModel::displayPartialText() const
{
    // The origin is part of the key too: the same preview shows otherwise
    // for a live and for a file session.
    if (m_partialDisplayCacheRaw == m_rawRevision && m_partialDisplayCachePartial == m_partialText
        && m_partialDisplayCacheOrigin == m_sessionOrigin)
        return m_partialDisplayCacheValue;
    const QString candidate = m_sessionOrigin == SessionOrigin::live
        ? m_partialText
        : novelPartialForDisplay(m_rawText, m_partialText);
    m_partialDisplayCacheValue
        = candidate.isEmpty() ? QString() : LongSessionRawFormatter::formatParagraphs(candidate);
    m_partialDisplayCacheRaw = m_rawRevision;
    m_partialDisplayCachePartial = m_partialText;
    m_partialDisplayCacheOrigin = m_sessionOrigin;
    return m_partialDisplayCacheValue;
}

bool LongSessionViewModel::primaryCopyIsStructured(const QString& structuredText, StructureUIPhase phase)
{
    return !TextTrimming::isBlank(structuredText)
        && (phase == StructureUIPhase::completed || phase == StructureUIPhase::partial);
}

void LongSessionViewModel::copyPlainText(const QString& text) const
{
    // What the clipboard answers is not shown: the copy has no error line.
    if (!text.isEmpty() && m_state->environment.copyPlainText)
        m_state->environment.copyPlainText(text);
}

void LongSessionViewModel::copyTranscriptToPasteboard()
{
    flushFormattedRaw();
    copyPlainText(transcriptCopyPayload(m_formattedRawText, displayPartialText()));
}

void LongSessionViewModel::copyStructuredToPasteboard()
{
    copyPlainText(TextTrimming::trimmedWhitespacesAndNewlines(m_structuredText));
}

void LongSessionViewModel::copyPrimaryToPasteboard()
{
    if (primaryCopyIsStructured(m_structuredText, m_structurePhase))
        copyStructuredToPasteboard();
    else
        copyTranscriptToPasteboard();
}

void LongSessionViewModel::assignRawText(QString text)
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

void LongSessionViewModel::layOutEndedTranscript()
{
    // A session that ended shows its whole transcript laid out.
    if (isLiveEnded(m_phase))
        flushFormattedRaw();
}

} // namespace velmora
