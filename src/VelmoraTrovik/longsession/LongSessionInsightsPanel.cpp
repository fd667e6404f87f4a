// What the insights write of their slice, and what the insight panel shows
// of them: the stored insights restored with or without their evidence
// checked, the presentation of a final run and the earlier result after a
// failure, the rolling cards as generation changes them. A card is shown
// only while its quote still stands in the transcript, and a summary only
// while every statement cites shown cards.

#include "VelmoraTrovik/longsession/LongSessionInsights.h"

#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/longsession/LongSessionInsightScreen.h"
#include "VelmoraTrovik/longsession/LongSessionInsightsSlice.h"
#include "VelmoraTrovik/longsession/LongSessionViewEnvironment.h"
#include "VelmoraTrovik/sessions/insights/InsightRollingRevisions.h"
#include "VelmoraTrovik/sessions/insights/LongSessionInsightPhase.h"
#include "VelmoraTrovik/sessions/store/InsightPublishability.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightState.h"
#include "VelmoraTrovik/sessions/store/LongSessionRawFormatter.h"
#include "VelmoraTrovik/settings/LongSessionSettings.h"

#include <QDir>

#include <algorithm>

namespace velmora {

namespace {

using Items = QList<LongSessionInsightItem>;
using Property = LongSessionScreenProperty;

// `item` with its positions, counted on `from`, carried over to `to`: the
// same transcript in the other layout, its pieces run together as the live
// screen shows them or in the paragraphs the record keeps. The two differ
// only in line breaks, so a position goes to the one after as many
// characters that are not white space, whatever the transcript repeats; the
// quotes stay as they are. None when a position cannot be carried.
std::optional<LongSessionInsightItem> inOtherLayout(
    const LongSessionInsightItem& item, QStringView from, QStringView to)
{
    // Cards hold a start and an end, a Range holds a start and a length: 10 to 25 becomes start
    // 10, length 15.
    const auto range = [](qint64 start, qint64 end) { return GraphemeIndex::Range { start, end - start }; };
    // The order of gathering is fixed: the card's own range, then its anchors, then the anchors of
    // its final details. The carrying back below walks the same order, so a change to one needs
    // the same change in the other.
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
    // Results are matched to anchors by index alone. With one range missing, the later ones would
    // slide onto the wrong anchors, so the whole card is given up.
    if (!mapped || mapped->size() != ranges.size())
        return std::nullopt;
    // Counts through the mapped ranges as they are used up. For a card with two anchors, index 0
    // is the card itself, 1 and 2 are its anchors, and details go on from 3.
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
    // `raw` may be in either layout. If joining changes it, the joined text is the other layout;
    // if not, `raw` is already joined and the paragraphs are the other. A text that looks the same
    // both ways leaves `other` equal to `raw`, and no card is carried.
    const QString joined = LongSessionRawFormatter::joinLines(raw);
    const QString other = joined != raw ? joined : LongSessionRawFormatter::formatParagraphs(raw);
    Items kept;
    for (const LongSessionInsightItem& item : items) {
        std::optional<LongSessionInsightItem> carried;
        // A card that already stands in `raw` must not be mapped, because its positions are not
        // counted on `other` and would be moved off their quote.
        if (other != raw && !LongSessionInsightService::isPublishableInsightItem(item, shown))
            carried = inOtherLayout(item, other, raw);
        // When carrying failed or was not needed, the stored positions are tried. A card refused
        // here is left out, so callers compare sizes to learn whether something was lost. The
        // order of the kept cards is the stored one.
        if (std::optional<LongSessionInsightItem> backed
            = LongSessionInsightService::reanchoredInsightItem(carried.value_or(item), shown))
            kept.append(std::move(*backed));
    }
    return kept;
}

// Turns the stored word into a phase that makes sense with no run going on, so running and paused
// are not given back. An unknown or empty word becomes idle.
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
    // Stable, so cards that share a number keep their stored order: 2, 1, 2 becomes 1, 2, 2 with
    // the two 2s not swapped.
    std::stable_sort(items.begin(), items.end(),
        [](const LongSessionInsightItem& a, const LongSessionInsightItem& b) { return a.seq < b.seq; });
    return items;
}

bool storedFinalNotes(const LongSessionInsightState& state)
{
    // The stored flag wins when it is there, even a false beside a list of final cards. Without
    // the flag, having a list at all counts as having final notes, and an empty list is enough.
    return state.finalNotesGenerated.value_or(state.finalItems.has_value());
}

} // namespace

