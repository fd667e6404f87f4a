/*
 * Reads a topic organisation answer from JSON, top down. The response reads its list of topics, a
 * topic reads its list of items, and a member reads plain fields and enums; the inner fromJson
 * functions are handed to requiredList as element readers. Each level fills a local value and asks
 * its field reader once, after the last field, whether a read failed, so a partly filled value is
 * not returned.
 */
#include "VelmoraTrovik/sessions/analysis/PersonalOrganizationResponse.h"

#include "VelmoraTrovik/sessions/analysisrecords/AnalysisJson.h"

namespace velmora {

JsonReadResult<PersonalOrganizationResponse::Member> PersonalOrganizationResponse::Member::fromJson(
    const JsonReader& reader)
{
    analysis_json::FieldReader read(reader);
    Member member;
    member.candidateID = read.required<QString>(u"candidateID");
    member.role = read.requiredEnum(u"role", &PersonalInsightPlacement::roleFromString);
    // Relation and relatedPointID are read independently, so this reader accepts a member that has
    // one without the other.
    member.relation = read.optionalEnum(u"relation", &PersonalInsightPlacement::relationFromString);
    member.relatedPointID = read.optional<QString>(u"relatedPointID");
    if (read.failed())
        return std::unexpected(read.error());
    return member;
}

JsonReadResult<PersonalOrganizationResponse::Topic> PersonalOrganizationResponse::Topic::fromJson(
    const JsonReader& reader)
{
    analysis_json::FieldReader read(reader);
    Topic topic;
    topic.id = read.required<QString>(u"id");
    topic.title = read.required<QString>(u"title");
    topic.isPrimary = read.required<bool>(u"isPrimary");
    topic.items = read.requiredList<Member>(u"items", &Member::fromJson);
    if (read.failed())
        return std::unexpected(read.error());
    return topic;
}

JsonReadResult<PersonalOrganizationResponse> PersonalOrganizationResponse::fromJson(const JsonReader& reader)
{
    analysis_json::FieldReader read(reader);
    PersonalOrganizationResponse response;
    response.topics = read.requiredList<Topic>(u"topics", &Topic::fromJson);
    if (read.failed())
        return std::unexpected(read.error());
    return response;
}

} // namespace velmora
