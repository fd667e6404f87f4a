#pragma once

#include "VelmoraTrovik/sessions/store/LongSessionInsightItem.h"

#include <QList>

// How accepted rolling cards join the cards already published: every new
// card is numbered after the highest number in use (never after the card
// count, so a deleted card's number is not given again), and on the local
// meeting road a card that repeats a published one exactly is folded into
// it with its passages united. Pure functions; any thread.
namespace velmora::LongSessionInsightService {

// The highest `seq` of the cards + 1, or 1 when there are none.
qint64 nextInsightSeq(const QList<LongSessionInsightItem>& items);

struct AcceptedInsightItems {
    QList<LongSessionInsightItem> accepted;
    qsizetype droppedCount = 0;

    bool operator==(const AcceptedInsightItems&) const = default;
};

// Every incoming card, in order, numbered after the published ones.
AcceptedInsightItems numberedAfterPublished(
    const QList<LongSessionInsightItem>& published, QList<LongSessionInsightItem> incoming);

struct ExactLocalMeetingMerge {
    // The published cards, with the passages of folded repeats added.
    QList<LongSessionInsightItem> published;
    // The cards to append, numbered after the published ones.
    QList<LongSessionInsightItem> accepted;
    // How many incoming cards were folded into another card.
    qsizetype droppedCount = 0;

    bool operator==(const ExactLocalMeetingMerge&) const = default;
};

// An incoming card with the same point, detail and kind as a published card
// that the user did not write (the first such, front to back), or else as a
// card accepted earlier in this batch, is folded into that card; every
// other one is accepted under the next number.
ExactLocalMeetingMerge mergedExactLocalMeetingItems(
    const QList<LongSessionInsightItem>& published, const QList<LongSessionInsightItem>& incoming);

// Unites the passages of `incoming` with those of `target` (each card's
// anchor list, or its one quoted passage): target's first, sorted by start
// with ties in that order, repeats of start, end and quote removed. When any
// passage is left, `target` takes the list and its first passage as its
// primary one; its point, detail, kind and seq never change.
void addingSources(const LongSessionInsightItem& incoming, LongSessionInsightItem& target);

} // namespace velmora::LongSessionInsightService
