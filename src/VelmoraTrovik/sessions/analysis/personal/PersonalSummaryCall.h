#pragma once

#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingAnalysisStages.h"
#include "VelmoraTrovik/sessions/analysis/personal/PersonalSummaryInputs.h"

#include "VelmoraBase/core/Error.h"

#include <QCoro/QCoroTask>

#include <QString>

// The one model call of the personal summary, whoever drives it: its mode,
// output budget and prompt version, the strict reading of its answer and,
// for a cloud run with a recovery identity, the cached answer of each unit so
// that a second execution repeats no finished call. Also the read-only check
// whether an identical cloud leaf request was archived as cut.
namespace velmora::PostMeetingAnalysis {

inline const QString kLocalSummaryPromptVersion
    = QStringLiteral("post-personal-final-summary-json-v4-hierarchical");
inline const QString kCloudLeafSummaryPromptVersion
    = QStringLiteral("post-personal-final-summary-json-v9-structured-prose");
inline const QString kCloudTopicSummaryPromptVersion
    = QStringLiteral("post-personal-final-summary-json-v9-structured-prose-topic-tuples-v1");

bool isCloudRun(const LongSessionAnalysisRun& run);

// The output tokens of one call: a leaf at most 1,024 on the cloud and 1,536
// elsewhere, every other task the profile's merge output.
qint64 personalSummaryOutputBudget(
    PersonalSummaryTask task, bool cloud, const PostMeetingCapabilityProfile& profile);

QString personalSummaryPromptVersion(PersonalSummaryTask task, bool cloud);

// The digest the cached answer of a call is kept under: the recovery
// identity, the card organisation and cloud prompt versions, the task, the
// whole input and the budget. The unit id is not part of it.
QString personalSummaryCallIdentity(
    const LongSessionAnalysisRun& run, PersonalSummaryTask task, const QString& input, qint64 budget);

// "personal-summary-cache-" + the unit id made file-safe + ".json".
QString personalSummaryCacheName(const QString& unitID);

// The parsed summary of one call. A cloud run is refused before anything
// else when its record context or runtime identity changed (superseded) or
// the input is over the merge input limit (inputTruncated); an answer the
// reader rejects is malformedResponse and is not kept.
QCoro::Task<Result<QString>> performPersonalSummaryCall(const LongSessionPostMeetingAnalysisStages& stages,
    QString input, QString unitID, PersonalSummaryTask task, const PostMeetingCapabilityProfile& profile,
    LongSessionAnalysisRun& run, const LongSessionAnalysisStageContext& context);

// Whether the run folder holds a failed, cut ("length") summary attempt of
// this unit and input at the cloud leaf budget whose archived request is the
// very one a cloud leaf call would send now (provider, model, endpoint,
// sampling, limits and both prompts). Reads only inside the run folder.
bool personalSummaryHasArchivedTruncation(const QString& input, const QString& unitID,
    const PostMeetingCapabilityProfile& profile, const LongSessionAnalysisRun& run,
    const LongSessionAnalysisStageContext& context);

} // namespace velmora::PostMeetingAnalysis
