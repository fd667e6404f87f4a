/*
 * Turns the flat card list into runs for drawing and decides which cards a meeting filter keeps.
 * One predicate, kept(), serves both the filtered list and the two counts, so a count equals the
 * size of the list its filter returns. Grouping is a single pass that compares a card only with
 * the last group, so the input order decides where groups break. Nothing here holds state, and
 * results are copies of the cards.
 */
#include "VelmoraTrovik/sessions/archive/LongSessionPersonalInsightPresentation.h"

#include <algorithm>

namespace velmora::LongSessionPersonalInsightPresentation {

namespace {

bool isNarrative(const LongSessionInsightItem& item)
{
    return item.meetingPlacement && item.meetingPlacement->role == MeetingTopicPlacement::Role::narrative;
}

// Cards without a meeting topic count as outcomes too: a personal or rolling
// decision is still a decision.
bool isOutcomeEligible(const LongSessionInsightItem& item)
{
    return !isNarrative(item);
}

bool sameMeetingTopic(const MeetingTopicPlacement& a, const MeetingTopicPlacement& b)
{
    // The title counts as well as the ID, so one ID under a changed title begins a new group.
    return a.topicID == b.topicID && a.topicTitle == b.topicTitle;
}

bool samePersonalTopic(
    const std::optional<PersonalInsightPlacement>& a, const std::optional<PersonalInsightPlacement>& b)
{
    // Two absent placements are equal, so consecutive cards with neither placement share a group;
    // one absent and one present are not. This also guards the dereferences below.
    if (!a || !b)
        return !a && !b;
    return a->topicID == b->topicID && a->topicTitle == b->topicTitle && a->isPrimary == b->isPrimary;
}

bool kept(const LongSessionInsightItem& item, LongSessionMeetingInsightFilter filter)
{
    switch (filter) {
    case LongSessionMeetingInsightFilter::allByTopic:
        return true;
    case LongSessionMeetingInsightFilter::decisionsOnly:
        return isOutcomeEligible(item) && item.kind == LongSessionInsightKind::decision;
    case LongSessionMeetingInsightFilter::actionsAndPending:
        break;
    }
    return isOutcomeEligible(item)
        && (item.kind == LongSessionInsightKind::action || item.kind == LongSessionInsightKind::pending);
}

} // namespace

std::optional<LongSessionInsightItem> TopicGroup::meetingNarrativeItem() const
{
    if (!meetingPlacement)
        return std::nullopt;
    const auto found = std::ranges::find_if(items, isNarrative);
    if (found == items.end())
        return std::nullopt;
    return *found;
}

QList<LongSessionInsightItem> TopicGroup::meetingOutcomeItems() const
{
    // A personal group has no narrative card to take out, so its list goes back whole.
    if (!meetingPlacement)
        return items;
    QList<LongSessionInsightItem> outcomes;
    std::ranges::copy_if(items, std::back_inserter(outcomes), isOutcomeEligible);
    return outcomes;
}

QList<TopicGroup> groups(const QList<LongSessionInsightItem>& items)
{
    QList<TopicGroup> result;
    for (const LongSessionInsightItem& item : items) {
        // Taken anew for each card, because an append to result may move the groups in memory.
        TopicGroup* last = result.isEmpty() ? nullptr : &result.back();
        if (item.meetingPlacement) {
            // Only the last group is looked at: topics A, A, B, A give three groups of 2, 1 and 1
            // cards.
            if (last && last->meetingPlacement
                && sameMeetingTopic(*last->meetingPlacement, *item.meetingPlacement))
                last->items.append(item);
            else
                result.append(TopicGroup { std::nullopt, item.meetingPlacement, { item } });
        } else if (last && !last->meetingPlacement
            && samePersonalTopic(last->placement, item.personalPlacement)) {
            last->items.append(item);
        } else {
            // Reached when there is no group yet, when the last one is a meeting group, or when
            // the personal topic differs.
            result.append(TopicGroup { item.personalPlacement, std::nullopt, { item } });
        }
    }
    return result;
}

QList<LongSessionInsightItem> filteredMeetingItems(
    const QList<LongSessionInsightItem>& items, LongSessionMeetingInsightFilter filter)
{
    QList<LongSessionInsightItem> result;
    std::ranges::copy_if(items, std::back_inserter(result),
        [filter](const LongSessionInsightItem& item) { return kept(item, filter); });
    return result;
}

qsizetype decisionCount(const QList<LongSessionInsightItem>& items)
{
    return std::ranges::count_if(items, [](const LongSessionInsightItem& item) {
        return kept(item, LongSessionMeetingInsightFilter::decisionsOnly);
    });
}

qsizetype actionAndPendingCount(const QList<LongSessionInsightItem>& items)
{
    return std::ranges::count_if(items, [](const LongSessionInsightItem& item) {
        return kept(item, LongSessionMeetingInsightFilter::actionsAndPending);
    });
}

} // namespace velmora::LongSessionPersonalInsightPresentation
