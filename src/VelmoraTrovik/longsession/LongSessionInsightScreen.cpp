// What the insight panel shows: the stored insights restored with or
// without their evidence checked, the cards and summary on screen and the
// transcript ranges a card points at. A card is shown only while its quote
// still stands in the transcript, and a summary only while every statement
// cites shown cards.

#include "VelmoraTrovik/longsession/LongSessionInsightScreen.h"

#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModelState.h"
#include "VelmoraTrovik/sessions/insights/LongSessionInsightPhase.h"

#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/sessions/insights/InsightCitationCleanup.h"
#include "VelmoraTrovik/sessions/insights/InsightRollingRevisions.h"
#include "VelmoraTrovik/sessions/store/InsightPublishability.h"
#include "VelmoraTrovik/sessions/store/InsightSummaryEvidence.h"
#include "VelmoraTrovik/sessions/store/LongSessionRawFormatter.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightState.h"

#include <algorithm>

namespace velmora {

namespace {

using Items = QList<LongSessionInsightItem>;

// A local extractive card whose point only repeats its quote says nothing
// of its own.
bool isBareQuote(const LongSessionInsightItem& item)
{
    return item.evidencePolicy == LongSessionInsightEvidencePolicy::localExtractiveV9 && item.sourceQuote
        && TextTrimming::trimmedWhitespacesAndNewlines(item.point)
        == TextTrimming::trimmedWhitespacesAndNewlines(*item.sourceQuote);
}

// `item` with its positions, counted on `from`, carried over to `to`: the
// same transcript in the other layout, its pieces run together as the live
// screen shows them or in the paragraphs the record keeps. The two differ
// only in line breaks, so a position goes to the one after as many
// characters that are not white space, whatever the transcript repeats; the
// quotes stay as they are. None when a position cannot be carried.
std::optional<LongSessionInsightItem> inOtherLayout(
    const LongSessionInsightItem& item, QStringView from, QStringView to)
{
    const auto range = [](qint64 start, qint64 end) { return GraphemeIndex::Range { start, end - start }; };
    QList<GraphemeIndex::Range> ranges { range(item.startChar, item.endChar) };
    if (item.sourceAnchors) {
        for (const LongSessionInsightSourceAnchor& anchor : *item.sourceAnchors)
            ranges.append(range(anchor.startChar, anchor.endChar));
    }
    if (item.finalDetails) {
        for (const LongSessionFinalNoteDetail& detail : *item.finalDetails) {
            for (const LongSessionInsightSourceAnchor& anchor : detail.sourceAnchors)
                ranges.append(range(anchor.startChar, anchor.endChar));
        }
    }
    const std::optional<QList<GraphemeIndex::Range>> mapped
        = LongSessionRawFormatter::mapEngineRanges(ranges, from, to);
    if (!mapped || mapped->size() != ranges.size())
        return std::nullopt;
    qsizetype next = 0;
    const auto carry = [&](qint64& start, qint64& end) {
        const GraphemeIndex::Range& moved = (*mapped)[next++];
        start = moved.start;
        end = moved.end();
    };
    LongSessionInsightItem carried = item;
    carry(carried.startChar, carried.endChar);
    if (carried.sourceAnchors) {
        for (LongSessionInsightSourceAnchor& anchor : *carried.sourceAnchors)
            carry(anchor.startChar, anchor.endChar);
    }
    if (carried.finalDetails) {
        for (LongSessionFinalNoteDetail& detail : *carried.finalDetails) {
            for (LongSessionInsightSourceAnchor& anchor : detail.sourceAnchors)
                carry(anchor.startChar, anchor.endChar);
        }
    }
    return carried;
}

// The stored cards that can be shown against `raw`, the transcript shown
// now. Cards made while a meeting ran cite its transcript run together as it
// was on screen, the analysis of a finished one the paragraphs the record
// keeps; a card that does not stand in `raw` as stored has its positions
// carried over from the other layout first. The card then stands or falls by
// the usual rules.
Items storedCardsShownAgainst(const Items& items, const QString& raw)
{
    if (items.isEmpty())
        return {};
    const GraphemeIndex shown(raw);
    const QString joined = LongSessionRawFormatter::joinLines(raw);
    const QString other = joined != raw ? joined : LongSessionRawFormatter::formatParagraphs(raw);
    Items kept;
    for (const LongSessionInsightItem& item : items) {
        std::optional<LongSessionInsightItem> carried;
        if (other != raw && !LongSessionInsightService::isPublishableInsightItem(item, shown))
            carried = inOtherLayout(item, other, raw);
        if (std::optional<LongSessionInsightItem> backed
            = LongSessionInsightService::reanchoredInsightItem(carried.value_or(item), shown))
            kept.append(std::move(*backed));
    }
    return kept;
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
    const QString source = joinedQuotes(item.effectiveAnchors());
    item.point = LongSessionInsightService::removingSourceCitations(item.point, source);
    item.detail = LongSessionInsightService::removingSourceCitations(item.detail, source);
    if (item.finalDetails) {
        for (LongSessionFinalNoteDetail& detail : *item.finalDetails)
            detail.text = LongSessionInsightService::removingSourceCitations(
                detail.text, joinedQuotes(detail.sourceAnchors));
    }
    return item;
}

LongSessionInsightPhase restoredPhase(const QString& stored)
{
    if (stored == u"completed")
        return LongSessionInsightPhase::completed;
    // A run under way when the state was saved did not finish.
    if (stored == u"failed" || stored == u"running" || stored == u"paused")
        return LongSessionInsightPhase::failed;
    return LongSessionInsightPhase::idle;
}

Items sortedBySeq(Items items)
{
    std::stable_sort(items.begin(), items.end(),
        [](const LongSessionInsightItem& a, const LongSessionInsightItem& b) { return a.seq < b.seq; });
    return items;
}

bool storedFinalNotes(const LongSessionInsightState& state)
{
    return state.finalNotesGenerated.value_or(state.finalItems.has_value());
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
        if (std::optional<LongSessionInsightItem> backed
            = LongSessionInsightService::reanchoredInsightItem(item, currentRaw))
            kept.append(std::move(*backed));
    }
    return kept;
}

QList<LongSessionInsightItem> LongSessionInsightScreen::evidenceBackedInsightGroup(
    const QList<LongSessionInsightItem>& items, const QString& currentRaw)
{
    if (items.isEmpty())
        return {};
    return evidenceBackedInsightGroup(items, GraphemeIndex(currentRaw));
}

std::optional<QString> LongSessionInsightScreen::evidenceBoundSummaryDisplayText(
    const std::optional<QString>& summary, const QList<LongSessionInsightItem>& displayedItems)
{
    if (!summary || TextTrimming::isBlank(*summary) || displayedItems.isEmpty())
        return std::nullopt;
    QString text = LongSessionInsightService::evidenceBoundSummaryDisplayText(*summary, displayedItems);
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

void LongSessionInsightScreen::markChanged(Property property)
{
    m_screen.markChanged(property);
}

void LongSessionInsightScreen::assignInsightList(
    Items& field, Items items, std::optional<Items>& verified, Property property)
{
    if (field == items)
        return;
    field = std::move(items);
    verified.reset();
    ++m_insightDisplayVersion;
    markChanged(property);
}

void LongSessionInsightScreen::setInsightFinalItems(Items items)
{
    assignInsightList(
        m_insightFinalItems, std::move(items), m_verifiedFinalCache, Property::insightFinalItems);
}

void LongSessionInsightScreen::setInsightStreamingItems(Items items)
{
    assignInsightList(
        m_insightStreamingItems, std::move(items), m_verifiedStreamingCache, Property::insightStreamingItems);
}

std::optional<QString> LongSessionInsightScreen::insightStageStatusText() const
{
    return m_screen.rendered(m_screen.m_state->messages.insightStageStatusText);
}

void LongSessionInsightScreen::setInsightStageStatusText(std::optional<LongSessionMessage> text)
{
    assign(m_screen.m_state->messages.insightStageStatusText, std::move(text), Property::insightStageStatusText);
}

void LongSessionInsightScreen::rollingItemsAssigned()
{
    m_verifiedRollingCache.reset();
    ++m_insightDisplayVersion;
}

void LongSessionInsightScreen::summaryAssigned()
{
    m_summaryDisplayCache.reset();
}

void LongSessionInsightScreen::dropRawTextCaches()
{
    ++m_insightDisplayVersion;
    m_verifiedRollingCache.reset();
    m_verifiedFinalCache.reset();
    m_verifiedStreamingCache.reset();
    m_sourceAnchorCharacters.reset();
    m_summaryDisplayCache.reset();
}

// Built only when there are items to check: at a long transcript the index
// is several bytes a character, made again at every change of the text.
const GraphemeIndex& LongSessionInsightScreen::sourceAnchorCharacters() const
{
    if (!m_sourceAnchorCharacters)
        m_sourceAnchorCharacters.emplace(m_screen.rawText());
    return *m_sourceAnchorCharacters;
}

QList<LongSessionInsightItem> LongSessionInsightScreen::verifiedRollingItems() const
{
    if (!m_verifiedRollingCache)
        m_verifiedRollingCache = m_screen.insightItems().isEmpty()
            ? QList<LongSessionInsightItem> {}
            : withoutBareQuotes(evidenceBackedInsightGroup(m_screen.insightItems(), sourceAnchorCharacters()));
    return *m_verifiedRollingCache;
}

QList<LongSessionInsightItem> LongSessionInsightScreen::verifiedFinalItems() const
{
    if (!m_verifiedFinalCache)
        m_verifiedFinalCache
            = m_insightFinalItems.isEmpty()
            ? QList<LongSessionInsightItem> {}
            : withoutBareQuotes(evidenceBackedInsightGroup(m_insightFinalItems, sourceAnchorCharacters()));
    return *m_verifiedFinalCache;
}

QList<LongSessionInsightItem> LongSessionInsightScreen::verifiedStreamingItems() const
{
    if (!m_verifiedStreamingCache)
        m_verifiedStreamingCache
            = m_insightStreamingItems.isEmpty()
            ? QList<LongSessionInsightItem> {}
            : evidenceBackedInsightGroup(m_insightStreamingItems, sourceAnchorCharacters());
    return *m_verifiedStreamingCache;
}

QList<LongSessionInsightItem> LongSessionInsightScreen::displayedInsightItems() const
{
    if (m_displayedInsightCacheKey == m_insightDisplayVersion)
        return m_displayedInsightCacheValue;
    Items selected;
    if (m_insightShowsCurrentRunOnly) {
        selected = verifiedStreamingItems();
    } else if (m_insightUsingPreviousResult) {
        selected = showsFinalSource() ? verifiedFinalItems() : verifiedRollingItems();
    } else if (m_screen.insightSourceStale()) {
        // The transcript moved on since these were made: shown unverified.
        selected = withoutBareQuotes(showsFinalSource() ? m_insightFinalItems : m_screen.insightItems());
    } else if (m_screen.isLiveActive()) {
        selected = verifiedRollingItems();
    } else {
        const Items streaming = verifiedStreamingItems();
        if (m_screen.insightGenerationInFlight() && !streaming.isEmpty())
            selected = streaming;
        else if (m_insightFinalNotesGenerated)
            selected = verifiedFinalItems();
        else if (!streaming.isEmpty())
            selected = streaming;
        else if (Items final = verifiedFinalItems(); !final.isEmpty())
            selected = std::move(final);
        else
            selected = verifiedRollingItems();
    }
    Items shown;
    shown.reserve(selected.size());
    for (const LongSessionInsightItem& item : selected)
        shown.append(cleanedForDisplay(item));
    m_displayedInsightCacheKey = m_insightDisplayVersion;
    m_displayedInsightCacheValue = std::move(shown);
    return m_displayedInsightCacheValue;
}

std::optional<QString> LongSessionInsightScreen::insightSummaryDisplayText() const
{
    if (m_screen.isLiveActive() || m_insightShowsCurrentRunOnly)
        return std::nullopt;
    if (m_summaryDisplayCache && m_summaryDisplayCache->version == m_insightDisplayVersion
        && m_summaryDisplayCache->natural == m_insightFinalNotesUseNaturalSummary)
        return m_summaryDisplayCache->value;
    std::optional<QString> result;
    if (m_insightFinalNotesUseNaturalSummary) {
        const qsizetype sourceCount
            = showsFinalSource() ? m_insightFinalItems.size() : m_screen.insightItems().size();
        const bool partial = m_insightUsingPreviousResult
            && (m_screen.insightSourceStale() || displayedInsightItems().size() != sourceCount);
        if (!partial && !m_screen.insightSummary().isEmpty()) {
            QString cleaned = LongSessionInsightService::removingSourceCitations(
                m_screen.insightSummary(), m_screen.rawText());
            if (!cleaned.isEmpty())
                result = std::move(cleaned);
        }
    } else {
        result = evidenceBoundSummaryDisplayText(m_screen.insightSummary(), displayedInsightItems());
    }
    m_summaryDisplayCache
        = SummaryDisplayCache { m_insightDisplayVersion, m_insightFinalNotesUseNaturalSummary, result };
    return result;
}

LongSessionInsightScreen::InsightActivityPresentation
LongSessionInsightScreen::insightActivityPresentation() const
{
    if (m_screen.insightPhase() == LongSessionInsightPhase::failed)
        return InsightActivityPresentation::failed;
    if (m_screen.insightGenerationInFlight())
        return InsightActivityPresentation::generating;
    return InsightActivityPresentation::idle;
}

bool LongSessionInsightScreen::anchorMatches(const LongSessionInsightSourceAnchor& anchor) const
{
    if (anchor.startChar < 0 || anchor.startChar >= anchor.endChar)
        return false;
    const GraphemeIndex& raw = sourceAnchorCharacters();
    if (raw.count() < anchor.endChar)
        return false;
    const QStringView slice = raw.view({ anchor.startChar, anchor.endChar - anchor.startChar });
    // Equal units are equal clusters; the cluster count settles a quote
    // that would end inside a cluster of the transcript.
    return slice == anchor.quote;
}

bool LongSessionInsightScreen::sourceAnchorMatchesCurrentRaw(
    const LongSessionInsightSourceAnchor& anchor) const
{
    if (m_screen.insightSourceStale() && !m_insightShowsCurrentRunOnly)
        return false;
    return anchorMatches(anchor);
}

QList<GraphemeIndex::Range> LongSessionInsightScreen::sourceRawRanges(
    const LongSessionInsightItem& item) const
{
    if (m_screen.insightSourceStale() && !m_insightShowsCurrentRunOnly)
        return {};
    const QList<LongSessionInsightSourceAnchor> anchors = item.effectiveAnchors();
    QList<GraphemeIndex::Range> ranges;
    for (const LongSessionInsightSourceAnchor& anchor : anchors) {
        if (!anchorMatches(anchor))
            return {};
        const GraphemeIndex::Range range { anchor.startChar, anchor.endChar - anchor.startChar };
        if (!ranges.contains(range))
            ranges.append(range);
    }
    std::sort(ranges.begin(), ranges.end(), [](const GraphemeIndex::Range& a, const GraphemeIndex::Range& b) {
        return a.start != b.start ? a.start < b.start : a.end() < b.end();
    });
    return ranges;
}

void LongSessionInsightScreen::restoreOverview(const LongSessionInsightState& state)
{
    LongSessionOverviewState overview = state.effectiveOverview();
    // An overview still generating when the state was saved never finished.
    if (overview.status == LongSessionOverviewState::Status::generating)
        overview.status = LongSessionOverviewState::Status::failed;
    m_screen.setInsightOverview(std::move(overview));
}

void LongSessionInsightScreen::restorePromptPurpose(const LongSessionInsightState& state)
{
    if (m_screen.isManualNote()) {
        m_screen.setInsightPromptPurpose(LongSessionPromptPurpose::personal);
        m_screen.setInsightPromptPurposeSelectedByUser(true);
        return;
    }
    const bool selected = state.promptPurposeSelectedByUser.value_or(false);
    m_screen.setInsightPromptPurpose(selected ? state.promptPurpose : std::nullopt);
    m_screen.setInsightPromptPurposeSelectedByUser(selected && state.promptPurpose.has_value());
}

void LongSessionInsightScreen::restoreInsights(const std::optional<LongSessionInsightState>& state)
{
    LongSessionSessionModel::ChangeBatch batch(m_screen);
    m_screen.setInsightSourceStale(false);
    if (!state) {
        resetInsights();
        if (m_screen.isManualNote()) {
            m_screen.setInsightPromptPurpose(LongSessionPromptPurpose::personal);
            m_screen.setInsightPromptPurposeSelectedByUser(true);
        }
        return;
    }
    restoreOverview(*state);
    m_screen.setInsightItems(sortedBySeq(state->items));
    restorePromptPurpose(*state);
    m_screen.setInsightSummary(state->summary.value_or(QString()));
    setInsightFinalItems(state->finalItems.value_or(Items()));
    setInsightStreamingItems({});
    setInsightShowsCurrentRunOnly(false);
    setInsightUsingPreviousResult(false);
    setInsightProgressCurrent(0);
    setInsightProgressTotal(0);
    setInsightStageStatusText(std::nullopt);
    setInsightFinalNotesGenerated(storedFinalNotes(*state));
    setInsightFinalNotesUseNaturalSummary(state->finalNotesGenerated.value_or(false));
    m_screen.setInsightError(state->error ? std::optional(LongSessionMessage(*state->error)) : std::nullopt);
    m_screen.setCloudRollingProgress(state->rollingProgress);
    m_screen.setInsightFallbackNotice(std::nullopt);
    m_screen.setInsightGenerationInFlight(false);
    m_screen.setInsightPhase(restoredPhase(state->phase));
}

void LongSessionInsightScreen::restoreInsightsFailClosed(
    const std::optional<LongSessionInsightState>& state, const QString& currentRaw, bool sourceStale)
{
    LongSessionSessionModel::ChangeBatch batch(m_screen);
    if (sourceStale && state) {
        // Made from an older transcript: shown as stored, checked later.
        restoreInsights(state);
        m_screen.setInsightSourceStale(true);
        return;
    }
    m_screen.setInsightSourceStale(false);
    if (!state) {
        restoreInsights(std::nullopt);
        return;
    }
    const Items rolling = storedCardsShownAgainst(state->items, currentRaw);
    const Items storedFinal = state->finalItems.value_or(Items());
    Items final = storedCardsShownAgainst(storedFinal, currentRaw);
    const bool finalNotes = storedFinalNotes(*state);
    const bool dropped = finalNotes && !storedFinal.isEmpty()
        ? final.size() < storedFinal.size()
        : rolling.size() < state->items.size() || final.size() < storedFinal.size();
    for (qsizetype i = 0; i < final.size(); ++i)
        final[i].seq = i + 1;

    restoreOverview(*state);
    // The overview was built over cards that are gone.
    if (dropped)
        m_screen.setInsightOverview(
            LongSessionOverviewState { LongSessionOverviewState::Status::failed, 0, 0, std::nullopt });
    m_screen.setInsightItems(sortedBySeq(rolling));
    restorePromptPurpose(*state);
    setInsightFinalItems(final);
    setInsightStreamingItems({});
    setInsightShowsCurrentRunOnly(false);
    setInsightUsingPreviousResult(false);
    setInsightProgressCurrent(0);
    setInsightProgressTotal(0);
    setInsightStageStatusText(std::nullopt);
    setInsightFinalNotesGenerated(finalNotes);
    const bool natural = state->finalNotesGenerated.value_or(false);
    setInsightFinalNotesUseNaturalSummary(natural);
    std::optional<QString> summary;
    if (dropped)
        summary = std::nullopt;
    else if (natural)
        summary = state->summary ? std::optional(TextTrimming::trimmedWhitespacesAndNewlines(*state->summary))
                                 : std::nullopt;
    else if (evidenceBoundSummaryDisplayText(state->summary, final))
        summary = state->summary;
    m_screen.setInsightSummary(summary.value_or(QString()));
    m_screen.setInsightError(state->error ? std::optional(LongSessionMessage(*state->error)) : std::nullopt);
    m_screen.setCloudRollingProgress(state->rollingProgress);
    m_screen.setInsightFallbackNotice(std::nullopt);
    m_screen.setInsightGenerationInFlight(false);
    m_screen.setInsightPhase(restoredPhase(state->phase));
    // Checked just now against this very transcript: the first display need
    // not check again.
    if (m_screen.rawText() == currentRaw) {
        m_verifiedRollingCache = withoutBareQuotes(m_screen.insightItems());
        m_verifiedFinalCache = withoutBareQuotes(m_insightFinalItems);
        m_verifiedStreamingCache = Items();
    }
}

void LongSessionInsightScreen::resetInsights()
{
    LongSessionSessionModel::ChangeBatch batch(m_screen);
    m_screen.setInsightSourceStale(false);
    m_screen.setInsightPromptPurpose(std::nullopt);
    m_screen.setInsightPromptPurposeSelectedByUser(false);
    m_screen.setInsightItems({});
    setInsightFinalItems({});
    setInsightStreamingItems({});
    m_screen.setInsightSummary(QString());
    m_screen.setInsightOverview(std::nullopt);
    setInsightShowsCurrentRunOnly(false);
    setInsightUsingPreviousResult(false);
    setInsightProgressCurrent(0);
    setInsightProgressTotal(0);
    setInsightStageStatusText(std::nullopt);
    setInsightFinalNotesGenerated(false);
    setInsightFinalNotesUseNaturalSummary(false);
    m_screen.setInsightPhase(LongSessionInsightPhase::idle);
    m_screen.setCloudRollingProgress(std::nullopt);
    m_screen.setInsightError(std::nullopt);
    m_screen.setInsightFallbackNotice(std::nullopt);
    m_screen.setInsightGenerationInFlight(false);
    ++m_insightDisplayVersion;
    m_verifiedRollingCache.reset();
    m_verifiedFinalCache.reset();
    m_verifiedStreamingCache.reset();
    m_summaryDisplayCache.reset();
}

} // namespace velmora
