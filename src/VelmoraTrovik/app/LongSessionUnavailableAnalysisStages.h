#pragma once

#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingAnalysisStages.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRunTable.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

namespace velmora {

class LongSessionAnalysisRunTable;

// The stages of the post-meeting analysis until they are installed: the
// window planner, every model-calling stage and the
// finished-run operations fail with the "not available" error, so a run
// ends failed before it creates a record. The window input, the record
// context and runtime identity, the model call and the title shortening
// after it, the guards on generated titles and overviews, the insight items
// and their evidence check against the transcript, and the personal stages
// (source frame, window extraction with its fidelity review, consolidation,
// organisation and topic priorities, the summary tree, the title input and
// mode, and the overview retries over `runs`) are the real ones (the record
// context
// read through
// `environment`, items stamped with its clock);
// the other pure helpers answer conservatively (nothing publishable), so
// nothing built on them could pass the run's own checks.
// With `runs` (which must outlive the stages) the meeting pipeline, the
// activation of completed runs and the recovery of pending ones are the
// real ones over that run table, and so are the overview retries.
LongSessionPostMeetingAnalysisStages unavailablePostMeetingAnalysisStages(
    const LongSessionTranscriptStore::Environment& environment, LongSessionAnalysisRunTable* runs = nullptr);

} // namespace velmora
