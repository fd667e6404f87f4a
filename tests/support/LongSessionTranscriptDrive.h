#pragma once

#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionTranscript.h"

namespace velmora::test {

// The transcript's owner over `model`, for a test standing in for the roads
// that tell it what happened.
inline LongSessionTranscript transcriptOf(LongSessionSessionModel& model)
{
    return LongSessionTranscript(model);
}

} // namespace velmora::test
