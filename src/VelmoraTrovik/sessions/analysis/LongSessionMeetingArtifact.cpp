/*
 * Converts a run's final artifact to and from JSON, leaving the items and the overview to their
 * own converters. Reading goes through one field reader that remembers a failure, so the artifact
 * is handed out only after a single check at the end.
 */
#include "VelmoraTrovik/sessions/analysis/LongSessionMeetingArtifact.h"

#include "VelmoraTrovik/sessions/analysisrecords/AnalysisJson.h"

namespace velmora {

JsonValue LongSessionMeetingArtifact::toJson() const
{
    JsonObject object {
        { QStringLiteral("schemaVersion"), schemaVersion },
        { QStringLiteral("sourceRevisionSHA256"), sourceRevisionSHA256 },
    };
    // Presence is tested, not content: a title that is present but empty is written as "" and
    // stays distinct from an absent one.
    if (meetingTitle)
        object.insert(QStringLiteral("meetingTitle"), *meetingTitle);
    if (summary)
        object.insert(QStringLiteral("summary"), *summary);
    object.insert(QStringLiteral("items"), insight_json::array(items, &LongSessionMeetingCandidate::toJson));
    object.insert(QStringLiteral("createdAt"), analysis_json::date(createdAt));
    if (overview)
        object.insert(QStringLiteral("overview"), overview->toJson());
    return object;
}

JsonReadResult<LongSessionMeetingArtifact> LongSessionMeetingArtifact::fromJson(const JsonReader& reader)
{
    analysis_json::FieldReader read(reader);
    LongSessionMeetingArtifact artifact;
    artifact.schemaVersion = read.required<qint64>(u"schemaVersion");
    artifact.sourceRevisionSHA256 = read.required<QString>(u"sourceRevisionSHA256");
    artifact.meetingTitle = read.optional<QString>(u"meetingTitle");
    artifact.summary = read.optional<QString>(u"summary");
    artifact.items
        = read.requiredList<LongSessionMeetingCandidate>(u"items", &LongSessionMeetingCandidate::fromJson);
    artifact.createdAt = read.requiredDate(u"createdAt");
    artifact.overview
        = read.optionalObject<LongSessionOverviewState>(u"overview", &LongSessionOverviewState::fromJson);
    // Until this check the fields may hold placeholders from a failed read, so nothing may act on
    // them earlier.
    if (read.failed())
        return std::unexpected(read.error());
    return artifact;
}

} // namespace velmora
