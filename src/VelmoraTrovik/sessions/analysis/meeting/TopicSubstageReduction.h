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

#include <optional>

namespace velmora::PostMeetingAnalysis {

// Merging adjacent stage notes of one topic. The cloud and the local variant
// send the same text; only the local one names its answer shape.
StructureMode makeMeetingTopicSubstageReduceMode(
    qint64 maxInputCharacters, bool cloudMeeting, const std::optional<QString>& transcriptLanguageHint);

// The notes shrunk until their rendering fits `subNoteBudget` characters,
// for at most three levels: adjacent notes that fit together (else pairs)
// are merged by one call each, or without the model when the answer gives no
// note or (locally) the call fails. Each level numbers its notes from 1.
// Fails with a cancellation, and on a cloud meeting with a call's error.
//
// `run`, `context` and `environment` must outlive the call.
QCoro::Task<Result<QList<TopicSubstageNote>>> reduceOversizedSubstageNotesIfNeeded(
    QList<TopicSubstageNote> notes, AlignedMeetingTopicPlan plan, QSet<QString> allowedIDs,
    const LongSessionSourceSegmenter::UnitsByID& unitsByID, qint64 subNoteBudget,
    PostMeetingCapabilityProfile profile, bool cloudMeeting, LongSessionAnalysisRun& run,
    const LongSessionAnalysisStageContext& context,
    const LongSessionTranscriptStore::Environment& environment);

// The model-free merge of batch `batchNumber` of `batchCount`: summaries
// joined and cut to the level's share of the budget (at least 320), the
// first 8 points, the ids shortened to 6.
TopicSubstageNote fallbackMergedSubstageNote(
    const QList<TopicSubstageNote>& batch, qint64 batchNumber, qint64 batchCount, qint64 subNoteBudget);

} // namespace velmora::PostMeetingAnalysis
