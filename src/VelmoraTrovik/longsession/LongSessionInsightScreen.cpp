// What the insight panel shows: the cards and summary on screen and the
// transcript ranges a card points at. A card is shown only while its quote
// still stands in the transcript, and a summary only while every statement
// cites shown cards.

#include "VelmoraTrovik/longsession/LongSessionInsightScreen.h"

#include "VelmoraTrovik/longsession/LongSessionInsightsSlice.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionTranscriptSlice.h"
#include "VelmoraTrovik/sessions/insights/LongSessionInsightPhase.h"

#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/sessions/insights/InsightCitationCleanup.h"
#include "VelmoraTrovik/sessions/insights/InsightRollingRevisions.h"
#include "VelmoraTrovik/sessions/store/InsightPublishability.h"
#include "VelmoraTrovik/sessions/store/InsightSummaryEvidence.h"

#include <algorithm>

namespace velmora {

namespace {

using Items = QList<LongSessionInsightItem>;

// A local extractive card whose point only repeats its quote says nothing
// of its own.
bool isBareQuote(const LongSessionInsightItem& item)
{
    // The quote is tested for presence before it is dereferenced. Only outer white space is
    // ignored: a point "Ship Friday\n" equals the quote "Ship Friday", while any other difference
    // keeps the card.
    return item.evidencePolicy == LongSessionInsightEvidencePolicy::localExtractiveV9 && item.sourceQuote
        && TextTrimming::trimmedWhitespacesAndNewlines(item.point)
        == TextTrimming::trimmedWhitespacesAndNewlines(*item.sourceQuote);
}

QString joinedQuotes(const QList<LongSessionInsightSourceAnchor>& anchors)
{
    QStringList quotes;
    quotes.reserve(anchors.size());
    for (const LongSessionInsightSourceAnchor& anchor : anchors)
        quotes.append(anchor.quote);
    return quotes.join(u'\n');
}

// The card as shown: citations the model copied from its prompt removed,
// unless the passages themselves hold them. The user's own cards stay.
LongSessionInsightItem cleanedForDisplay(LongSessionInsightItem item)
{
    if (item.evidencePolicy == LongSessionInsightEvidencePolicy::userAuthoredRecordV1)
        return item;
    // These quotes guard the point and the detail: bracketed text that was really in a quoted
    // passage must not be cut out as a citation.
    const QString source = joinedQuotes(item.effectiveAnchors());
    item.point = LongSessionInsightService::removingSourceCitations(item.point, source);
    item.detail = LongSessionInsightService::removingSourceCitations(item.detail, source);
    if (item.finalDetails) {
        // Each final detail is checked against its own anchors, not the card's. The loop writes to
        // the by-value copy, so the stored card keeps its text.
        for (LongSessionFinalNoteDetail& detail : *item.finalDetails)
            detail.text = LongSessionInsightService::removingSourceCitations(
                detail.text, joinedQuotes(detail.sourceAnchors));
    }
    return item;
}

} // namespace

QList<LongSessionInsightItem> LongSessionInsightScreen::withoutBareQuotes(QList<LongSessionInsightItem> items)
{
    items.removeIf(isBareQuote);
    return items;
}

QList<LongSessionInsightItem> LongSessionInsightScreen::evidenceBackedInsightGroup(
    const QList<LongSessionInsightItem>& items, const GraphemeIndex& currentRaw)
{
    Items kept;
    for (const LongSessionInsightItem& item : items) {
        // The card that comes back is kept, not the one passed in, because its position may have
        // moved. A card without a result is dropped, and the order of the others stays.
        if (std::optional<LongSessionInsightItem> backed
            = LongSessionInsightService::reanchoredInsightItem(item, currentRaw))
            kept.append(std::move(*backed));
    }
    return kept;
}

QList<LongSessionInsightItem> LongSessionInsightScreen::evidenceBackedInsightGroup(
    const QList<LongSessionInsightItem>& items, const QString& currentRaw)
{
    // Returns before a GraphemeIndex is built over the whole transcript for nothing.
    if (items.isEmpty())
        return {};
    return evidenceBackedInsightGroup(items, GraphemeIndex(currentRaw));
}

std::optional<QString> LongSessionInsightScreen::evidenceBoundSummaryDisplayText(
    const std::optional<QString>& summary, const QList<LongSessionInsightItem>& displayedItems)
{
    // With no cards shown there is nothing a statement could cite, so the summary is dropped
    // without being parsed.
    if (!summary || TextTrimming::isBlank(*summary) || displayedItems.isEmpty())
        return std::nullopt;
    QString text = LongSessionInsightService::evidenceBoundSummaryDisplayText(*summary, displayedItems);
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// Keeps references, not copies, so the model and both slices must outlive this object.
LongSessionInsightScreen::LongSessionInsightScreen(const LongSessionSessionModel& screen,
    const LongSessionInsightsSlice& insights, const LongSessionTranscriptSlice& transcript)
    : m_screen(screen), m_insights(insights), m_transcript(transcript)
{
}

const QList<LongSessionInsightItem>& LongSessionInsightScreen::insightFinalItems() const
{
    return m_insights.finalItems;
}

const QList<LongSessionInsightItem>& LongSessionInsightScreen::insightStreamingItems() const
{
    return m_insights.streamingItems;
}

int LongSessionInsightScreen::insightProgressCurrent() const
{
    return m_insights.progressCurrent;
}

int LongSessionInsightScreen::insightProgressTotal() const
{
    return m_insights.progressTotal;
}

std::optional<QString> LongSessionInsightScreen::insightStageStatusText() const
{
    // The message is turned into text at each call, so a changed interface language takes effect
    // at the next read.
    const std::optional<LongSessionMessage>& text = m_insights.stageStatusText;
    return text ? std::optional(text->text(m_screen.interfaceLanguage())) : std::nullopt;
}

bool LongSessionInsightScreen::insightShowsCurrentRunOnly() const
{
    return m_insights.showsCurrentRunOnly;
}

bool LongSessionInsightScreen::insightUsingPreviousResult() const
{
    return m_insights.usingPreviousResult;
}

const QSet<QString>& LongSessionInsightScreen::cloudInsightSessionDirectories() const
{
    return m_insights.cloudInsightSessionDirectories;
}

const LongSessionFolderInsightBatchProgress& LongSessionInsightScreen::folderInsightBatch() const
{
    return m_insights.folderInsightBatch;
}

bool LongSessionInsightScreen::insightFinalNotesGenerated() const
{
    return m_insights.finalNotesGenerated;
}

bool LongSessionInsightScreen::insightFinalNotesUseNaturalSummary() const
{
    return m_insights.finalNotesUseNaturalSummary;
}

int LongSessionInsightScreen::insightDisplayVersion() const
{
    // The sum moves when one of its three counters is raised: 4 + 10 + 3 gives 17, and one more
    // transcript assignment gives 18. The display caches below use it as their key, so a write
    // that raises no counter would leave old cards on show.
    return m_insights.displayVersion + static_cast<int>(m_transcript.rawRevision)
        + m_screen.phaseAssignmentCount();
}

bool LongSessionInsightScreen::showsFinalSource() const
{
    // The flag alone is enough: a finished analysis with no cards still selects the final list,
    // not the rolling one.
    return m_insights.finalNotesGenerated || !m_insights.finalItems.isEmpty();
}

bool LongSessionInsightScreen::canRunFinalInsights() const
{
    return !m_insights.generationInFlight && !m_screen.isLiveActive() && !TextTrimming::isBlank(m_transcript.rawText);
}

// Built only when there are items to check: at a long transcript the index
// is several bytes a character, made again at every change of the text.
const GraphemeIndex& LongSessionInsightScreen::transcriptCharacters() const
{
    // The index is rebuilt when the revision differs, not by comparing texts. A rebuild replaces
    // the object, so the returned reference must not be held across a transcript change.
    if (!m_sourceAnchorCharacters || m_sourceAnchorCharactersRevision != m_transcript.rawRevision) {
        m_sourceAnchorCharacters.emplace(m_transcript.rawText);
        m_sourceAnchorCharactersRevision = m_transcript.rawRevision;
    }
    return *m_sourceAnchorCharacters;
}

QList<LongSessionInsightItem> LongSessionInsightScreen::verifiedCards(std::optional<VerifiedCards>& cache,
    const Items& items, int listRevision, const Items* checked, bool dropBareQuotes) const
{
    // The items themselves are not compared, so whoever changes the list must raise its revision.
    // Both revisions count, since a new transcript can invalidate cards that did not change.
    if (cache && cache->listRevision == listRevision && cache->rawRevision == m_transcript.rawRevision)
        return cache->items;
    Items verified;
    // A list checked earlier is taken as it stands, without another pass over the evidence or the
    // bare quotes. An empty list leaves the cache empty and builds no index.
    if (checked)
        verified = *checked;
    else if (!items.isEmpty())
        verified = dropBareQuotes ? withoutBareQuotes(evidenceBackedInsightGroup(items, transcriptCharacters()))
                                  : evidenceBackedInsightGroup(items, transcriptCharacters());
    cache = VerifiedCards { listRevision, m_transcript.rawRevision, std::move(verified) };
    return cache->items;
}

QList<LongSessionInsightItem> LongSessionInsightScreen::verifiedRollingItems() const
{
    // A restore checked them against this very transcript: the first
    // display need not check again.
    const std::optional<LongSessionCheckedInsightCards>& checked = m_insights.checkedCards;
    // Both revisions have to match. If the cards were checked at transcript revision 5 and it is
    // now 6, a null pointer is passed and they are verified again.
    const bool fresh = checked && checked->rawRevision == m_transcript.rawRevision
        && checked->rollingRevision == m_insights.rollingRevision;
    return verifiedCards(m_verifiedRollingCache, m_insights.items, m_insights.rollingRevision,
        fresh ? &checked->rolling : nullptr, true);
}

QList<LongSessionInsightItem> LongSessionInsightScreen::verifiedFinalItems() const
{
    const std::optional<LongSessionCheckedInsightCards>& checked = m_insights.checkedCards;
    const bool fresh = checked && checked->rawRevision == m_transcript.rawRevision
        && checked->finalRevision == m_insights.finalRevision;
    return verifiedCards(m_verifiedFinalCache, m_insights.finalItems, m_insights.finalRevision,
        fresh ? &checked->final : nullptr, true);
}

QList<LongSessionInsightItem> LongSessionInsightScreen::verifiedStreamingItems() const
{
    const std::optional<LongSessionCheckedInsightCards>& checked = m_insights.checkedCards;
    const bool fresh = checked && checked->rawRevision == m_transcript.rawRevision
        && checked->streamingRevision == m_insights.streamingRevision;
    // The last argument is false: streamed cards that only repeat their quote stay, unlike in the
    // rolling and final lists.
    return verifiedCards(m_verifiedStreamingCache, m_insights.streamingItems, m_insights.streamingRevision,
        fresh ? &checked->streaming : nullptr, false);
}

QList<LongSessionInsightItem> LongSessionInsightScreen::displayedInsightItems() const
{
    // The key starts at -1, so version 0 is still computed the first time.
    const int version = insightDisplayVersion();
    if (m_displayedInsightCacheKey == version)
        return m_displayedInsightCacheValue;
    Items selected;
    // The order of these branches decides what wins. This one comes first, so a run that has
    // streamed nothing yet shows an empty panel and not older cards.
    if (m_insights.showsCurrentRunOnly) {
        selected = verifiedStreamingItems();
    } else if (m_insights.usingPreviousResult) {
        // Tested before staleness, so an earlier result is verified against the transcript even
        // when it is marked stale.
        selected = showsFinalSource() ? verifiedFinalItems() : verifiedRollingItems();
    } else if (m_insights.sourceStale) {
        // The transcript moved on since these were made: shown unverified.
        selected = withoutBareQuotes(showsFinalSource() ? m_insights.finalItems : m_insights.items);
    } else if (m_screen.isLiveActive()) {
        selected = verifiedRollingItems();
    } else {
        // Outside a live session, streamed cards win while a generation runs, provided some passed
        // the check. With none yet and final notes present, the final cards stay on show, even if
        // that list is empty. Otherwise the choice falls through leftover streamed cards, then
        // final cards, then rolling ones.
        const Items streaming = verifiedStreamingItems();
        if (m_insights.generationInFlight && !streaming.isEmpty())
            selected = streaming;
        else if (m_insights.finalNotesGenerated)
            selected = verifiedFinalItems();
        else if (!streaming.isEmpty())
            selected = streaming;
        else if (Items final = verifiedFinalItems(); !final.isEmpty())
            selected = std::move(final);
        else
            selected = verifiedRollingItems();
    }
    // Cleaning happens on copies after the choice, so the slice and the verified caches keep the
    // cards with their citations.
    Items shown;
    shown.reserve(selected.size());
    for (const LongSessionInsightItem& item : selected)
        shown.append(cleanedForDisplay(item));
    m_displayedInsightCacheKey = version;
    m_displayedInsightCacheValue = std::move(shown);
    return m_displayedInsightCacheValue;
}

std::optional<QString> LongSessionInsightScreen::insightSummaryDisplayText() const
{
    if (m_screen.isLiveActive() || m_insights.showsCurrentRunOnly)
        return std::nullopt;
    const int version = insightDisplayVersion();
    const bool natural = m_insights.finalNotesUseNaturalSummary;
    // The summary's revision and form are compared besides the version. A cached empty optional is
    // a hit too, so a summary that cannot be shown is not worked out again at each call.
    if (m_summaryDisplayCache && m_summaryDisplayCache->version == version
        && m_summaryDisplayCache->summaryRevision == m_insights.summaryRevision
        && m_summaryDisplayCache->natural == natural)
        return m_summaryDisplayCache->value;
    std::optional<QString> result;
    if (natural) {
        // Counts the stored cards of the same source that displayedInsightItems() picks for a
        // previous result, before any are dropped.
        const qsizetype sourceCount = showsFinalSource() ? m_insights.finalItems.size() : m_insights.items.size();
        // Prose cites no cards, so it cannot be trimmed statement by statement; it is hidden whole
        // once an earlier result lost a card. With 5 stored and 4 shown, no summary appears.
        // Outside a previous result the counts are not compared.
        const bool partial = m_insights.usingPreviousResult
            && (m_insights.sourceStale || displayedInsightItems().size() != sourceCount);
        if (!partial && !m_insights.summary.isEmpty()) {
            // Here the whole transcript is the source, as prose is not tied to single passages.
            QString cleaned
                = LongSessionInsightService::removingSourceCitations(m_insights.summary, m_transcript.rawText);
            if (!cleaned.isEmpty())
                result = std::move(cleaned);
        }
    } else {
        // The line-citing form is judged against the cards on show, so statements follow the cards
        // that were dropped.
        result = evidenceBoundSummaryDisplayText(m_insights.summary, displayedInsightItems());
    }
    m_summaryDisplayCache = SummaryDisplayCache { version, m_insights.summaryRevision, natural, result };
    return result;
}

LongSessionInsightScreen::InsightActivityPresentation
LongSessionInsightScreen::insightActivityPresentation() const
{
    // Failure is tested first and wins even if a generation is in flight.
    if (m_insights.phase == LongSessionInsightPhase::failed)
        return InsightActivityPresentation::failed;
    if (m_insights.generationInFlight)
        return InsightActivityPresentation::generating;
    return InsightActivityPresentation::idle;
}

bool LongSessionInsightScreen::anchorMatches(const LongSessionInsightSourceAnchor& anchor) const
{
    // Empty and reversed ranges are refused here, before their difference is used as a length.
    if (anchor.startChar < 0 || anchor.startChar >= anchor.endChar)
        return false;
    const GraphemeIndex& raw = transcriptCharacters();
    // The end is exclusive and counted in characters, not UTF-16 units: with 10 characters an end
    // of 10 passes and 11 fails.
    if (raw.count() < anchor.endChar)
        return false;
    // The view takes a start and a length: an anchor from 3 to 8 becomes { 3, 5 } and covers
    // characters 3 to 7.
    const QStringView slice = raw.view({ anchor.startChar, anchor.endChar - anchor.startChar });
    // Equal units are equal clusters; the cluster count settles a quote
    // that would end inside a cluster of the transcript.
    return slice == anchor.quote;
}

bool LongSessionInsightScreen::sourceAnchorMatchesCurrentRaw(
    const LongSessionInsightSourceAnchor& anchor) const
{
    // Stale insights point at no text, even where a quote would still match. The exception is a
    // panel showing only the current run.
    if (m_insights.sourceStale && !m_insights.showsCurrentRunOnly)
        return false;
    return anchorMatches(anchor);
}

QList<GraphemeIndex::Range> LongSessionInsightScreen::sourceRawRanges(
    const LongSessionInsightItem& item) const
{
    if (m_insights.sourceStale && !m_insights.showsCurrentRunOnly)
        return {};
    const QList<LongSessionInsightSourceAnchor> anchors = item.effectiveAnchors();
    QList<GraphemeIndex::Range> ranges;
    for (const LongSessionInsightSourceAnchor& anchor : anchors) {
        // One passage that no longer matches discards the ranges already gathered, so a card is
        // never marked in part.
        if (!anchorMatches(anchor))
            return {};
        const GraphemeIndex::Range range { anchor.startChar, anchor.endChar - anchor.startChar };
        // Two anchors on the same passage give one range; ranges that merely overlap are both
        // kept.
        if (!ranges.contains(range))
            ranges.append(range);
    }
    // Equal starts are ordered by their end, so 5 to 9 comes before 5 to 12 and the result does
    // not depend on the order of the anchors.
    std::sort(ranges.begin(), ranges.end(), [](const GraphemeIndex::Range& a, const GraphemeIndex::Range& b) {
        return a.start != b.start ? a.start < b.start : a.end() < b.end();
    });
    return ranges;
}

} // namespace velmora
