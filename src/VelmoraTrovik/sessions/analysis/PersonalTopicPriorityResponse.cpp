/*
 * Reads a topic priority answer from JSON: the response reads the list and hands each element to
 * the topic reader. Either level returns an error in place of a value when a field failed.
 */
#include "VelmoraTrovik/sessions/analysis/PersonalTopicPriorityResponse.h"

#include "VelmoraTrovik/sessions/analysisrecords/AnalysisJson.h"

namespace velmora {

JsonReadResult<PersonalTopicPriorityResponse::Topic> PersonalTopicPriorityResponse::Topic::fromJson(
    const JsonReader& reader)
{
    analysis_json::FieldReader read(reader);
    Topic topic;
    topic.id = read.required<QString>(u"id");
    topic.isPrimary = read.required<bool>(u"isPrimary");
    if (read.failed())
        return std::unexpected(read.error());
    return topic;
}

JsonReadResult<PersonalTopicPriorityResponse> PersonalTopicPriorityResponse::fromJson(
    const JsonReader& reader)
{
    analysis_json::FieldReader read(reader);
    PersonalTopicPriorityResponse response;
    // Ids are not compared with each other here, so two entries with the same id both stay in the
    // list.
    response.topics = read.requiredList<Topic>(u"topics", &Topic::fromJson);
    if (read.failed())
        return std::unexpected(read.error());
    return response;
}

} // namespace velmora