// The key is not read. Asking for it in the signature means that only code able to obtain a
// LongSessionOwnerKey can construct this class.
LongSessionInsights::LongSessionInsights(
    const LongSessionOwnerKey&, LongSessionInsightsSlice& slice, Announcer changes)
    : m_slice(slice), m_changes(changes)
{
}

// ---- The writes of the slice ----

void LongSessionInsights::setInsightPhase(LongSessionInsightPhase phase)
{
    // The announcer is given only the field, so displayVersion stays where it is. Setters that go
    // through assignShown or assignCards raise it as well.
    m_changes.assign(m_slice.phase, phase, Property::insightPhase);
}

namespace {

// `field` takes `value`; the panel redraws on the change.
void assignShown(
    const LongSessionSessionModel::Announcer& changes, LongSessionInsightsSlice& slice, bool& field, bool value,
    LongSessionScreenProperty property)
{
    // Setting a flag to the value it has leaves the version alone and announces nothing.
    if (field == value)
        return;
    field = value;
    // Raised before the announcement, so a listener that reads the slice at once finds the new
    // value and the new version together.
    ++slice.displayVersion;
    changes.changed(property);
}

// `field` takes `items`; the panel checks them again and redraws.
void assignCards(const LongSessionSessionModel::Announcer& changes, LongSessionInsightsSlice& slice,
    QList<LongSessionInsightItem>& field, QList<LongSessionInsightItem> items, int& revision,
    LongSessionScreenProperty property)
{
    // The lists are compared card by card. Equal lists leave the revision alone, so a check of the
    // cards recorded for that revision still holds.
    if (field == items)
        return;
    field = std::move(items);
    // This is the counter of the one list being set. LongSessionCheckedInsightCards keeps these
    // counters to tell which lists it was made from, so a list changed without raising its counter
    // would pass as already checked.
    ++revision;
    ++slice.displayVersion;
    changes.changed(property);
}

} // namespace

void LongSessionInsights::setInsightGenerationInFlight(bool inFlight)
{
    assignShown(m_changes, m_slice, m_slice.generationInFlight, inFlight, Property::insightGenerationInFlight);
}

void LongSessionInsights::setInsightSourceStale(bool stale)
{
    assignShown(m_changes, m_slice, m_slice.sourceStale, stale, Property::insightSourceStale);
}

void LongSessionInsights::setInsightShowsCurrentRunOnly(bool only)
{
    assignShown(m_changes, m_slice, m_slice.showsCurrentRunOnly, only, Property::insightShowsCurrentRunOnly);
}

void LongSessionInsights::setInsightUsingPreviousResult(bool previous)
{
    assignShown(m_changes, m_slice, m_slice.usingPreviousResult, previous, Property::insightUsingPreviousResult);
}

void LongSessionInsights::setInsightFinalNotesGenerated(bool generated)
{
    assignShown(m_changes, m_slice, m_slice.finalNotesGenerated, generated, Property::insightFinalNotesGenerated);
}

void LongSessionInsights::setInsightOverview(std::optional<LongSessionOverviewState> overview)
{
    m_changes.assign(m_slice.overview, std::move(overview), Property::insightOverview);
}

void LongSessionInsights::setInsightPromptPurpose(std::optional<LongSessionPromptPurpose> purpose)
{
    m_changes.assign(m_slice.promptPurpose, purpose, Property::insightPromptPurpose);
}

void LongSessionInsights::setInsightPromptPurposeSelectedByUser(bool selected)
{
    m_changes.assign(m_slice.promptPurposeSelectedByUser, selected, Property::insightPromptPurposeSelectedByUser);
}

void LongSessionInsights::setLiveInsightsEnabled(bool enabled)
{
    m_changes.assign(m_slice.liveInsightsEnabled, enabled, Property::liveInsightsEnabled);
    // The switch is also written to the settings, even when the slice already had the value, so
    // the choice is kept beyond this session model.
    LongSessionSettings(model().environment().defaults).setLiveInsightsEnabled(enabled);
}

void LongSessionInsights::setInsightError(std::optional<LongSessionMessage> error)
{
    m_changes.assign(m_slice.error, std::move(error), Property::insightError);
}

