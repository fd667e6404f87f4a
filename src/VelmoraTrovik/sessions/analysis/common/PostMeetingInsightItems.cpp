/*
 * Turns meeting cards into insight items whose wording and citations rest on transcript units. For
 * each card, itemOf() cleans the title, resolves the cited ids to anchors through anchorsOf(),
 * does the same for the details and then fills the item. A failure at any of these steps yields no
 * item, and materializeInsightItems() moves on to the next card. The unit map is only read, so no
 * state passes from one card to another.
 */
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingInsightItems.h"

#include "VelmoraTrovik/sessions/analysis/common/PostMeetingWindowInput.h"
#include "VelmoraTrovik/sessions/insights/InsightCitationCleanup.h"

#include <algorithm>

namespace velmora::PostMeetingAnalysis {

namespace {

// The anchors of `ids` in their order; none unless there is at least one id
// and every id is a known unit.
std::optional<QList<LongSessionInsightSourceAnchor>> anchorsOf(
    const QStringList& ids, const UnitsByID& unitsByID)
{
    if (ids.isEmpty())
        return std::nullopt;
    QList<LongSessionInsightSourceAnchor> anchors;
    for (const QString& id : ids) {
        const auto unit = unitsByID.constFind(id);
        if (unit == unitsByID.constEnd())
            return std::nullopt;
        // The quote is the whole text of the unit, even where the card draws on a few words of it.
        // An id cited twice gives two equal anchors.
        anchors.append({ unit->startChar, unit->endChar, unit->text });
    }
    return anchors;
}

// The text of the cited units goes along with the text to clean, so the cleanup can compare the
// two.
QString cleaned(const QString& text, const QStringList& ids, const UnitsByID& unitsByID)
{
    return LongSessionInsightService::removingSourceCitations(text, sourceText(ids, unitsByID));
}

std::optional<LongSessionInsightItem> itemOf(const LongSessionMeetingCandidate& candidate, qint64 seq,
    const UnitsByID& unitsByID, const QDateTime& createdAt)
{
    const QString point = cleaned(candidate.title, candidate.sourceIDs, unitsByID);
    // Tested after the cleanup, so a title that the cleanup leaves empty drops the card as well.
    if (point.isEmpty())
        return std::nullopt;
    std::optional<QList<LongSessionInsightSourceAnchor>> anchors = anchorsOf(candidate.sourceIDs, unitsByID);
    if (!anchors)
        return std::nullopt;

    QList<LongSessionFinalNoteDetail> details;
    for (const LongSessionMeetingCandidateDetail& detail : candidate.details) {
        std::optional<QList<LongSessionInsightSourceAnchor>> detailAnchors
            = anchorsOf(detail.sourceIDs, unitsByID);
        const QString text = cleaned(detail.text, detail.sourceIDs, unitsByID);
        // One unusable detail drops the whole card; skipping just the detail would publish a card
        // with part of its content gone.
        if (!detailAnchors || text.isEmpty())
            return std::nullopt;
        details.append({ text, std::move(*detailAnchors) });
    }
    // One detail stands as plain text. Two details "a" and "b" become "• a" and "• b" on separate
    // lines, and a card without details leaves the text empty.
    QString detailText;
    if (details.size() == 1) {
        detailText = details.front().text;
    } else if (details.size() > 1) {
        QStringList lines;
        for (const LongSessionFinalNoteDetail& detail : details)
            lines.append(QStringLiteral("• ") + detail.text);
        detailText = lines.join(u'\n');
    }

    // The earliest anchor, the first cited among equal starts.
    std::stable_sort(anchors->begin(), anchors->end(),
        [](const LongSessionInsightSourceAnchor& a, const LongSessionInsightSourceAnchor& b) {
            return a.startChar < b.startChar;
        });
    // Never an empty list here, since anchorsOf() gives none for a card without ids.
    const LongSessionInsightSourceAnchor& primary = anchors->front();

    LongSessionInsightItem item;
    item.seq = seq;
    item.point = point;
    item.detail = detailText;
    item.startChar = primary.startChar;
    item.endChar = primary.endChar;
    item.sourceQuote = primary.quote;
    item.createdAt = createdAt;
    item.revised = false;
    item.kind = candidate.type;
    item.modelTypeHint = candidate.type;
    item.evidencePolicy = LongSessionInsightEvidencePolicy::postMeetingSourceUnitsV1;
    // Moved after the start, end and quote were copied from `primary`, which refers into this
    // list. The anchors are stored sorted by start, while those of the details keep the order in
    // which they were cited.
    item.sourceAnchors = std::move(*anchors);
    item.finalDetails = std::move(details);
    item.personalPlacement = candidate.personalPlacement;
    item.meetingPlacement = candidate.meetingPlacement;
    return item;
}

} // namespace

QList<LongSessionInsightItem> materializeInsightItems(const QList<LongSessionMeetingCandidate>& candidates,
    const LongSessionSourceSegmenter::UnitsByID& unitsByID, const QDateTime& createdAt)
{
    QList<LongSessionInsightItem> items;
    for (qsizetype index = 0; index < candidates.size(); ++index) {
        if (std::optional<LongSessionInsightItem> item
            = itemOf(candidates.at(index), index + 1, unitsByID, createdAt))
            items.append(std::move(*item));
    }
    return items;
}

} // namespace velmora::PostMeetingAnalysis
