#pragma once

#include "VelmoraTrovik/longsession/LongSessionFileImportState.h"
#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionSessionForgotten.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionStructureState.h"
#include "VelmoraTrovik/longsession/LongSessionTranscript.h"

namespace velmora::test {

// The transcript's owner over `model`, for a test standing in for the roads
// that tell it what happened.
inline LongSessionTranscript transcriptOf(LongSessionSessionModel& model)
{
    return LongSessionTranscript(model);
}

// The session on `model` forgotten as a road forgets it when another takes
// its place: each owner clears its part, in one change.
inline void forgetSessionOnScreen(LongSessionSessionModel& model)
{
    LongSessionSessionBinding binding(model);
    LongSessionTranscript transcript(model);
    LongSessionInsights insights(model);
    LongSessionStructureState structure(model);
    LongSessionFileImportState fileImport(model);
    velmora::forgetSessionOnScreen(model, binding, transcript, insights, structure, fileImport);
}

} // namespace velmora::test