void LongSessionInsights::setInsightFallbackNotice(std::optional<LongSessionMessage> notice)
{
    m_changes.assign(m_slice.fallbackNotice, std::move(notice), Property::insightFallbackNotice);
}

void LongSessionInsights::setInsightItems(Items items)
{
    assignCards(m_changes, m_slice, m_slice.items, std::move(items), m_slice.rollingRevision, Property::insightItems);
}

void LongSessionInsights::setInsightSummary(QString summary)
{
    if (m_slice.summary == summary)
        return;
    m_slice.summary = std::move(summary);
    // The summary has a revision of its own. Unlike a change of cards, it does not raise
    // displayVersion.
    ++m_slice.summaryRevision;
    m_changes.changed(Property::insightSummary);
}

void LongSessionInsights::setCloudRollingProgress(std::optional<LongSessionCloudRollingProgress> progress)
{
    m_changes.assign(m_slice.cloudRollingProgress, std::move(progress), Property::cloudRollingProgress);
}

void LongSessionInsights::setInsightFinalItems(Items items)
{
    assignCards(
        m_changes, m_slice, m_slice.finalItems, std::move(items), m_slice.finalRevision, Property::insightFinalItems);
}

void LongSessionInsights::setInsightStreamingItems(Items items)
{
    assignCards(m_changes, m_slice, m_slice.streamingItems, std::move(items), m_slice.streamingRevision,
        Property::insightStreamingItems);
}

void LongSessionInsights::setInsightProgressCurrent(int current)
{
    m_changes.assign(m_slice.progressCurrent, current, Property::insightProgressCurrent);
}

void LongSessionInsights::setInsightProgressTotal(int total)
{
    m_changes.assign(m_slice.progressTotal, total, Property::insightProgressTotal);
}

void LongSessionInsights::setInsightStageStatusText(std::optional<LongSessionMessage> text)
{
    m_changes.assign(m_slice.stageStatusText, std::move(text), Property::insightStageStatusText);
}

void LongSessionInsights::setFolderInsightBatch(LongSessionFolderInsightBatchProgress progress)
{
    m_changes.assign(m_slice.folderInsightBatch, std::move(progress), Property::folderInsightBatch);
}

void LongSessionInsights::setInsightFinalNotesUseNaturalSummary(bool natural)
{
    m_changes.assign(
        m_slice.finalNotesUseNaturalSummary, natural, Property::insightFinalNotesUseNaturalSummary);
}

void LongSessionInsights::insertCloudInsightSessionDirectory(const QString& directory)
{
    // A copy is changed and then assigned whole, so the announcer gets the old set and the new one
    // side by side.
    QSet<QString> directories = m_slice.cloudInsightSessionDirectories;
    // Cleaning brings different spellings together: "/a/b/" and "/a//b" both become "/a/b".
    // Removal cleans the same way, otherwise an entry could stay behind.
    directories.insert(QDir::cleanPath(directory));
    m_changes.assign(
        m_slice.cloudInsightSessionDirectories, std::move(directories), Property::cloudInsightSessionDirectories);
}

void LongSessionInsights::removeCloudInsightSessionDirectory(const QString& directory)
{
    QSet<QString> directories = m_slice.cloudInsightSessionDirectories;
    // Removing a directory that is not in the set leaves the copy equal to the old set.
    directories.remove(QDir::cleanPath(directory));
    m_changes.assign(
        m_slice.cloudInsightSessionDirectories, std::move(directories), Property::cloudInsightSessionDirectories);
}

// Raises the version without announcing it. The methods here call it inside a batch, next to
// setters that do the announcing.
void LongSessionInsights::bumpInsightDisplayVersion()
{
    ++m_slice.displayVersion;
}

// ---- What the panel shows ----

void LongSessionInsights::appendInsightItems(const Items& items)
{
    if (items.isEmpty())
        return;
    // The batch must be a named local. A temporary would be destroyed at the end of this
    // statement, and the changes below would fall outside it.
    const LongSessionSessionModel::ChangeBatch batch = m_changes.batch();
    Items grown = m_slice.items;
    // Neither numbering nor a search for repeats happens here, so the cards must come in with both
    // settled.
    grown.append(items);
    setInsightItems(std::move(grown));
    bumpInsightDisplayVersion();
}

