#pragma once

#include "VelmoraTrovik/sessions/store/LongSessionInsightEvidencePolicy.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightItem.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightKind.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightSourceAnchor.h"

#include "VelmoraBase/text/GraphemeIndex.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <set>

namespace velmora {
class Clock;
}

// What one rolling generation step hands the coordinator, and the two ways
// published cards change afterwards: accepted revisions written into them,
// and cards moved to where their quote now stands after the transcript was
// edited. Pure functions; the revision time comes from the clock given.
namespace velmora::LongSessionInsightService {

// A new point a model proposed.
struct RollingPointDraft {
    QString point;
    QString detail; // possibly empty
    QString sourceQuote;
    LongSessionInsightKind kind = LongSessionInsightKind::discussion;

    bool operator==(const RollingPointDraft&) const = default;
};

// A proposed change to one published card.
struct RollingRevisionDraft {
    qint64 seq = 0;
    // Absent keeps the old title.
    std::optional<QString> point;
    // Absent keeps the old detail; an empty one clears it only in a draft
    // with an expected previous item.
    std::optional<QString> detail;
    // The new backing passage and its range in the transcript, set by
    // validation.
    std::optional<QString> sourceQuote;
    std::optional<qint64> startChar;
    std::optional<qint64> endChar;
    // Absent keeps the old kind.
    std::optional<LongSessionInsightKind> kind;
    LongSessionInsightEvidencePolicy evidencePolicy = LongSessionInsightEvidencePolicy::localDirectV10;
    // The history source ids the model cited, and their passages in cited order.
    QStringList historySourceIDs;
    QList<LongSessionInsightSourceAnchor> retainedHistoryAnchors;
    // The passage was named by its source units: the revised card is anchored
    // at its range.
    bool citesUnits = false;
    // The exact card the revision was made against (meeting revisions only).
    std::optional<LongSessionInsightItem> expectedPreviousItem;

    bool operator==(const RollingRevisionDraft&) const = default;
};

// An update of an existing card's text and range. No generation produces
// one; the list that carries them stays empty.
struct RollingTopicUpdate {
    qint64 seq = 0;
    QString point;
    QString detail;
    qint64 startChar = 0;
    qint64 endChar = 0;
    std::optional<QString> sourceQuote;

    bool operator==(const RollingTopicUpdate&) const = default;
};

// The validated result of one rolling generation step.
struct RollingGeneration {
    // New cards, already numbered.
    QList<LongSessionInsightItem> items;
    QList<RollingTopicUpdate> topicUpdates;
    // Validated revisions, in answer order.
    QList<RollingRevisionDraft> revisions;
    // Candidate passages rejected in the step.
    qint64 rejectedSourceCount = 0;

    bool operator==(const RollingGeneration&) const = default;
};

// Writes the drafts, in order, into `items`. A draft is skipped when its
// passage is not a whole quote of its range, its seq is not revisable or not
// published, it would revise a revised card without an expected item, the
// card is user-authored, it carries neither point nor detail, or its
// expected item is stale; a revised card that would not be publishable
// leaves the card as it was. A revision with an expected item keeps the
// replaced content in the card's history, stamped with the clock's wall time.
void applyRevisions(const QList<RollingRevisionDraft>& revisions, QList<LongSessionInsightItem>& items,
    const std::set<qint64>& revisableSeqs, const Clock& clock);

// The item when it still stands in the transcript; a copy moved to where its
// quote is found now (an item with an anchor list is never moved); none when
// it can no longer be shown.
std::optional<LongSessionInsightItem> reanchoredInsightItem(
    const LongSessionInsightItem& item, const GraphemeIndex& transcript);
std::optional<LongSessionInsightItem> reanchoredInsightItem(
    const LongSessionInsightItem& item, const QString& transcript);

} // namespace velmora::LongSessionInsightService
