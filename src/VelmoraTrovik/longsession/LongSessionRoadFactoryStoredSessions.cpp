#include "VelmoraTrovik/longsession/LongSessionRoadFactories.h"

#include "VelmoraTrovik/longsession/LongSessionStoredSessions.h"

namespace velmora {

void LongSessionRoadDeleter::operator()(LongSessionStoredSessions* road) const
{
    delete road;
}

LongSessionRoadPointer<LongSessionStoredSessions> makeLongSessionStoredSessions(
    LongSessionCoordinatorDependencies& services, LongSessionHistoryPaging& historyPaging,
    LongSessionTranscript& transcript, LongSessionInsights& insightsState, LongSessionSessionBinding& binding,
    LongSessionLiveSegments& segments, LongSessionEngines& engines, LongSessionStructureState& structure,
    LongSessionFileImportState& fileImport, LongSessionStoreWriter& storeWriter,
    LongSessionStoredSessionsContext context, LongSessionArchiveHooks& archiveHooks,
    LongSessionNewLiveDirectory& newLiveDirectory, LongSessionRevisionState& revisionState,
    std::shared_ptr<LongSessionNewSessionStore> newSessionStore)
{
    return LongSessionRoadPointer<LongSessionStoredSessions>(
        new LongSessionStoredSessions(services, historyPaging, transcript, insightsState, binding, segments,
            engines, structure, fileImport, storeWriter, std::move(context), archiveHooks, newLiveDirectory,
            revisionState, std::move(newSessionStore)));
}

} // namespace velmora
