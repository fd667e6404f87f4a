#include "VelmoraTrovik/longsession/LongSessionRoadFactories.h"

#include "VelmoraTrovik/longsession/LongSessionFileImport.h"
#include "VelmoraTrovik/longsession/LongSessionInsightsRoad.h"

namespace velmora {

void LongSessionRoadDeleter::operator()(LongSessionFileImport* road) const
{
    delete road;
}

LongSessionRoadPointer<LongSessionFileImport> makeLongSessionFileImport(
    LongSessionCoordinatorDependencies& services, LongSessionHistoryPaging& historyPaging,
    LongSessionTranscript& transcript, LongSessionInsights& insightsState, LongSessionSessionBinding& binding,
    LongSessionEngines& engines, LongSessionStoreWriter& storeWriter, LongSessionFileImportContext context,
    LongSessionInsightsRoad& insights, const LongSessionFileTransition& fileTransition,
    LongSessionRevisionState& revisionState, LongSessionFileImportState& state,
    LongSessionStructureState& structureState, LongSessionFileImportSeams seams)
{
    return LongSessionRoadPointer<LongSessionFileImport>(new LongSessionFileImport(services, historyPaging,
        transcript, insightsState, binding, engines, storeWriter, std::move(context), insights,
        fileTransition, revisionState, state, structureState, std::move(seams)));
}

} // namespace velmora
