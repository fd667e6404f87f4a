#pragma once

#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingAnalysisStages.h"

#include <QCoro/QCoroTask>

#include <QString>

// The source fidelity review of one window's personal cards: the cards go
// to the model in batches that fit the input budget, each answer is applied
// strictly and kept in the evidence-call cache, so a resumed run reviews an
// unchanged batch without a call.
namespace velmora::PostMeetingAnalysis {

inline const QString kFidelityReviewPromptVersion
    = QStringLiteral("post-personal-fidelity-review-json-v6-role-correction-style");

// The review mode for an input of `inputCharacters` characters and the
// run's frame.
StructureMode makeFidelityReviewMode(qint64 inputCharacters, const std::optional<PersonalSourceFrame>& frame);

// The reviewed cards, the batches' results in batch order; no call for no
// cards. A truncated answer fails with "review-output-truncated", a
// malformed one with "review-malformed-response"; every other failure is
// passed on, and batches reviewed before it keep their stored answers.
QCoro::Task<Result<QList<LongSessionMeetingCandidate>>> reviewPersonalCandidates(
    const LongSessionPostMeetingAnalysisStages& stages, const QList<LongSessionMeetingCandidate>& candidates,
    const LongSessionAnalysisWindow& window, const LongSessionSourceSegmenter::UnitsByID& unitsByID,
    const QString& recordContext, const PostMeetingCapabilityProfile& profile, LongSessionAnalysisRun& run,
    const LongSessionAnalysisStageContext& context);

} // namespace velmora::PostMeetingAnalysis
