#pragma once

#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTopicRecords.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRun.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// What one-topic synthesis makes of its answers without a model: the topics
// of one answer folded into one, the count of dropped outcomes, the repair
// of an answer cut inside its closing "narrativeSourceIDs" list, and the
// notes made from the topic's window spans when no answer can be used.
// Pure functions except where the run is changed; any thread.
namespace velmora::PostMeetingAnalysis {

// One topic of the plan from the parsed topics: none gives the plan's title
// as title and narrative and the fallback ids; one is taken as it is;
// several are joined (first non-empty title, narratives joined by a space,
// ids each once, outcomes in order).
SynthesizedMeetingTopic coalesceParsedTopicsIntoOne(const QList<SynthesizedMeetingTopic>& topics,
    const AlignedMeetingTopicPlan& plan, const QStringList& fallbackSourceIDs);

// The run's dropped count under `key`, removed for 0 (and the table with it
// when nothing is left). Not stored.
void recordDroppedOutcomes(qint64 count, const QString& key, LongSessionAnalysisRun& run);

// The answer cut inside its last top-level key "narrativeSourceIDs", after
// "narrative" and "outcomes", closed again with the first 12 complete ids of
// that list; none for any other cut.
std::optional<QString> salvageTruncatedTopicSynthesisJSON(const QString& rawOutput);

// The topic of a cut answer that the repair can close, read leniently; its
// dropped count is recorded. None when nothing usable is left.
std::optional<SynthesizedMeetingTopic> salvageTruncatedTopicSynthesis(const std::optional<QString>& rawOutput,
    const QSet<QString>& allowedSourceIDs, const LongSessionSourceSegmenter::UnitsByID& unitsByID,
    const AlignedMeetingTopicPlan& plan, const QStringList& fallbackSourceIDs, LongSessionAnalysisRun& run);

// The topic told by its window spans' summaries, citing their known units
// (else its first three units), without outcomes.
SynthesizedMeetingTopic fallbackTopicFromSpans(const AlignedMeetingTopicPlan& plan,
    const QList<MeetingWindowTopicSpan>& relatedSpans, const QList<LongSessionSourceUnit>& topicUnits,
    const LongSessionSourceSegmenter::UnitsByID& unitsByID);

// The note of part `partIndex` told by the spans that touch its units; none
// when they say nothing.
std::optional<TopicSubstageNote> spanNoteOfPart(qint64 partIndex,
    const QList<LongSessionSourceUnit>& partUnits, const QList<MeetingWindowTopicSpan>& relatedSpans);

} // namespace velmora::PostMeetingAnalysis