void LongSessionInsights::replaceInsightItems(Items items)
{
    const LongSessionSessionModel::ChangeBatch batch = m_changes.batch();
    setInsightItems(std::move(items));
    // Also raised when the new list equals the old one and the setter did nothing, so a
    // replacement counts as a new display either way.
    bumpInsightDisplayVersion();
}

// Clears what an earlier run left on display. The stored rolling and final lists are not touched,
// which lets restorePreviousInsightPresentationAfterFailure go back to them.
void LongSessionInsights::beginFinalInsightPresentation(bool keepRollingPreviewUntilStreamingArrives)
{
    const LongSessionSessionModel::ChangeBatch batch = m_changes.batch();
    setInsightStreamingItems({});
    setInsightStageStatusText(std::nullopt);
    setInsightProgressCurrent(0);
    setInsightProgressTotal(0);
    // When the rolling preview is kept, this stays false until
    // updateProgressiveMeetingPresentation brings the first streaming cards and sets it to true.
    setInsightShowsCurrentRunOnly(!keepRollingPreviewUntilStreamingArrives);
    setInsightUsingPreviousResult(false);
    bumpInsightDisplayVersion();
}

void LongSessionInsights::updateProgressiveMeetingPresentation(
    const Items& items, const std::optional<QString>& stageText)
{
    const LongSessionSessionModel::ChangeBatch batch = m_changes.batch();
    setInsightStageStatusText(stageText);
    // With no cards yet only the stage text changes. Going on would switch the panel to the
    // current run while that run has nothing to show.
    if (items.isEmpty())
        return;
    setInsightShowsCurrentRunOnly(true);
    setInsightStreamingItems(items);
}

// Empties the streaming list only. Whether the panel is limited to the current run is left as it
// was.
void LongSessionInsights::clearStreamingPreview()
{
    const LongSessionSessionModel::ChangeBatch batch = m_changes.batch();
    setInsightStreamingItems({});
    bumpInsightDisplayVersion();
}

void LongSessionInsights::dropStreamingPlaceholders()
{
    const LongSessionSessionModel::ChangeBatch batch = m_changes.batch();
    // The kept cards stay in order with their numbers unchanged: of three cards with a placeholder
    // in the middle, the first and third remain.
    Items kept;
    for (const LongSessionInsightItem& item : m_slice.streamingItems) {
        if (!item.isMeetingTopicPlaceholder)
            kept.push_back(item);
    }
    setInsightStreamingItems(std::move(kept));
    bumpInsightDisplayVersion();
}

// Returns true when an earlier result can be shown again. On false the stage text is already
// cleared, but the streaming cards and display flags are as before, so the caller has to deal with
// them.
bool LongSessionInsights::restorePreviousInsightPresentationAfterFailure()
{
    const LongSessionSessionModel::ChangeBatch batch = m_changes.batch();
    setInsightStageStatusText(std::nullopt);
    // The stored lists stay as they are: only what is shown changes.
    const bool showsFinal = m_slice.finalNotesGenerated || !m_slice.finalItems.isEmpty();
    // With the final notes flag set, the final list is used even if it is empty. Then only a
    // summary can make the earlier result worth showing, since the rolling cards are not
    // considered.
    const Items& source = showsFinal ? m_slice.finalItems : m_slice.items;
    // The cards are checked against the transcript as it is now. The outcome serves only the
    // decision below and is not written to the slice.
    const Items kept = LongSessionInsightScreen::withoutBareQuotes(LongSessionInsightScreen::evidenceBackedInsightGroup(
        source, model().insights().transcriptCharacters()));
    std::optional<QString> summary;
    if (m_slice.finalNotesUseNaturalSummary) {
        // A natural summary is not checked statement by statement here, so it counts only as a
        // whole: the source must not be stale and no card may be lost. With five cards and four
        // kept, it is left out.
        if (!m_slice.sourceStale && kept.size() >= source.size())
            summary = TextTrimming::trimmedWhitespacesAndNewlines(m_slice.summary);
    } else {
        summary = LongSessionInsightScreen::evidenceBoundSummaryDisplayText(m_slice.summary, kept);
    }
    // One kept card or one summary that is not empty is enough.
    if (kept.isEmpty() && (!summary || summary->isEmpty()))
        return false;
    setInsightStreamingItems({});
    setInsightShowsCurrentRunOnly(false);
    setInsightUsingPreviousResult(true);
    return true;
}

