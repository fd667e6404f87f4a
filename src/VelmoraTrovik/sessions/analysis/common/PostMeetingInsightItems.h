#pragma once

#include "VelmoraTrovik/sessions/analysis/LongSessionMeetingCandidate.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionSourceSegmenter.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightItem.h"

#include <QDateTime>
#include <QList>

namespace velmora::PostMeetingAnalysis {

// The insight items of the cards that can be tied to the transcript, in card
// order, each stamped `createdAt`. A card is published whole or not at all:
// its cleaned title must be non-empty, and every id it or any of its details
// cites must be a known unit. An item's `seq` is its card's position from 1,
// so a card left out leaves a gap. Pure; any thread.
QList<LongSessionInsightItem> materializeInsightItems(const QList<LongSessionMeetingCandidate>& candidates,
    const LongSessionSourceSegmenter::UnitsByID& unitsByID, const QDateTime& createdAt);

} // namespace velmora::PostMeetingAnalysis
