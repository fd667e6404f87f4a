// Compiled as if it belonged to a road of the long session: a road reads the
// session model and writes the items of a group through that group's owner,
// so this must compile (owner_structure_write.cpp differs from it by one
// write made past the owner).
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionStructureState.h"
#include "VelmoraTrovik/longsession/StructureUIPhase.h"

int ownerProbe(velmora::LongSessionSessionModel& model, velmora::LongSessionStructureState& structure)
{
    structure.runStarted(model.isLiveActive());
    return model.structurePhase() == velmora::StructureUIPhase::running ? 1 : 0;
}