void LongSessionInsights::restoreOverview(const LongSessionInsightState& state)
{
    LongSessionOverviewState overview = state.effectiveOverview();
    // An overview still generating when the state was saved never finished.
    if (overview.status == LongSessionOverviewState::Status::generating)
        overview.status = LongSessionOverviewState::Status::failed;
    setInsightOverview(std::move(overview));
}

// A manual note has the personal purpose whatever was stored.
void LongSessionInsights::restorePromptPurpose(const LongSessionInsightState& state)
{
    if (model().isManualNote()) {
        setInsightPromptPurpose(LongSessionPromptPurpose::personal);
        setInsightPromptPurposeSelectedByUser(true);
        return;
    }
    const bool selected = state.promptPurposeSelectedByUser.value_or(false);
    // A stored purpose counts only if the user chose it. A choice mark without a purpose is
    // dropped too, so the mark is not set while the purpose is empty.
    setInsightPromptPurpose(selected ? state.promptPurpose : std::nullopt);
    setInsightPromptPurposeSelectedByUser(selected && state.promptPurpose.has_value());
}

// Puts back the values that belong to a run in progress, since a restored session has none. It
// opens no batch of its own; both restoring methods hold one when they call it.
void LongSessionInsights::clearRunProgress()
{
    setInsightStreamingItems({});
    setInsightShowsCurrentRunOnly(false);
    setInsightUsingPreviousResult(false);
    setInsightProgressCurrent(0);
    setInsightProgressTotal(0);
    setInsightStageStatusText(std::nullopt);
}

// Shows the stored state without checking evidence. restoreInsightsFailClosed uses it where
// checking makes no sense: for a stale source and for no state.
void LongSessionInsights::restoreInsights(const std::optional<LongSessionInsightState>& state)
{
    const LongSessionSessionModel::ChangeBatch batch = m_changes.batch();
    setInsightSourceStale(false);
    if (!state) {
        resetInsights();
        // resetInsights has just cleared the purpose, so a manual note must be given its own again
        // afterwards.
        if (model().isManualNote()) {
            setInsightPromptPurpose(LongSessionPromptPurpose::personal);
            setInsightPromptPurposeSelectedByUser(true);
        }
        return;
    }
    restoreOverview(*state);
    setInsightItems(sortedBySeq(state->items));
    restorePromptPurpose(*state);
    setInsightSummary(state->summary.value_or(QString()));
    setInsightFinalItems(state->finalItems.value_or(Items()));
    clearRunProgress();
    setInsightFinalNotesGenerated(storedFinalNotes(*state));
    // Read more strictly than the line above. If the flag is unset but final cards are stored,
    // there are final notes, yet the summary is not taken as natural and stays bound to its cards.
    setInsightFinalNotesUseNaturalSummary(state->finalNotesGenerated.value_or(false));
    setInsightError(state->error ? std::optional(LongSessionMessage(*state->error)) : std::nullopt);
    setCloudRollingProgress(state->rollingProgress);
    setInsightFallbackNotice(std::nullopt);
    setInsightGenerationInFlight(false);
    setInsightPhase(restoredPhase(state->phase));
}

