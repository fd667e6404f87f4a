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
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// The meeting's topics from the spans of all its windows: batches of span
// lines under a character budget, one model call each, a global call over
// one digest line per batch topic when there were several batches, equal
// titles joined, topics numbered "T01"… in transcript order.
namespace velmora::PostMeetingAnalysis {

// The artifact the pipeline keeps the alignment under.
inline const QString kAlignedTopicsArtifactName = QStringLiteral("aligned-topics.json");

StructureMode makeMeetingTopicAlignmentMode(
    qint64 maxInputCharacters, bool cloudMeeting, const std::optional<QString>& transcriptLanguageHint);

// One topic of an alignment answer: its title and the ids it groups.
struct AlignmentAnswerTopic {
    QString title;
    QStringList ids;

    bool operator==(const AlignmentAnswerTopic&) const = default;
};

// The topics of a {"topics": [{"topicTitle", "spanIDs"}]} answer whose ids
// all lie in `allowedSpanIDs`, in answer order. Strict reading fails with
// `malformedResponse` for any fault (no such object, another stage's
// envelope, a bad element or title, an empty, repeated, foreign or shared
// id); lenient reading skips the faulty elements and never fails.
Result<QList<AlignmentAnswerTopic>> parseTopicAlignmentStrictIfNeeded(
    const QString& answer, const QSet<QString>& allowedSpanIDs, bool strictCloudCheck);

// The plans of all spans. A stored alignment is returned without a call
// while it still places every current span. A failed cloud batch marks the
// run failed ("cloud-meeting-topic-align-failed:<batch>"), stores it and
// fails; a failed local batch leaves its spans as topics of their own; the
// global call never fails the alignment. Fails with a cancellation when the
// task is cancelled.
//
// `run`, `context` and `environment` must outlive the call.
QCoro::Task<Result<QList<AlignedMeetingTopicPlan>>> alignMeetingTopicSpans(
    QList<MeetingWindowTopicSpan> spans, PostMeetingCapabilityProfile profile, bool cloudMeeting,
    LongSessionAnalysisRun& run, const LongSessionAnalysisStageContext& context,
    const LongSessionTranscriptStore::Environment& environment);

} // namespace velmora::PostMeetingAnalysis
