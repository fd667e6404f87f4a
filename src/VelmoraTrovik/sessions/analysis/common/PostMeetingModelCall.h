#pragma once

#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingAnalysis.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingAnalysisStages.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingCallResult.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRun.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include "VelmoraBase/core/Error.h"

#include <QCoro/QCoroTask>

namespace velmora::PostMeetingAnalysis {

// The one model call every analysis stage makes. Refuses to start when the
// task is cancelled, the run's record or settings changed since it began
// (superseded), or the prompt would be cut (inputTruncated, nothing sent);
// then runs the pipeline on the cloud or the local HTTP provider with the
// analysis limits, hands the raw text of an answer cut at the output limit
// to the request's box, records the provider that answered on the run and
// stores the run. A failure the provider reported leaves its message, with
// secrets masked, on the caller's run; the pipeline's error is returned as
// it came. The attempt is returned, never stored, and still "started".
//
// `run`, `context` and `environment` must outlive the call; the run must not
// be shared by two calls at once.
QCoro::Task<Result<LongSessionPostMeetingAnalysis::CallResult>> performCall(
    LongSessionPostMeetingAnalysisStages::CallRequest request, LongSessionAnalysisRun& run,
    const LongSessionAnalysisStageContext& context,
    const LongSessionTranscriptStore::Environment& environment);

} // namespace velmora::PostMeetingAnalysis
