#pragma once

#include "VelmoraTrovik/llm/StructureResult.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisAttempt.h"

#include <QString>

namespace velmora {

// One model call of a post-meeting run
// (LongSessionPostMeetingAnalysis::CallResult): the answer text, the
// structure result it came in and the attempt the call opened (still
// "started"). On its own so that the analysis's header need not include the
// structure result.
struct LongSessionPostMeetingCallResult {
    QString output;
    StructureResult result;
    LongSessionAnalysisAttempt attempt;
};

} // namespace velmora
