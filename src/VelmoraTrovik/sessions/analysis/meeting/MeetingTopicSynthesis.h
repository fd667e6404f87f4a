#pragma once

#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingAnalysisStages.h"
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTopicRecords.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRun.h"
#include "VelmoraTrovik/sessions/analysisrecords/PostMeetingCapabilityProfile.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/values/StructureMode.h"

#include "VelmoraBase/core/Error.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <optional>

namespace velmora::PostMeetingAnalysis {

// The note of one topic, from its source lines or from its stage notes. The
// cloud and the local variant send the same text; only the local one names
// its answer shape.
StructureMode makeMeetingTopicSynthesisMode(
    qint64 maxInputCharacters, bool cloudMeeting, const std::optional<QString>& transcriptLanguageHint);

// The closed-loop note of one aligned topic: one call over all its source
// lines when they fit the topic budget, else one stage-note call per part,
// the notes reduced, and a final call over them and the key source lines
// that still fit. A cloud meeting fails (the run marked failed with the
// step's reason and stored) on any failed, rejected or empty call; a local
// meeting falls back to salvage, span notes and the topic told by its spans,
// and fails only with a cancellation. `topicUnits` are in transcript order.
//
// `run`, `context` and `environment` must outlive the call.
QCoro::Task<Result<SynthesizedMeetingTopic>> synthesizeOneMeetingTopic(AlignedMeetingTopicPlan plan,
    QList<LongSessionSourceUnit> topicUnits, QList<MeetingWindowTopicSpan> relatedSpans,
    const LongSessionSourceSegmenter::UnitsByID& unitsByID, PostMeetingCapabilityProfile profile,
    bool cloudMeeting, LongSessionAnalysisRun& run, const LongSessionAnalysisStageContext& context,
    const LongSessionTranscriptStore::Environment& environment);

// The parts of an over-long topic: units in order, each estimated at its id
// and text plus 4, a part opening at 160 and closing before it would pass
// `partBudget` (a unit over it stands alone).
QList<QList<LongSessionSourceUnit>> topicParts(const QList<LongSessionSourceUnit>& units, qint64 partBudget);

// The budget the stage notes are reduced to: the merge input limit less
// 1,200 from a limit of 3,400 on, else 2,200.
qint64 substageNoteBudget(const PostMeetingCapabilityProfile& profile);

// The final call's input: the rendered notes, cut 360 characters below the
// topic budget, then as many key source lines as the rest of the budget
// takes (a line that does not fit is passed over; fewer than 16 characters
// left end the list).
QString topicFinalSynthesisInput(const QString& topicTitle, const QList<TopicSubstageNote>& notes,
    const QStringList& keyIDs, const LongSessionSourceSegmenter::UnitsByID& unitsByID, qint64 topicBudget);

} // namespace velmora::PostMeetingAnalysis
