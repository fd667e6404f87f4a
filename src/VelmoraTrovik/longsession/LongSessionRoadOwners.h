#pragma once

namespace velmora {

class LongSessionFileImportState;
class LongSessionHistoryPaging;
class LongSessionInsights;
class LongSessionOwnerFanOut;
class LongSessionSessionBinding;
class LongSessionStructureState;
class LongSessionTranscript;

// What each road that reports a happening several owners hear is given of
// the owners of the session's state: those it tells, and `all`, their
// fan-out. Why a road gets these and never the set: see
// docs/architecture.md, "The coordinator and its roads".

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
