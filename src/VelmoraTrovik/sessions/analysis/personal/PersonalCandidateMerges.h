#pragma once

#include "VelmoraTrovik/sessions/analysis/LongSessionMeetingCandidate.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionSourceSegmenter.h"

#include <QList>
#include <QString>

#include <optional>

// The pieces of a merge round over candidates: packing them into batches
// under a character limit (by position, by title or by relatedness), the
// text of a batch as the model reads it, and the judge of the model's merge
// operations. Pure functions; any thread.
namespace velmora::PostMeetingAnalysis {

// How strictly a merge answer is read.
enum class MergePolicy {
    idMerge, // two or more ids; without details the merged card keeps all of theirs
    sourceCited, // each detail cites the merged cards' source units, kind exact, numbers and ids checked
    candidateCited, // each detail cites the candidates it rests on; drops allowed
};

using MergeUnits = std::optional<LongSessionSourceSegmenter::UnitsByID>;

// The candidates in batches: global rounds by folded title, local rounds by
// position; with units, each trial batch rendered and measured, else an
// estimate of 80 characters plus title and details per card. A card over
// the limit forms a batch of its own. Compact local rounds with units are
// the related batches.
QList<QList<LongSessionMeetingCandidate>> mergeBatches(const QList<LongSessionMeetingCandidate>& candidates,
    qint64 characterLimit, bool globalRound, bool compactLocal, const MergeUnits& sourceUnits);

// Batches of at most four related candidates: each seed with the remaining
// candidates that share the most tokens with it, while they fit.
QList<QList<LongSessionMeetingCandidate>> relatedLocalMeetingBatches(
    const QList<LongSessionMeetingCandidate>& candidates, qint64 characterLimit,
    const LongSessionSourceSegmenter::UnitsByID& sourceUnits);

// The batch's candidate lines and, with units, their source ids and the
// evidence they cite.
QString mergeInput(const QList<LongSessionMeetingCandidate>& batch, bool global, bool compactLocal,
    const MergeUnits& sourceUnits);

// The batch after the answer's accepted operations: merged candidates in
// operation order, then the untouched ones. A rejected operation changes
// nothing.
QList<LongSessionMeetingCandidate> applyMergeOperations(const QString& answer,
    const QList<LongSessionMeetingCandidate>& batch, MergePolicy policy, const MergeUnits& sourceUnits);

} // namespace velmora::PostMeetingAnalysis
