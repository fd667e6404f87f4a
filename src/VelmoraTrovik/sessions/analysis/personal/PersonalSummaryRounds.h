#pragma once

#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingAnalysisStages.h"
#include "VelmoraTrovik/sessions/analysis/personal/PersonalSummaryInputs.h"

#include "VelmoraBase/core/Error.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The summary of a personal recording from its final cards, as a small tree
// of summary calls: one call when the cards fit one input, else leaf calls
// over batches and reduction rounds until one text is left, the last call
// always with the task `final`. A cut answer halves its batch or group.
// Locally the calls repeat on every execution; on the cloud the tree works
// over whole cards with the call cache, split records and an assembly-failure
// record, so that a second execution repeats no finished call.
namespace velmora::PostMeetingAnalysis {

inline const QString kPersonalSummaryAssemblyFailureName
    = QStringLiteral("personal-summary-assembly-failure.json");
inline const QString kPersonalSummarySplitVersion = QStringLiteral("whole-card-bisection-v1-depth3");

// The local reduction input: "[PARTIAL_PERSONAL_SUMMARIES]" and one
// "[Pn] text" line per text.
QString localPersonalReductionInput(const QStringList& texts);

// Greedy groups of texts within the limit, each text costing its length
// plus 16 over a group's 32; a text over the limit is a group of its own.
QList<QStringList> boundedTextBatches(const QStringList& texts, qint64 characterLimit);

// "personal-summary-split-" + the unit id made file-safe + ".json".
QString personalSummarySplitName(const QString& unitID);
// The digest of the leaf's call identity and the bisection version.
QString personalSummarySplitIdentity(const QString& callIdentity);

// The run's summary: the cloud tree for a cloud run, the local rounds
// otherwise. Every call goes through `stages.performCall`.
QCoro::Task<Result<QString>> generatePersonalSummary(const LongSessionPostMeetingAnalysisStages& stages,
    const QList<LongSessionMeetingCandidate>& candidates, const PostMeetingCapabilityProfile& profile,
    LongSessionAnalysisRun& run, const LongSessionAnalysisStageContext& context);

// The same summary as the run's stage takes it.
QCoro::Task<Result<std::optional<QString>>> generatePersonalSummaryStage(
    const LongSessionPostMeetingAnalysisStages& stages, const QList<LongSessionMeetingCandidate>& candidates,
    const PostMeetingCapabilityProfile& profile, LongSessionAnalysisRun& run,
    const LongSessionAnalysisStageContext& context);

QCoro::Task<Result<QString>> generateCloudPersonalSummary(const LongSessionPostMeetingAnalysisStages& stages,
    const QList<LongSessionMeetingCandidate>& candidates, const PostMeetingCapabilityProfile& profile,
    LongSessionAnalysisRun& run, const LongSessionAnalysisStageContext& context);

// The parts of one cloud leaf in card order: one when it was answered
// whole, those of its halves when it was cut (down to depth 3).
QCoro::Task<Result<QList<PersonalSummaryPart>>> generateCloudPersonalSummaryLeaf(
    const LongSessionPostMeetingAnalysisStages& stages, QList<LongSessionMeetingCandidate> leaf,
    const QList<LongSessionMeetingCandidate>& all, QString frame, QString unitID, int depth,
    const PostMeetingCapabilityProfile& profile, LongSessionAnalysisRun& run,
    const LongSessionAnalysisStageContext& context);

} // namespace velmora::PostMeetingAnalysis
