/*
 * Changes published cards in two ways: by writing model revisions into them, and by moving them to
 * where their quote now stands. Revisions run one after another on the shared item list, so a
 * later draft sees what an earlier one wrote. Each draft passes its checks, is applied to a copy,
 * and replaces the card only if the copy is publishable. Re-anchoring leaves its input alone and
 * returns an item or nothing.
 */
#include "VelmoraTrovik/sessions/insights/InsightRollingRevisions.h"

#include "VelmoraTrovik/sessions/store/InsightDateStrategy.h"
#include "VelmoraTrovik/sessions/store/InsightPublishability.h"
#include "VelmoraTrovik/sessions/store/InsightSourceEvidence.h"
#include "VelmoraTrovik/sessions/store/InsightText.h"

#include "VelmoraBase/core/Clock.h"

#include <algorithm>

namespace velmora::LongSessionInsightService {

namespace {

// The draft's passage is a whole quote whose range has its length.
bool hasValidPassage(const RollingRevisionDraft& draft)
{
    // Must come first: the checks below, and the callers after them, dereference all three
    // optionals.
    if (!draft.sourceQuote || !draft.startChar || !draft.endChar)
        return false;
    const QString& quote = *draft.sourceQuote;
    const qsizetype length = InsightText::length(quote);
    // The shortest accepted quote has 6 characters; the upper limit depends on the draft's policy.
    if (length <= 5 || length > maxQuoteChars(draft.evidencePolicy))
        return false;
    // The end is exclusive: a quote of 6 characters starting at 10 must end at 16.
    if (*draft.startChar < 0 || *draft.startChar >= *draft.endChar
        || *draft.endChar - *draft.startChar != length)
        return false;
    return isCompleteStandaloneSourceText(quote, quoteEnders(draft.evidencePolicy));
}

// Requires a draft that passed hasValidPassage. The result is never empty, since the draft's own
// passage is always added, so callers may take front().
QList<LongSessionInsightSourceAnchor> revisedAnchors(const RollingRevisionDraft& draft)
{
    QList<LongSessionInsightSourceAnchor> anchors = draft.retainedHistoryAnchors;
    anchors.append(LongSessionInsightSourceAnchor { *draft.startChar, *draft.endChar, *draft.sourceQuote });
    // Sorted by start; on a tie the stable sort keeps retained anchors ahead of the new passage.
    // Retained 40–50 and 10–20 plus an identical new 40–50 give 10–20, 40–50.
    std::stable_sort(anchors.begin(), anchors.end(),
        [](const LongSessionInsightSourceAnchor& a, const LongSessionInsightSourceAnchor& b) {
            return a.startChar < b.startChar;
        });
    QList<LongSessionInsightSourceAnchor> unique;
    for (const LongSessionInsightSourceAnchor& anchor : anchors) {
        if (!unique.contains(anchor))
            unique.append(anchor);
    }
    return unique;
}

} // namespace

void applyRevisions(const QList<RollingRevisionDraft>& revisions, QList<LongSessionInsightItem>& items,
    const std::set<qint64>& revisableSeqs, const Clock& clock)
{
    for (const RollingRevisionDraft& draft : revisions) {
        if (!hasValidPassage(draft) || !revisableSeqs.contains(draft.seq))
            continue;
        const auto target = std::find_if(items.begin(), items.end(),
            [&](const LongSessionInsightItem& item) { return item.seq == draft.seq; });
        if (target == items.end())
            continue;
        const LongSessionInsightItem& item = *target;
        const std::optional<LongSessionInsightItem>& expected = draft.expectedPreviousItem;
        // Without an expected item a card can be revised only once, so a second such draft for the
        // same seq in this list is skipped after the first succeeds.
        if (!expected && item.revised)
            continue;
        if (item.evidencePolicy == LongSessionInsightEvidencePolicy::userAuthoredRecordV1)
            continue;

        const QString point = draft.point && !draft.point->isEmpty() ? *draft.point : item.point;
        QString detail = item.detail;
        // With an expected item, an empty detail clears the old one; without, it keeps it.
        if (expected ? draft.detail.has_value() : (draft.detail && !draft.detail->isEmpty()))
            detail = *draft.detail;
        // An empty detail alone doesn't count, so clearing a detail also needs a non-empty point.
        const bool carriesSomething
            = (draft.point && !draft.point->isEmpty()) || (draft.detail && !draft.detail->isEmpty());
        if (!carriesSomething)
            continue;
        if (expected && !(item == *expected))
            continue; // stale: the card changed since the model saw it

        // Edits go to a copy because `item` refers to the live card, which must stay intact if the
        // publishability check below fails.
        LongSessionInsightItem revised = item;
        revised.point = point;
        revised.detail = detail;
        revised.startChar = *draft.startChar;
        revised.endChar = *draft.endChar;
        revised.sourceQuote = draft.sourceQuote;
        revised.kind = draft.kind.value_or(item.kind);
        // Both model fields are dropped even when the draft keeps the old kind.
        revised.modelTypeHint.reset();
        revised.modelCandidateID.reset();
        revised.revised = true;
        // An anchored card keeps one anchor, at its new passage.
        if (!expected && (item.sourceAnchors || draft.citesUnits))
            revised.sourceAnchors = QList<LongSessionInsightSourceAnchor> { LongSessionInsightSourceAnchor {
                *draft.startChar, *draft.endChar, *draft.sourceQuote } };
        if (expected) {
            QList<LongSessionInsightRevisionSnapshot> history
                = expected->revisionHistory.value_or(QList<LongSessionInsightRevisionSnapshot>());
            // The snapshot can be taken from the expected item because it was just found equal to
            // the card.
            history.append(LongSessionInsightRevisionSnapshot { expected->point, expected->detail,
                expected->kind, expected->effectiveAnchors(), InsightDates::storedInstant(clock.wallNow()) });
            revised.revisionHistory = std::move(history);
            const QList<LongSessionInsightSourceAnchor> anchors = revisedAnchors(draft);
            revised.sourceAnchors = anchors;
            // Overrides the range set above with the earliest anchor. A new passage at 40–50 with
            // a retained one at 10–20 leaves the card's range at 10–20, and both stay in the
            // anchor list.
            revised.startChar = anchors.front().startChar;
            revised.endChar = anchors.front().endChar;
            revised.sourceQuote = anchors.front().quote;
            revised.finalDetails.reset();
        }
        if (isPublishableInsightItem(revised))
            *target = std::move(revised);
    }
}

std::optional<LongSessionInsightItem> reanchoredInsightItem(
    const LongSessionInsightItem& item, const GraphemeIndex& transcript)
{
    // User-authored cards are judged without the transcript and never moved, so editing the
    // transcript doesn't affect them here.
    if (item.evidencePolicy == LongSessionInsightEvidencePolicy::userAuthoredRecordV1) {
        if (isPublishableInsightItem(item))
            return item;
        return std::nullopt;
    }
    if (isPublishableInsightItem(item, transcript))
        return item;
    if (item.sourceAnchors || !item.sourceQuote || transcript.isEmpty())
        return std::nullopt;
    // The search uses the length limit and quote enders of the item's own policy.
    const std::optional<SourceRange> found = verifiedSourceRange(*item.sourceQuote, transcript,
        maxQuoteChars(item.evidencePolicy), quoteEnders(item.evidencePolicy), true);
    if (!found)
        return std::nullopt;
    LongSessionInsightItem moved = item;
    moved.startChar = found->start;
    moved.endChar = found->end;
    // The quote is cut again from the transcript so that text and range agree. The range takes a
    // start and a length: found 30 to 42 reads 12 characters from 30.
    moved.sourceQuote
        = transcript.substring(GraphemeIndex::Range { found->start, found->end - found->start });
    // The moved copy must pass the same transcript check the original failed.
    if (isPublishableInsightItem(moved, transcript))
        return moved;
    return std::nullopt;
}

std::optional<LongSessionInsightItem> reanchoredInsightItem(
    const LongSessionInsightItem& item, const QString& transcript)
{
    // Builds a new index on every call; when checking many cards against one transcript, build the
    // index once and use the other overload.
    return reanchoredInsightItem(item, GraphemeIndex(transcript));
}

} // namespace velmora::LongSessionInsightService
