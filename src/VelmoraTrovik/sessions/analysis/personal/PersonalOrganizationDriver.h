#pragma once

#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingAnalysisStages.h"

#include <QCoro/QCoroTask>

#include <QString>

// The topic organisation of a personal run's cards in batches, each with the
// topics of earlier batches and some of their points read-only, at most one
// repair call per batch and three per execution, all progress kept in a
// checkpoint so that a continued run repeats no accepted call.
namespace velmora::PostMeetingAnalysis {

inline const QString kOrganizationCheckpointName = QStringLiteral("personal-organization-checkpoint.json");
inline const QString kOrganizationCandidatesName = QStringLiteral("personal-candidates.json");

// Every card once, placed, in the canonical organised order. The calls go
// through `stages.performCall`.
QCoro::Task<Result<QList<LongSessionMeetingCandidate>>> organizePersonalCandidates(
    const LongSessionPostMeetingAnalysisStages& stages, const QList<LongSessionMeetingCandidate>& candidates,
    const QString& recordContext, const PostMeetingCapabilityProfile& profile, LongSessionAnalysisRun& run,
    const LongSessionAnalysisStageContext& context);

} // namespace velmora::PostMeetingAnalysis
