#pragma once

#include "VelmoraTrovik/sessions/analysisrecords/LongSessionSourceSegmenter.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightKind.h"

#include "VelmoraBase/json/JsonReader.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

// The records of a meeting's topic road, kept as run artifacts: the spans
// each window scan found, the topics aligned from them, the written topics
// with their outcomes, the stage notes of an over-long topic and the input
// batches of the meeting overview. Every record is stored as one JSON object
// with its fields in declaration order, every key required when read. Plain
// values; any thread.
namespace velmora {
class JsonValue;
}

namespace velmora::PostMeetingAnalysis {

// One stretch of one topic found by the scan of one window.
struct MeetingWindowTopicSpan {
    // The window id, "-S" and the span's number in the window ("W0001-S01").
    QString id;
    QString windowID;
    QString topic;
    QString summary;
    QStringList sourceIDs;
    // The earliest start of the span's units in the transcript.
    qint64 firstSourceStartChar = 0;

    bool operator==(const MeetingWindowTopicSpan&) const = default;

    JsonValue toJson() const;
    static JsonReadResult<MeetingWindowTopicSpan> fromJson(const JsonReader& reader);
};

// One meeting topic: the spans of all windows that the alignment grouped.
struct AlignedMeetingTopicPlan {
    // "T01", "T02", … in meeting order.
    QString topicID;
    qint64 topicIndex = 0;
    QString topicTitle;
    QStringList spanIDs;
    QStringList sourceIDs;
    qint64 firstSourceStartChar = 0;

    bool operator==(const AlignedMeetingTopicPlan&) const = default;

    JsonValue toJson() const;
    static JsonReadResult<AlignedMeetingTopicPlan> fromJson(const JsonReader& reader);
};

// A decision, action or open point of a topic (a discussion only as a stage
// note's point).
struct SynthesizedMeetingOutcome {
    LongSessionInsightKind type = LongSessionInsightKind::discussion;
    QString title;
    QString detail;
    QStringList sourceIDs;

    bool operator==(const SynthesizedMeetingOutcome&) const = default;

    JsonValue toJson() const;
    static JsonReadResult<SynthesizedMeetingOutcome> fromJson(const JsonReader& reader);
};

// The written note of one topic: how it went, and what came of it.
struct SynthesizedMeetingTopic {
    QString topicID;
    qint64 topicIndex = 0;
    QString topicTitle;
    // May be empty when the topic has outcomes.
    QString narrative;
    QStringList narrativeSourceIDs;
    // In answer order; order matters for equality.
    QList<SynthesizedMeetingOutcome> outcomes;
    qint64 firstSourceStartChar = 0;

    bool operator==(const SynthesizedMeetingTopic&) const = default;

    JsonValue toJson() const;
    static JsonReadResult<SynthesizedMeetingTopic> fromJson(const JsonReader& reader);
};

// The note of one part (or of merged adjacent parts) of a topic too long
// for one synthesis call.
struct TopicSubstageNote {
    // From 1 within its list.
    qint64 partIndex = 0;
    QString summary;
    QList<SynthesizedMeetingOutcome> points;
    QStringList sourceIDs;

    bool operator==(const TopicSubstageNote&) const = default;

    JsonValue toJson() const;
    static JsonReadResult<TopicSubstageNote> fromJson(const JsonReader& reader);
};

// One input batch of the level-by-level meeting overview, and the final
// notes it covers (each once, in order of first appearance).
struct OverviewBatch {
    QString input;
    QStringList candidateIDs;

    bool operator==(const OverviewBatch&) const = default;

    JsonValue toJson() const;
    static JsonReadResult<OverviewBatch> fromJson(const JsonReader& reader);
};

// The list steps the topic stages share.

// The starts of the known units among `ids`, in the ids' order.
QList<qint64> sourceStarts(const QStringList& ids, const LongSessionSourceSegmenter::UnitsByID& unitsByID);
// The ids that are allowed and name a known unit, in order, each once.
QStringList allowedKnownIDs(const QStringList& ids, const QSet<QString>& allowedSourceIDs,
    const LongSessionSourceSegmenter::UnitsByID& unitsByID);
// The ids of the topic's outcomes, outcome after outcome (repeats kept).
QStringList outcomeSourceIDs(const QList<SynthesizedMeetingOutcome>& outcomes);
QStringList spanIDs(const QList<MeetingWindowTopicSpan>& spans);

} // namespace velmora::PostMeetingAnalysis
