#pragma once

#include "VelmoraTrovik/longsession/LongSessionBindingSlice.h"
#include "VelmoraTrovik/longsession/LongSessionFileImportSlice.h"
#include "VelmoraTrovik/longsession/LongSessionHistorySlice.h"
#include "VelmoraTrovik/longsession/LongSessionInsightsSlice.h"
#include "VelmoraTrovik/longsession/LongSessionStructureSlice.h"
#include "VelmoraTrovik/longsession/LongSessionTranscriptSlice.h"

namespace velmora {

// The session's state, one slice per owner: what the session model holds and
// reads for its getters; LongSessionSessionOwners hands each owner its own.
// The rule of the slices: see docs/architecture.md, "The session's state and
// its owners".
struct LongSessionSessionSlices {
    LongSessionBindingSlice binding;
    LongSessionTranscriptSlice transcript;
    LongSessionInsightsSlice insights;
    LongSessionStructureSlice structure;
    LongSessionFileImportSlice fileImport;
    LongSessionHistorySlice history;
};

} // namespace velmora
