#pragma once

#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingAnalysis.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingAnalysisStages.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRun.h"
#include "VelmoraTrovik/sessions/analysisrecords/PostMeetingCapabilityProfile.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include "VelmoraBase/concurrency/CancellationToken.h"
#include "VelmoraBase/core/Error.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace velmora {
class AppSettings;
class LongSessionAnalysisRunTable;
} // namespace velmora

// The analysis of a meeting: windows planned, a run created or resumed and
// published as the session's pending run, one pass over a short meeting or a
// window-by-window topic scan of a long one, then alignment, synthesis, the
// overview and "final.json"; a run whose windows failed too much ends
// partial instead.
namespace velmora::PostMeetingAnalysis {

inline const QString kMeetingCloudPromptVersion = QStringLiteral("post-meeting-topic-first-cloud-v2");
inline const QString kMeetingLocalPromptVersion = QStringLiteral("post-meeting-topic-first-local-v2");

// The fixed run errors of the meeting road, the same words in every
// interface language.
inline const QString kSourceCheckDroppedError = QStringLiteral("部分观点未通过来源检查，已保留其他结果。");
inline const QString kTruncatedWindowError = QStringLiteral("本段模型输出未完整返回，其他结果已保留。");
inline const QString kRepeatedTruncationError
    = QStringLiteral("模型连续返回过长内容，已停止本次提炼，避免继续重复拆分重试。");

// Runs or resumes the topic analysis of a meeting. Progress reaches
// `onProgress` on the main thread, awaited. Fails with a cancellation (the
// run stays running), a rejected cloud answer, or a store error.
//
// `settings`, `runs` and `environment` must outlive the call.
QCoro::Task<Result<LongSessionPostMeetingAnalysis::Outcome>> runMeetingTopicPipeline(
    LongSessionPostMeetingAnalysis::RunRequest request, const AppSettings& settings,
    LongSessionPostMeetingAnalysis::ProgressHandler onProgress, CancellationToken cancel,
    LongSessionAnalysisRunTable& runs, const LongSessionTranscriptStore::Environment& environment);

// Ends a meeting run as partial with the failed windows and error its caller
// wrote. A cloud run over a transcript within the whole-transcript limit, in
// a session without a title of its own, first asks for a title, keeps it as
// "title.json" and gives it to the session; a failure of that step leaves no
// trace but a cancellation, which is passed on with the run unchanged.
//
// `run`, `context` and `environment` must outlive the call.
QCoro::Task<Result<LongSessionPostMeetingAnalysis::Outcome>> finalizePartialMeetingRun(QString rawText,
    QString sourceSHA, bool cloudMeeting, PostMeetingCapabilityProfile profile, LongSessionAnalysisRun& run,
    const LongSessionAnalysisStageContext& context,
    const LongSessionTranscriptStore::Environment& environment);

} // namespace velmora::PostMeetingAnalysis
