#pragma once

namespace velmora {

class LongSessionFileImportState;
class LongSessionInsights;
class LongSessionSessionBinding;
class LongSessionSessionModel;
class LongSessionStructureState;
class LongSessionTranscript;

// The bound session left the screen, or another takes its place: each owner
// forgets its part of what the screen showed of it, in one change of the
// model and in this order: the binding the continuation's base time, then
// the transcript, the insights, the clean-up's draft and the file import's
// notice. The roads that forget a session call this, not the owners one by
// one.
void forgetSessionOnScreen(LongSessionSessionModel& model, LongSessionSessionBinding& binding,
    LongSessionTranscript& transcript, LongSessionInsights& insights, LongSessionStructureState& structure,
    LongSessionFileImportState& fileImport);

} // namespace velmora
