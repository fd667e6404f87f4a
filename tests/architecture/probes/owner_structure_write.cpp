// Compiled as if it belonged to a road of the long session: the clean-up's
// items have one writer, LongSessionStructureState, whose writes are its
// own, so a road that sets the clean-up's phase through the owner's write
// instead of telling it what happened must not compile
// (owner_write_allowed.cpp, which compiles, differs by this write).
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionStructureState.h"
#include "VelmoraTrovik/longsession/StructureUIPhase.h"

int ownerProbe(velmora::LongSessionSessionModel& model, velmora::LongSessionStructureState& structure)
{
    structure.runStarted(model.isLiveActive());
    structure.assignPhase(velmora::StructureUIPhase::completed);
    return model.structurePhase() == velmora::StructureUIPhase::running ? 1 : 0;
}
