#pragma once

namespace velmora {

class LongSessionFileImportState;
class LongSessionHistoryPaging;
class LongSessionInsights;
class LongSessionOwnerFanOut;
class LongSessionSessionBinding;
class LongSessionStructureState;
class LongSessionTranscript;

// The owners of the session's state each road that reports a happening
// several owners hear is given: those it tells, and `all`, the set as that
// fan-out alone. The composition root fills them from its one set.

struct LongSessionLiveRecordingOwners {
    LongSessionOwnerFanOut& all;
    LongSessionSessionBinding& binding;
    LongSessionTranscript& transcript;
    LongSessionInsights& insights;
    LongSessionHistoryPaging& history;
};

struct LongSessionFileImportOwners {
    LongSessionOwnerFanOut& all;
    LongSessionSessionBinding& binding;
    LongSessionTranscript& transcript;
    LongSessionInsights& insights;
    LongSessionHistoryPaging& history;
    LongSessionFileImportState& fileImport;
};

// The manual notes tell what the file road tells.
using LongSessionManualNotesOwners = LongSessionFileImportOwners;

struct LongSessionStoredSessionsOwners {
    LongSessionOwnerFanOut& all;
    LongSessionSessionBinding& binding;
    LongSessionTranscript& transcript;
    LongSessionInsights& insights;
    LongSessionHistoryPaging& history;
    LongSessionStructureState& structure;
    LongSessionFileImportState& fileImport;
};

struct LongSessionSessionDiscardOwners {
    LongSessionOwnerFanOut& all;
    LongSessionSessionBinding& binding;
    LongSessionTranscript& transcript;
    LongSessionHistoryPaging& history;
    LongSessionFileImportState& fileImport;
};

} // namespace velmora
