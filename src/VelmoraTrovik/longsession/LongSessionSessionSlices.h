#pragma once

#include "VelmoraTrovik/longsession/LongSessionBindingSlice.h"
#include "VelmoraTrovik/longsession/LongSessionFileImportSlice.h"
#include "VelmoraTrovik/longsession/LongSessionHistorySlice.h"
#include "VelmoraTrovik/longsession/LongSessionInsightsSlice.h"
#include "VelmoraTrovik/longsession/LongSessionStructureSlice.h"
#include "VelmoraTrovik/longsession/LongSessionTranscriptSlice.h"

namespace velmora {

// The session's state, one slice per owner: what the session model holds.
// The composition root hands each owner its own slice at construction
// (LongSessionSessionOwners); the model reads them all for its getters.
struct LongSessionSessionSlices {
    LongSessionBindingSlice binding;
    LongSessionTranscriptSlice transcript;
    LongSessionInsightsSlice insights;
    LongSessionStructureSlice structure;
    LongSessionFileImportSlice fileImport;
    LongSessionHistorySlice history;
};

} // namespace velmora
