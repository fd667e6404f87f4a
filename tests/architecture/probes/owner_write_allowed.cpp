// Compiled as if it belonged to a road of the long session: a road reads the
// session model and writes the items of a group through that group's owner,
// so this must compile (owner_structure_write.cpp, owner_file_import_write.cpp,
// owner_insights_write.cpp and owner_history_write.cpp each add one write made
// past its owner).
#include "VelmoraTrovik/longsession/LongSessionFileImportState.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryPaging.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryScreen.h"
#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionStructureState.h"
#include "VelmoraTrovik/longsession/StructureUIPhase.h"

int ownerProbe(velmora::LongSessionSessionModel& model, velmora::LongSessionStructureState& structure,
    velmora::LongSessionFileImportState& fileImport, velmora::LongSessionInsights& insights,
    velmora::LongSessionHistoryPaging& history)
{
    history.openedRecordLeft();
    structure.runStarted(model.isLiveActive());
    fileImport.importStaged(QStringLiteral("/tmp/talk.wav"));
    insights.roundStarted();
    const int staged = model.pendingImportURL() ? 2 : 0;
    const int inFlight = model.insightGenerationInFlight() ? 4 : 0;
    const int opened = model.history().selectedHistoryItem() ? 8 : 0;
    return opened + inFlight + staged + (model.structurePhase() == velmora::StructureUIPhase::running ? 1 : 0);
}
