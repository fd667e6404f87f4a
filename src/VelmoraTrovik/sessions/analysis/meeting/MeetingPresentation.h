#pragma once

#include "VelmoraTrovik/sessions/analysis/LongSessionMeetingCandidate.h"
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTopicRecords.h"
#include "VelmoraTrovik/values/StructureMode.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// How a meeting's final notes become its title and overview: the overview
// mode, the batches of a level-by-level overview, the lines that render
// cards for the model, and the guards on what the model writes back. Pure
// functions; any thread.
namespace velmora::PostMeetingAnalysis {

// The title-and-overview mode: the local one (after the meeting preamble,
// naming its answer shape and the meeting's prose lead) or the cloud one.
StructureMode makeSummaryMode(qint64 maxInputCharacters, bool cloudMeeting,
    const std::optional<QString>& transcriptLanguageHint, const std::optional<QString>& wholeMeetingLead);

// The items packed in order under "[FINAL_MEETING_NOTES]" (as "kind | title
// | details") or "[PARTIAL_MEETING_OVERVIEWS]" (their detail texts), a
// batch closing before it would pass `characterLimit` characters; a line
// longer than that stands alone. Each batch names its items' ids once.
QList<OverviewBatch> meetingOverviewBatches(
    const QList<LongSessionMeetingCandidate>& items, qint64 characterLimit, bool partialSummaries);

// "[id] " and, for a placed personal card, its topic, priority, role and
// related point, then "kind | title | details".
QString finalPresentationLine(const LongSessionMeetingCandidate& candidate);

// One "[id] {json}" line per card: its title and details, and for a placed
// card its topic id, role and related point; keys sorted.
// One card's line of that text.
QString personalSummaryCardLine(const LongSessionMeetingCandidate& candidate);
QString personalSummaryCardText(const QList<LongSessionMeetingCandidate>& candidates);

// The text when its script fits the transcript's; none (and one logged
// line naming the reason) when it switched language.
std::optional<QString> safePresentationField(const std::optional<QString>& text, const QString& source);

// The text without the card ids the model leaked into it, bare or in
// brackets, with the blanks and one colon after them; ids that the
// transcript itself contains stay. Trimmed; empty when the ids could not be
// searched for.
QString removingInternalCandidateReferences(
    const QString& text, const QStringList& candidateIDs, const QString& source);

} // namespace velmora::PostMeetingAnalysis
