#pragma once

#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingAnalysisStages.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRunTable.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

namespace velmora {

class LongSessionAnalysisRunTable;

// The stages of the post-meeting analysis as the application installs them.
// The window input, the record context and runtime identity, the model call
// and the title shortening after it, the guards on generated titles and
// overviews, the insight items and their evidence check against the
// transcript, and the personal stages (source frame, window extraction with
// its fidelity review, consolidation, organisation and topic priorities, the
// summary tree, the title input and mode) are always the real ones (the
// record context read through `environment`, items stamped with its clock).
// Without `runs` the window planner, the meeting pipeline, the finished-run
// operations and the overview retries fail with the "not available" error,
// so a run ends failed before it creates a record. With `runs` (which must
// outlive the stages) they are the real ones over that run table: a
// personal or meeting session is analysed to the end.
LongSessionPostMeetingAnalysisStages boundPostMeetingAnalysisStages(
    const LongSessionTranscriptStore::Environment& environment, LongSessionAnalysisRunTable* runs = nullptr);

} // namespace velmora
