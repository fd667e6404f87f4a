/*
 * Converts candidate notes and their detail lines to and from JSON, the note calling the detail's
 * converters for each entry of its list. Writing and reading name the same keys, so a key changed
 * on one side must be changed on the other. Each reader collects its fields first and checks for
 * failure once, before it returns a value.
 */
#include "VelmoraTrovik/sessions/analysis/LongSessionMeetingCandidate.h"

#include "VelmoraTrovik/sessions/analysisrecords/AnalysisJson.h"

namespace velmora {

JsonValue LongSessionMeetingCandidateDetail::toJson() const
{
    return JsonObject {
        { QStringLiteral("text"), text },
        { QStringLiteral("sourceIDs"), analysis_json::texts(sourceIDs) },
    };
}

JsonReadResult<LongSessionMeetingCandidateDetail> LongSessionMeetingCandidateDetail::fromJson(
    const JsonReader& reader)
{
    analysis_json::FieldReader read(reader);
    LongSessionMeetingCandidateDetail detail;
    detail.text = read.required<QString>(u"text");
    detail.sourceIDs = read.required<QStringList>(u"sourceIDs");
    if (read.failed())
        return std::unexpected(read.error());
    return detail;
}

JsonValue LongSessionMeetingCandidate::toJson() const
{
    // The keys listed here are written even when their values are empty. A note without an
    // existing source writes kNoSourceStartChar as its start instead of leaving the key out, since
    // reading requires that key.
    JsonObject object {
        { QStringLiteral("id"), id },
        { QStringLiteral("type"), toString(type) },
        { QStringLiteral("title"), title },
        { QStringLiteral("details"),
            insight_json::array(details, &LongSessionMeetingCandidateDetail::toJson) },
        { QStringLiteral("sourceIDs"), analysis_json::texts(sourceIDs) },
        { QStringLiteral("firstSourceStartChar"), firstSourceStartChar },
    };
    if (personalPlacement)
        object.insert(QStringLiteral("personalPlacement"), personalPlacement->toJson());
    if (meetingPlacement)
        object.insert(QStringLiteral("meetingPlacement"), meetingPlacement->toJson());
    return object;
}

JsonReadResult<LongSessionMeetingCandidate> LongSessionMeetingCandidate::fromJson(const JsonReader& reader)
{
    analysis_json::FieldReader read(reader);
    LongSessionMeetingCandidate candidate;
    candidate.id = read.required<QString>(u"id");
    // The names accepted here have to match those toString(type) writes, or a saved note would not
    // read back.
    candidate.type = read.requiredEnum(u"type", &longSessionInsightKindFromString);
    candidate.title = read.required<QString>(u"title");
    candidate.details = read.requiredList<LongSessionMeetingCandidateDetail>(
        u"details", &LongSessionMeetingCandidateDetail::fromJson);
    candidate.sourceIDs = read.required<QStringList>(u"sourceIDs");
    candidate.firstSourceStartChar = read.required<qint64>(u"firstSourceStartChar");
    // The placements are the only keys that may be missing; a note not yet organised has neither.
    candidate.personalPlacement = read.optionalObject<PersonalInsightPlacement>(
        u"personalPlacement", &PersonalInsightPlacement::decode);
    candidate.meetingPlacement
        = read.optionalObject<MeetingTopicPlacement>(u"meetingPlacement", &MeetingTopicPlacement::decode);
    if (read.failed())
        return std::unexpected(read.error());
    return candidate;
}

} // namespace velmora
