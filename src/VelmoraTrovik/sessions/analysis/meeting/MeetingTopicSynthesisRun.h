#pragma once

#include "VelmoraTrovik/sessions/analysis/LongSessionMeetingCandidate.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingAnalysis.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingAnalysisStages.h"
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTopicRecords.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRun.h"
#include "VelmoraTrovik/sessions/analysisrecords/PostMeetingCapabilityProfile.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightItem.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include "VelmoraBase/core/Error.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>

#include <optional>

// The synthesis of every aligned topic, one at a time, each kept as a run
// artifact and reported with the items the user sees meanwhile, and the
// finished topics as meeting cards placed in their topics.
namespace velmora::PostMeetingAnalysis {

// "synthesized-topic-<id>.json": the written topic.
QString synthesizedTopicArtifactName(const QString& topicID);
// "synthesized-topic-<id>-plan.json": the digest of the plan it was written
// for, so that a topic is reused only for the same plan.
QString synthesizedTopicPlanArtifactName(const QString& topicID);
// The digest of a plan's topic id, span ids and source ids.
QString topicPlanDigest(const AlignedMeetingTopicPlan& plan);

// The cards of one topic, numbered `index` ("T%02d"): its narrative card
// ("-NARRATIVE") and one card per outcome with a known unit ("-O%02d" of the
// outcome's position). None when its title or narrative units are missing.
QList<LongSessionMeetingCandidate> materializeOneTopicCandidates(const SynthesizedMeetingTopic& topic,
    qint64 index, const LongSessionSourceSegmenter::UnitsByID& unitsByID);
// The cards of all topics, numbered in transcript order (equal starts by
// topic index).
QList<LongSessionMeetingCandidate> materializeTopicsIntoCandidates(
    const QList<SynthesizedMeetingTopic>& topics, const LongSessionSourceSegmenter::UnitsByID& unitsByID);

// The items shown while topics are written: a finished topic's items, else
// one placeholder ("-OUTLINE") citing the plan's first known unit; `seq`
// from 1 in plan order.
QList<LongSessionInsightItem> buildProgressiveMeetingItems(const QList<AlignedMeetingTopicPlan>& plans,
    const QHash<QString, SynthesizedMeetingTopic>& completedByTopicID,
    const LongSessionSourceSegmenter::UnitsByID& unitsByID, const QDateTime& createdAt);

// One report of a pipeline stage, handed to `handler` on the main thread
// and awaited; nothing without a handler.
QCoro::Task<void> emitMeetingStageProgress(LongSessionAnalysisRun run, qint64 completedSteps,
    qint64 totalSteps, QList<LongSessionInsightItem> items, std::optional<MeetingProgressStage> meetingStage,
    LongSessionPostMeetingAnalysis::ProgressHandler handler);

// Writes every plan's topic in order (a plan without a known unit is
// skipped), reusing a stored topic written for the same plan, storing each
// new one before reporting it. Fails with a cancellation, a synthesis error
// or a store error; the topics stored so far stay stored.
//
// `run`, `context` and `environment` must outlive the call.
QCoro::Task<Result<QList<SynthesizedMeetingTopic>>> synthesizeAlignedMeetingTopics(
    QList<AlignedMeetingTopicPlan> plans, QList<MeetingWindowTopicSpan> allSpans,
    const LongSessionSourceSegmenter::UnitsByID& unitsByID, PostMeetingCapabilityProfile profile,
    bool cloudMeeting, qint64 scanStepsCompleted, qint64 totalSteps, LongSessionAnalysisRun& run,
    const LongSessionAnalysisStageContext& context,
    const LongSessionTranscriptStore::Environment& environment,
    LongSessionPostMeetingAnalysis::ProgressHandler onProgress);

} // namespace velmora::PostMeetingAnalysis
