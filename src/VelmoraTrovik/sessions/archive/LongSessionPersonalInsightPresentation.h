#pragma once

#include "VelmoraTrovik/sessions/archive/LongSessionMeetingInsightFilter.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightItem.h"

#include <QList>

#include <optional>

// How the insight panel lays out cards before drawing: consecutive cards of
// one topic make a group, a meeting topic splits into its narrative card and
// its outcomes, and the meeting filter keeps the outcomes it names. Nothing
// is sorted or merged across gaps. Pure; any thread.
namespace velmora::LongSessionPersonalInsightPresentation {

// Cards that follow one another under one topic. Made only by groups(), so
// never empty.
struct TopicGroup {
    // Shared by the cards of a personal group; absent for a meeting group.
    std::optional<PersonalInsightPlacement> placement;
    // The topic of a meeting group; absent for a personal group.
    std::optional<MeetingTopicPlacement> meetingPlacement;
    QList<LongSessionInsightItem> items;

    // The seq of the first card.
    qint64 id() const { return items.front().seq; }
    // The first card whose meeting placement is narrative; none in a
    // personal group.
    std::optional<LongSessionInsightItem> meetingNarrativeItem() const;
    // Every card but the narrative ones, in order.
    QList<LongSessionInsightItem> meetingOutcomeItems() const;
};

// Meeting cards group by topic ID and title, the rest by their personal
// placement (topic ID, title and whether it is primary); a card with both
// placements groups by its meeting one.
QList<TopicGroup> groups(const QList<LongSessionInsightItem>& items);

QList<LongSessionInsightItem> filteredMeetingItems(
    const QList<LongSessionInsightItem>& items, LongSessionMeetingInsightFilter filter);

qsizetype decisionCount(const QList<LongSessionInsightItem>& items);
qsizetype actionAndPendingCount(const QList<LongSessionInsightItem>& items);

} // namespace velmora::LongSessionPersonalInsightPresentation
