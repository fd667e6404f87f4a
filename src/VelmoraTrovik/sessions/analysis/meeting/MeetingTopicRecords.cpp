/*
 * Converts the topic records of a meeting to JSON objects and back, and gathers ids and start
 * positions for the topic stages. A toJson and its fromJson share nothing but the spelling of
 * their keys, so a key renamed on one side makes stored artifacts unreadable. Reading goes field
 * by field through one FieldReader, and the record leaves the function after a single check at the
 * end. Topics and stage notes nest outcomes and use the outcome's own pair for them. The list
 * helpers keep the order of their input.
 */
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTopicRecords.h"

#include "VelmoraTrovik/sessions/analysis/common/PostMeetingWindowInput.h"
#include "VelmoraTrovik/sessions/analysisrecords/AnalysisJson.h"

namespace velmora::PostMeetingAnalysis {

namespace {

// Both `outcomes` of a topic and `points` of a stage note are written here, so the two lists share
// one element form and SynthesizedMeetingOutcome::fromJson can read either.
JsonValue outcomesJson(const QList<SynthesizedMeetingOutcome>& outcomes)
{
    return insight_json::array(outcomes, &SynthesizedMeetingOutcome::toJson);
}

} // namespace

JsonValue MeetingWindowTopicSpan::toJson() const
{
    return JsonObject {
        { QStringLiteral("id"), id },
        { QStringLiteral("windowID"), windowID },
        { QStringLiteral("topic"), topic },
        { QStringLiteral("summary"), summary },
        { QStringLiteral("sourceIDs"), analysis_json::texts(sourceIDs) },
        { QStringLiteral("firstSourceStartChar"), firstSourceStartChar },
    };
}

JsonReadResult<MeetingWindowTopicSpan> MeetingWindowTopicSpan::fromJson(const JsonReader& reader)
{
    analysis_json::FieldReader read(reader);
    MeetingWindowTopicSpan span;
    span.id = read.required<QString>(u"id");
    span.windowID = read.required<QString>(u"windowID");
    span.topic = read.required<QString>(u"topic");
    span.summary = read.required<QString>(u"summary");
    span.sourceIDs = read.required<QStringList>(u"sourceIDs");
    // The member's default of 0 does not stand in for a missing key: 0 is also the start of a real
    // unit at the head of the transcript, so a silent default would look like a valid position.
    span.firstSourceStartChar = read.required<qint64>(u"firstSourceStartChar");
    // One check covers all the reads above. Until it has passed, the span may be partly filled and
    // must not be used.
    if (read.failed())
        return std::unexpected(read.error());
    return span;
}

// Spans are stored by id, not by value. To get their summaries back, a reader of the plan also
// needs the span records with these ids.
JsonValue AlignedMeetingTopicPlan::toJson() const
{
    return JsonObject {
        { QStringLiteral("topicID"), topicID },
        { QStringLiteral("topicIndex"), topicIndex },
        { QStringLiteral("topicTitle"), topicTitle },
        { QStringLiteral("spanIDs"), analysis_json::texts(spanIDs) },
        { QStringLiteral("sourceIDs"), analysis_json::texts(sourceIDs) },
        { QStringLiteral("firstSourceStartChar"), firstSourceStartChar },
    };
}

JsonReadResult<AlignedMeetingTopicPlan> AlignedMeetingTopicPlan::fromJson(const JsonReader& reader)
{
    analysis_json::FieldReader read(reader);
    AlignedMeetingTopicPlan plan;
    plan.topicID = read.required<QString>(u"topicID");
    // The index is stored beside the id and neither is derived from the other on reading, so
    // whoever builds a plan has to keep the two in step.
    plan.topicIndex = read.required<qint64>(u"topicIndex");
    plan.topicTitle = read.required<QString>(u"topicTitle");
    plan.spanIDs = read.required<QStringList>(u"spanIDs");
    plan.sourceIDs = read.required<QStringList>(u"sourceIDs");
    plan.firstSourceStartChar = read.required<qint64>(u"firstSourceStartChar");
    if (read.failed())
        return std::unexpected(read.error());
    return plan;
}

// The kind is stored as text from toString, and fromJson turns it back with
// longSessionInsightKindFromString. A new kind has to be known to both functions, or outcomes
// written with it cannot be read again.
JsonValue SynthesizedMeetingOutcome::toJson() const
{
    return JsonObject {
        { QStringLiteral("type"), toString(type) },
        { QStringLiteral("title"), title },
        { QStringLiteral("detail"), detail },
        { QStringLiteral("sourceIDs"), analysis_json::texts(sourceIDs) },
    };
}

JsonReadResult<SynthesizedMeetingOutcome> SynthesizedMeetingOutcome::fromJson(const JsonReader& reader)
{
    analysis_json::FieldReader read(reader);
    SynthesizedMeetingOutcome outcome;
    // No narrowing to decision, action or pending happens here, because a discussion is legal as a
    // stage note's point and uses this same reader.
    outcome.type = read.requiredEnum(u"type", &longSessionInsightKindFromString);
    outcome.title = read.required<QString>(u"title");
    outcome.detail = read.required<QString>(u"detail");
    outcome.sourceIDs = read.required<QStringList>(u"sourceIDs");
    if (read.failed())
        return std::unexpected(read.error());
    return outcome;
}

JsonValue SynthesizedMeetingTopic::toJson() const
{
    return JsonObject {
        { QStringLiteral("topicID"), topicID },
        { QStringLiteral("topicIndex"), topicIndex },
        { QStringLiteral("topicTitle"), topicTitle },
        { QStringLiteral("narrative"), narrative },
        { QStringLiteral("narrativeSourceIDs"), analysis_json::texts(narrativeSourceIDs) },
        { QStringLiteral("outcomes"), outcomesJson(outcomes) },
        { QStringLiteral("firstSourceStartChar"), firstSourceStartChar },
    };
}

JsonReadResult<SynthesizedMeetingTopic> SynthesizedMeetingTopic::fromJson(const JsonReader& reader)
{
    analysis_json::FieldReader read(reader);
    SynthesizedMeetingTopic topic;
    topic.topicID = read.required<QString>(u"topicID");
    topic.topicIndex = read.required<qint64>(u"topicIndex");
    topic.topicTitle = read.required<QString>(u"topicTitle");
    // An empty narrative is a valid value, but its key must still be present.
    topic.narrative = read.required<QString>(u"narrative");
    topic.narrativeSourceIDs = read.required<QStringList>(u"narrativeSourceIDs");
    // A topic without outcomes is stored with an empty list. Leaving the key out is an error, not
    // another way to say "none".
    topic.outcomes
        = read.requiredList<SynthesizedMeetingOutcome>(u"outcomes", &SynthesizedMeetingOutcome::fromJson);
    topic.firstSourceStartChar = read.required<qint64>(u"firstSourceStartChar");
    if (read.failed())
        return std::unexpected(read.error());
    return topic;
}

JsonValue TopicSubstageNote::toJson() const
{
    return JsonObject {
        { QStringLiteral("partIndex"), partIndex },
        { QStringLiteral("summary"), summary },
        { QStringLiteral("points"), outcomesJson(points) },
        { QStringLiteral("sourceIDs"), analysis_json::texts(sourceIDs) },
    };
}

JsonReadResult<TopicSubstageNote> TopicSubstageNote::fromJson(const JsonReader& reader)
{
    analysis_json::FieldReader read(reader);
    TopicSubstageNote note;
    note.partIndex = read.required<qint64>(u"partIndex");
    note.summary = read.required<QString>(u"summary");
    // Same element reader as for a topic's outcomes; the key alone differs, `points` here and
    // `outcomes` there.
    note.points
        = read.requiredList<SynthesizedMeetingOutcome>(u"points", &SynthesizedMeetingOutcome::fromJson);
    note.sourceIDs = read.required<QStringList>(u"sourceIDs");
    if (read.failed())
        return std::unexpected(read.error());
    return note;
}

// The input text is stored as it was built, so a batch read back needs no rebuilding from its
// candidate ids.
JsonValue OverviewBatch::toJson() const
{
    return JsonObject {
        { QStringLiteral("input"), input },
        { QStringLiteral("candidateIDs"), analysis_json::texts(candidateIDs) },
    };
}

JsonReadResult<OverviewBatch> OverviewBatch::fromJson(const JsonReader& reader)
{
    analysis_json::FieldReader read(reader);
    OverviewBatch batch;
    batch.input = read.required<QString>(u"input");
    batch.candidateIDs = read.required<QStringList>(u"candidateIDs");
    if (read.failed())
        return std::unexpected(read.error());
    return batch;
}

// Unknown ids are skipped without a placeholder, so the result can be shorter than `ids` and its
// positions need not match. With ids S000001, S000099, S000003 and no unit for the second, two
// starts come back. The list is empty when no id is known, which a caller must handle before
// taking a minimum.
QList<qint64> sourceStarts(const QStringList& ids, const LongSessionSourceSegmenter::UnitsByID& unitsByID)
{
    QList<qint64> starts;
    for (const QString& id : ids) {
        const auto unit = unitsByID.constFind(id);
        if (unit != unitsByID.constEnd())
            starts.append(unit->startChar);
    }
    return starts;
}

// An id has to pass both tests, since the allowed set and the unit map are separate arguments and
// need not agree. For ids S000003, S000009, S000003, both allowed but S000009 without a unit, the
// result is S000003 alone.
QStringList allowedKnownIDs(const QStringList& ids, const QSet<QString>& allowedSourceIDs,
    const LongSessionSourceSegmenter::UnitsByID& unitsByID)
{
    QStringList kept;
    for (const QString& id : ids) {
        if (allowedSourceIDs.contains(id) && unitsByID.contains(id))
            kept.append(id);
    }
    return orderedUnique(kept);
}

// Two outcomes may cite the same unit, and it then appears twice here. A caller that needs each id
// once has to reduce the list itself.
QStringList outcomeSourceIDs(const QList<SynthesizedMeetingOutcome>& outcomes)
{
    QStringList ids;
    for (const SynthesizedMeetingOutcome& outcome : outcomes)
        ids.append(outcome.sourceIDs);
    return ids;
}

// One id per span at the same position, so index i in the result belongs to span i.
QStringList spanIDs(const QList<MeetingWindowTopicSpan>& spans)
{
    QStringList ids;
    ids.reserve(spans.size());
    for (const MeetingWindowTopicSpan& span : spans)
        ids.append(span.id);
    return ids;
}

} // namespace velmora::PostMeetingAnalysis
