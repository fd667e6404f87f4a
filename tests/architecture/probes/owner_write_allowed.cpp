// Compiled as if it belonged to a road of the long session: a road reads the
// session model and writes the items of a group through that group's owner,
// so this must compile (owner_structure_write.cpp and
// owner_file_import_write.cpp each add one write made past its owner).
#include "VelmoraTrovik/longsession/LongSessionFileImportState.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionStructureState.h"
#include "VelmoraTrovik/longsession/StructureUIPhase.h"

int ownerProbe(velmora::LongSessionSessionModel& model, velmora::LongSessionStructureState& structure,
    velmora::LongSessionFileImportState& fileImport)
{
    structure.runStarted(model.isLiveActive());
    fileImport.importStaged(QStringLiteral("/tmp/talk.wav"));
    const int staged = model.pendingImportURL() ? 2 : 0;
    return staged + (model.structurePhase() == velmora::StructureUIPhase::running ? 1 : 0);
}