// Restores only what can be backed by `currentRaw`. Cards that fail are left out, and a loss that
// counts takes the overview and the summary with it, because both may rest on the missing cards.
void LongSessionInsights::restoreInsightsFailClosed(
    const std::optional<LongSessionInsightState>& state, const QString& currentRaw, bool sourceStale)
{
    const LongSessionSessionModel::ChangeBatch batch = m_changes.batch();
    if (sourceStale && state) {
        // Made from an older transcript: shown as stored, checked later.
        restoreInsights(state);
        // Must follow restoreInsights, which clears the mark.
        setInsightSourceStale(true);
        return;
    }
    setInsightSourceStale(false);
    if (!state) {
        restoreInsights(std::nullopt);
        return;
    }
    const Items rolling = storedCardsShownAgainst(state->items, currentRaw);
    const Items storedFinal = state->finalItems.value_or(Items());
    Items final = storedCardsShownAgainst(storedFinal, currentRaw);
    const bool finalNotes = storedFinalNotes(*state);
    // With final notes and stored final cards, only a lost final card counts. Ten rolling cards of
    // which eight remain, beside four final cards all kept, is no drop; four final cards of which
    // three remain is one. Without final notes or final cards, a loss in either list counts.
    const bool dropped = finalNotes && !storedFinal.isEmpty()
        ? final.size() < storedFinal.size()
        : rolling.size() < state->items.size() || final.size() < storedFinal.size();
    // Closes the gaps left by refused cards: numbers 1, 3, 4 become 1, 2, 3. Rolling cards keep
    // their stored numbers and are only sorted.
    for (qsizetype i = 0; i < final.size(); ++i)
        final[i].seq = i + 1;

    restoreOverview(*state);
    // The overview was built over cards that are gone.
    if (dropped)
        setInsightOverview(
            LongSessionOverviewState { LongSessionOverviewState::Status::failed, 0, 0, std::nullopt });
    setInsightItems(sortedBySeq(rolling));
    restorePromptPurpose(*state);
    setInsightFinalItems(final);
    clearRunProgress();
    setInsightFinalNotesGenerated(finalNotes);
    const bool natural = state->finalNotesGenerated.value_or(false);
    setInsightFinalNotesUseNaturalSummary(natural);
    std::optional<QString> summary;
    // Three cases in this order: after a drop there is no summary, a natural one is kept trimmed,
    // and one bound to cards is kept only if the check against the final cards gives a text. In
    // that last case the stored text goes into the slice, not the text made for display.
    if (dropped)
        summary = std::nullopt;
    else if (natural)
        summary = state->summary ? std::optional(TextTrimming::trimmedWhitespacesAndNewlines(*state->summary))
                                 : std::nullopt;
    else if (LongSessionInsightScreen::evidenceBoundSummaryDisplayText(state->summary, final))
        summary = state->summary;
    setInsightSummary(summary.value_or(QString()));
    setInsightError(state->error ? std::optional(LongSessionMessage(*state->error)) : std::nullopt);
    setCloudRollingProgress(state->rollingProgress);
    setInsightFallbackNotice(std::nullopt);
    setInsightGenerationInFlight(false);
    setInsightPhase(restoredPhase(state->phase));
    // Checked just now against this very transcript: the first display need
    // not check again.
    if (model().rawText() == currentRaw) {
        // The revisions are read after the setters above, so they describe the lists just
        // restored. The streaming part is empty because clearRunProgress emptied that list.
        m_slice.checkedCards = LongSessionCheckedInsightCards { model().rawTextRevision(),
            m_slice.rollingRevision, m_slice.finalRevision, m_slice.streamingRevision,
            LongSessionInsightScreen::withoutBareQuotes(m_slice.items),
            LongSessionInsightScreen::withoutBareQuotes(m_slice.finalItems), Items() };
    }
}

// Clears what belongs to one session. The live insights switch, the folder batch and the set of
// cloud insight directories are left alone, as they reach beyond it.
void LongSessionInsights::resetInsights()
{
    const LongSessionSessionModel::ChangeBatch batch = m_changes.batch();
    setInsightSourceStale(false);
    setInsightPromptPurpose(std::nullopt);
    setInsightPromptPurposeSelectedByUser(false);
    setInsightItems({});
    setInsightFinalItems({});
    setInsightStreamingItems({});
    setInsightSummary(QString());
    setInsightOverview(std::nullopt);
    setInsightShowsCurrentRunOnly(false);
    setInsightUsingPreviousResult(false);
    setInsightProgressCurrent(0);
    setInsightProgressTotal(0);
    setInsightStageStatusText(std::nullopt);
    setInsightFinalNotesGenerated(false);
    setInsightFinalNotesUseNaturalSummary(false);
    setInsightPhase(LongSessionInsightPhase::idle);
    setCloudRollingProgress(std::nullopt);
    setInsightError(std::nullopt);
    setInsightFallbackNotice(std::nullopt);
    setInsightGenerationInFlight(false);
    // Every list is checked again, and the summary worked out again.
    ++m_slice.displayVersion;
    // The setters above skip lists that were empty already and leave their counters as they were.
    // Raising them here keeps an earlier check from matching after the reset.
    ++m_slice.rollingRevision;
    ++m_slice.finalRevision;
    ++m_slice.streamingRevision;
    ++m_slice.summaryRevision;
}

} // namespace velmora
