#pragma once

#include "VelmoraTrovik/sessions/analysis/LongSessionMeetingCandidate.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingAnalysis.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingAnalysisStages.h"
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTopicRecords.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRun.h"
#include "VelmoraTrovik/sessions/analysisrecords/PostMeetingCapabilityProfile.h"
#include "VelmoraTrovik/sessions/store/LongSessionOverviewState.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include "VelmoraBase/core/Error.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <optional>

// A meeting's title and overview: level by level from its final notes when
// they are too long for one call, or in one call from its written topics.
namespace velmora::PostMeetingAnalysis {

// The title and overview of a meeting, and how their making went.
struct MeetingOverviewResult {
    std::optional<QString> title;
    // Only with a completed state.
    std::optional<QString> summary;
    LongSessionOverviewState state;

    bool operator==(const MeetingOverviewResult&) const = default;
};

// The overview of the notes in levels: batches of notes under the merge
// input limit (at least 800), one call each; the overviews of a level
// batched again, until one batch is left, whose title and overview are the
// meeting's. Progress in batches goes to `onProgress` on the main thread,
// awaited. Every batch input is kept as "<unit>-input.json". Fails only with
// a cancellation; any other failure ends in a failed state (with the
// provider's message, secrets masked, for a thrown error).
//
// `run`, `context` and `environment` must outlive the call.
QCoro::Task<Result<MeetingOverviewResult>> generateMeetingOverview(
    QList<LongSessionMeetingCandidate> candidates, QString source, PostMeetingCapabilityProfile profile,
    LongSessionAnalysisRun& run, const LongSessionAnalysisStageContext& context,
    const LongSessionTranscriptStore::Environment& environment,
    LongSessionPostMeetingAnalysis::OverviewProgressHandler onProgress);

// "[FINAL_MEETING_TOPICS]" and, per topic, "[TOPIC n] title", "脉络: "
// and its narrative, and one "- kind: title — detail" line per outcome.
QString formatTopicsForOverview(const QList<SynthesizedMeetingTopic>& topics);

// The title and overview of a meeting written topic by topic: one call over
// the topic list, or, for a local meeting whose list is over its budget, the
// level-by-level overview of the cards. Leaked card ids are removed from
// both, an overview in the other language is dropped, a long title gets its
// one shortening call. Fails only with a cancellation, except that the
// level-by-level overview passes its own failures on.
//
// `run`, `context` and `environment` must outlive the call.
QCoro::Task<Result<MeetingOverviewResult>> generateTopicMeetingOverviewAndTitle(
    QList<SynthesizedMeetingTopic> topics, QList<LongSessionMeetingCandidate> candidates, QString rawText,
    PostMeetingCapabilityProfile profile, bool cloudMeeting, LongSessionAnalysisRun& run,
    const LongSessionAnalysisStageContext& context,
    const LongSessionTranscriptStore::Environment& environment);

} // namespace velmora::PostMeetingAnalysis
