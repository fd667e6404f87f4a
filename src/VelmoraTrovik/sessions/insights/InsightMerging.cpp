/*
 * Joins incoming cards to the published ones, either by numbering them all or by first folding
 * exact repeats into a card already held. Both paths take their first number from nextInsightSeq,
 * so it must see the full published list. The folding path tests each incoming card against the
 * published cards, then against those accepted earlier in the batch, and hands a match to
 * addingSources. That function changes only the passages of the card it is given, so numbers
 * computed before the loop stay right while cards are folded.
 */
#include "VelmoraTrovik/sessions/insights/InsightMerging.h"

#include <algorithm>
#include <set>

namespace velmora::LongSessionInsightService {

namespace {

// The card's passages: its anchors when it has any, else its quoted one.
QList<LongSessionInsightSourceAnchor> anchorsOf(const LongSessionInsightItem& item)
{
    // A list that is present but empty counts as no anchors, so the card still falls back to its
    // quoted passage.
    if (item.sourceAnchors && !item.sourceAnchors->isEmpty())
        return *item.sourceAnchors;
    if (item.sourceQuote)
        return { LongSessionInsightSourceAnchor { item.startChar, item.endChar, *item.sourceQuote } };
    // With neither anchors nor a quote, the card's startChar and endChar are not turned into a
    // passage.
    return {};
}

// Equality is exact: a different space or letter case makes another card, and so does the same
// text under another kind. Number, passages and evidence policy play no part, so the caller has to
// check the policy itself.
bool sameContent(const LongSessionInsightItem& a, const LongSessionInsightItem& b)
{
    return a.point == b.point && a.detail == b.detail && a.kind == b.kind;
}

} // namespace

qint64 nextInsightSeq(const QList<LongSessionInsightItem>& items)
{
    // Starting at 0 is what makes an empty list give 1.
    qint64 highest = 0;
    for (const LongSessionInsightItem& item : items)
        highest = std::max(highest, item.seq);
    return highest + 1;
}

AcceptedInsightItems numberedAfterPublished(
    const QList<LongSessionInsightItem>& published, QList<LongSessionInsightItem> incoming)
{
    // Any seq the incoming cards carried is overwritten. With published numbers 2 and 5, two
    // incoming cards become 6 and 7.
    qint64 next = nextInsightSeq(published);
    for (LongSessionInsightItem& item : incoming)
        item.seq = next++;
    return { std::move(incoming), 0 };
}

ExactLocalMeetingMerge mergedExactLocalMeetingItems(
    const QList<LongSessionInsightItem>& published, const QList<LongSessionInsightItem>& incoming)
{
    // The result starts from a copy of the published list, and folding edits that copy; the
    // caller's list stays as it was.
    ExactLocalMeetingMerge merge { published, {}, 0 };
    qint64 next = nextInsightSeq(published);
    for (const LongSessionInsightItem& item : incoming) {
        // The first card, front to back, that the item repeats.
        const auto foldInto = [&item](QList<LongSessionInsightItem>& cards) {
            const auto found
                = std::find_if(cards.begin(), cards.end(), [&](const LongSessionInsightItem& card) {
                      // A user-authored card is passed over, not treated as a stop: the search
                      // goes on, and a later card with the same content can still take the
                      // passages.
                      return card.evidencePolicy != LongSessionInsightEvidencePolicy::userAuthoredRecordV1
                          && sameContent(card, item);
                  });
            if (found == cards.end())
                return false;
            addingSources(item, *found);
            return true;
        };
        // The order matters: accepted cards are searched only when no published card matched, so a
        // repeat is folded once and counted once.
        if (foldInto(merge.published) || foldInto(merge.accepted)) {
            ++merge.droppedCount;
            continue;
        }
        LongSessionInsightItem accepted = item;
        // A number is used up only here, so folded cards leave no gaps. If the highest published
        // number is 4 and the batch is A, A, B, with A and B new, the first A gets 5, the second
        // folds into it and B gets 6, with a droppedCount of 1.
        accepted.seq = next++;
        merge.accepted.append(std::move(accepted));
    }
    return merge;
}

void addingSources(const LongSessionInsightItem& incoming, LongSessionInsightItem& target)
{
    // Works on copies of both passage lists, so target stays intact until the union is complete.
    QList<LongSessionInsightSourceAnchor> joined = anchorsOf(target);
    joined.append(anchorsOf(incoming));
    // The sort has to be stable: for equal starts it keeps target's passages ahead of the incoming
    // ones, which decides the primary passage on a tie.
    std::stable_sort(joined.begin(), joined.end(),
        [](const LongSessionInsightSourceAnchor& a, const LongSessionInsightSourceAnchor& b) {
            return a.startChar < b.startChar;
        });
    QList<LongSessionInsightSourceAnchor> united;
    std::set<QString> seen;
    for (const LongSessionInsightSourceAnchor& anchor : joined) {
        // The quote comes last in the key, so a colon inside it cannot be confused with the
        // separators after the two numbers. The same range with a different quote is a different
        // passage and stays.
        const QString key = QString::number(anchor.startChar) + u':' + QString::number(anchor.endChar) + u':'
            + anchor.quote;
        if (seen.insert(key).second)
            united.append(anchor);
    }
    // Neither card had a passage, so target keeps its present range and quote fields.
    if (united.isEmpty())
        return;
    // The primary fields must mirror the first anchor. If target had 120 to 160 and the incoming
    // card 40 to 75, the primary passage becomes 40 to 75 and the older one stays second in the
    // list.
    target.startChar = united.first().startChar;
    target.endChar = united.first().endChar;
    target.sourceQuote = united.first().quote;
    // Moved last, because the three assignments above still read from the list.
    target.sourceAnchors = std::move(united);
}

} // namespace velmora::LongSessionInsightService
