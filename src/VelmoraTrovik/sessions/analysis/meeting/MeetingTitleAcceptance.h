#pragma once

#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingAnalysis.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingAnalysisStages.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRun.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/values/LongSessionPromptPurpose.h"

#include "VelmoraBase/core/Error.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace velmora::PostMeetingAnalysis {

// The title a step keeps after judging its generated title: an accepted one
// as it is, none for an invalid one, and for one over the language-aware
// limit the result of exactly one shortening call ("[ORIGINAL_TITLE]\n" and
// the title, 128 output tokens, unit `unitID`) when that fits, else the
// long title. Fails only with a cancellation; every other failure of the
// call keeps the long title (the run may then hold the provider's message).
//
// `run`, `context` and `environment` must outlive the call.
QCoro::Task<Result<std::optional<QString>>> acceptedTitleAfterOptionalShortening(
    LongSessionPostMeetingAnalysis::GeneratedTitleValidation validation, LongSessionPromptPurpose purpose,
    QString unitID, LongSessionAnalysisRun& run, const LongSessionAnalysisStageContext& context,
    const LongSessionTranscriptStore::Environment& environment);

} // namespace velmora::PostMeetingAnalysis
