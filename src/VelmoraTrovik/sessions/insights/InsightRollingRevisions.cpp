#include "VelmoraTrovik/sessions/insights/InsightRollingRevisions.h"

#include "VelmoraTrovik/sessions/store/InsightDateStrategy.h"
#include "VelmoraTrovik/sessions/store/InsightPublishability.h"
#include "VelmoraTrovik/sessions/store/InsightSourceEvidence.h"
#include "VelmoraTrovik/sessions/store/InsightText.h"

#include "VelmoraBase/core/Clock.h"

#include <algorithm>
#include <cstdlib>
#include <map>

namespace velmora::LongSessionInsightService {

namespace {

// The draft's passage is a whole quote whose range has its length.
bool hasValidPassage(const RollingRevisionDraft& draft)
{
    if (!draft.sourceQuote || !draft.startChar || !draft.endChar)
        return false;
    const QString& quote = *draft.sourceQuote;
    const qsizetype length = InsightText::length(quote);
    if (length <= 5 || length > maxQuoteChars(draft.evidencePolicy))
        return false;
    if (*draft.startChar < 0 || *draft.startChar >= *draft.endChar
        || *draft.endChar - *draft.startChar != length)
        return false;
    return isCompleteStandaloneSourceText(quote, quoteEnders(draft.evidencePolicy));
}

QList<LongSessionInsightSourceAnchor> revisedAnchors(const RollingRevisionDraft& draft)
{
    QList<LongSessionInsightSourceAnchor> anchors = draft.retainedHistoryAnchors;
    anchors.append(LongSessionInsightSourceAnchor { *draft.startChar, *draft.endChar, *draft.sourceQuote });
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

// The passage of `anchor`'s quote in `transcript` nearest the place it was
// cited at, the place itself when the transcript still holds the quote
// there. A transcript may say one sentence many times over, and the stored
// transcript lays out in paragraphs what the live one showed run together,
// so a card made on one is found again on the other by its own words.
std::optional<LongSessionInsightSourceAnchor> relocatedAnchor(
    const LongSessionInsightSourceAnchor& anchor, const GraphemeIndex& transcript)
{
    const qint64 start = anchor.startChar;
    const qint64 end = anchor.endChar;
    if (start >= 0 && start < end && end <= transcript.count()
        && InsightText::equal(transcript.view(GraphemeIndex::Range { start, end - start }), anchor.quote))
        return anchor;
    const QString quote = InsightText::trimmed(anchor.quote);
    if (quote.isEmpty())
        return std::nullopt;
    std::optional<GraphemeIndex::Range> nearest;
    for (const GraphemeIndex::Range& hit : transcript.findAll(quote)) {
        if (!nearest || std::abs(hit.start - start) < std::abs(nearest->start - start))
            nearest = hit;
    }
    if (!nearest)
        return std::nullopt;
    return LongSessionInsightSourceAnchor { nearest->start, nearest->end(), transcript.substring(*nearest) };
}

// `item` with each of its passages at the place `transcript` holds it
// nearest its old one; nothing when a passage is no longer said at all.
std::optional<LongSessionInsightItem> relocatedInsightItem(
    const LongSessionInsightItem& item, const GraphemeIndex& transcript)
{
    if (!isPublishableInsightItem(item))
        return std::nullopt;
    LongSessionInsightItem moved = item;
    if (!item.sourceAnchors) {
        if (!item.sourceQuote)
            return std::nullopt;
        const std::optional<LongSessionInsightSourceAnchor> found = relocatedAnchor(
            LongSessionInsightSourceAnchor { item.startChar, item.endChar, *item.sourceQuote }, transcript);
        if (!found)
            return std::nullopt;
        moved.startChar = found->startChar;
        moved.endChar = found->endChar;
        moved.sourceQuote = found->quote;
        return moved;
    }
    std::map<QString, LongSessionInsightSourceAnchor> byID;
    QList<LongSessionInsightSourceAnchor> anchors;
    for (const LongSessionInsightSourceAnchor& anchor : *item.sourceAnchors) {
        const std::optional<LongSessionInsightSourceAnchor> found = relocatedAnchor(anchor, transcript);
        if (!found)
            return std::nullopt;
        byID.emplace(anchor.id(), *found);
        anchors.append(*found);
    }
    moved.sourceAnchors = anchors;
    moved.startChar = anchors.front().startChar;
    moved.endChar = anchors.front().endChar;
    moved.sourceQuote = anchors.front().quote;
    if (moved.finalDetails) {
        for (LongSessionFinalNoteDetail& detail : *moved.finalDetails) {
            for (LongSessionInsightSourceAnchor& anchor : detail.sourceAnchors) {
                const auto found = byID.find(anchor.id());
                if (found == byID.end())
                    return std::nullopt;
                anchor = found->second;
            }
        }
    }
    if (!isPublishableInsightItem(moved))
        return std::nullopt;
    return moved;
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
        if (!expected && item.revised)
            continue;
        if (item.evidencePolicy == LongSessionInsightEvidencePolicy::userAuthoredRecordV1)
            continue;

        const QString point = draft.point && !draft.point->isEmpty() ? *draft.point : item.point;
        QString detail = item.detail;
        if (expected ? draft.detail.has_value() : (draft.detail && !draft.detail->isEmpty()))
            detail = *draft.detail;
        const bool carriesSomething
            = (draft.point && !draft.point->isEmpty()) || (draft.detail && !draft.detail->isEmpty());
        if (!carriesSomething)
            continue;
        if (expected && !(item == *expected))
            continue; // stale: the card changed since the model saw it

        LongSessionInsightItem revised = item;
        revised.point = point;
        revised.detail = detail;
        revised.startChar = *draft.startChar;
        revised.endChar = *draft.endChar;
        revised.sourceQuote = draft.sourceQuote;
        revised.kind = draft.kind.value_or(item.kind);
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
            history.append(LongSessionInsightRevisionSnapshot { expected->point, expected->detail,
                expected->kind, expected->effectiveAnchors(), InsightDates::storedInstant(clock.wallNow()) });
            revised.revisionHistory = std::move(history);
            const QList<LongSessionInsightSourceAnchor> anchors = revisedAnchors(draft);
            revised.sourceAnchors = anchors;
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
    if (item.evidencePolicy == LongSessionInsightEvidencePolicy::userAuthoredRecordV1) {
        if (isPublishableInsightItem(item))
            return item;
        return std::nullopt;
    }
    if (isPublishableInsightItem(item, transcript))
        return item;
    if (transcript.isEmpty())
        return std::nullopt;
    if (!item.sourceAnchors && item.sourceQuote) {
        // A quote said once more, or in other words of punctuation and
        // spacing, is found by the evidence rules.
        if (const std::optional<SourceRange> found = verifiedSourceRange(*item.sourceQuote, transcript,
                maxQuoteChars(item.evidencePolicy), quoteEnders(item.evidencePolicy), true)) {
            LongSessionInsightItem moved = item;
            moved.startChar = found->start;
            moved.endChar = found->end;
            moved.sourceQuote
                = transcript.substring(GraphemeIndex::Range { found->start, found->end - found->start });
            if (isPublishableInsightItem(moved, transcript))
                return moved;
        }
    }
    return relocatedInsightItem(item, transcript);
}

std::optional<LongSessionInsightItem> reanchoredInsightItem(
    const LongSessionInsightItem& item, const QString& transcript)
{
    return reanchoredInsightItem(item, GraphemeIndex(transcript));
}

} // namespace velmora::LongSessionInsightService
