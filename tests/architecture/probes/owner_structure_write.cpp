// Compiled as if it belonged to a road of the long session: the clean-up's
// items have one writer, LongSessionStructureState, so a road that writes
// one past it must not compile (owner_write_allowed.cpp, which compiles,
// differs by this write).
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionStructureState.h"
#include "VelmoraTrovik/longsession/StructureUIPhase.h"

int ownerProbe(velmora::LongSessionSessionModel& model, velmora::LongSessionStructureState& structure)
{
    structure.runStarted(model.isLiveActive());
    model.setStructurePhase(velmora::StructureUIPhase::completed);
    return model.structurePhase() == velmora::StructureUIPhase::running ? 1 : 0;
}
