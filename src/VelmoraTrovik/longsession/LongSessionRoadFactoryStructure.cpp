/*
 * Creates the structure road and supplies the delete that ends it, both against the complete
 * class.
 */
#include "VelmoraTrovik/longsession/LongSessionRoadFactories.h"

#include "VelmoraTrovik/longsession/LongSessionStructureRoad.h"

namespace velmora {

void LongSessionRoadDeleter::operator()(LongSessionStructureRoad* road) const
{
    // Does nothing for null; otherwise runs the road's destructor and frees what new allocated
    // below.
    delete road;
}

LongSessionRoadPointer<LongSessionStructureRoad> makeLongSessionStructureRoad(
    LongSessionSessionModel& sessionModel, LongSessionHistoryPaging& historyPaging,
    LongSessionStructureState& state, AppSettings& settings, Clock& clock,
    const LongSessionStoreEnvironment& storeEnvironment, LongSessionStoreWriter& storeWriter,
    std::function<std::shared_ptr<StructurePipeline>()> makePipeline,
    LongSessionHistoryFolderName historyFolderName, const LongSessionBoundSessionView& session,
    const LongSessionGenerationProvenanceSource& provenance)
{
    // makePipeline travels as a callable and is not invoked here. Moving it and historyFolderName
    // spares a copy of each by-value parameter.
    return LongSessionRoadPointer<LongSessionStructureRoad>(
        new LongSessionStructureRoad(sessionModel, historyPaging, state, settings, clock, storeEnvironment,
            storeWriter, std::move(makePipeline), std::move(historyFolderName), session, provenance));
}

} // namespace velmora
