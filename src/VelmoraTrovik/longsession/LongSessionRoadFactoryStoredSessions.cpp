/*
 * Makes and deletes the stored sessions road, with the class complete for both.
 */
#include "VelmoraTrovik/longsession/LongSessionRoadFactories.h"

#include "VelmoraTrovik/longsession/LongSessionStoredSessions.h"

namespace velmora {

void LongSessionRoadDeleter::operator()(LongSessionStoredSessions* road) const
{
    delete road;
}

LongSessionRoadPointer<LongSessionStoredSessions> makeLongSessionStoredSessions(
    LongSessionCoordinatorDependencies& services, LongSessionStoredSessionsOwners owners,
    LongSessionLiveSegments& segments, LongSessionEngines& engines, LongSessionStoreWriter& storeWriter,
    LongSessionStoredSessionsContext context, LongSessionArchiveHooks& archiveHooks,
    std::shared_ptr<LongSessionNewSessionStore> newSessionStore)
{
    // owners is copied as seven references, so the road reaches the same owners as the caller.
    // context and newSessionStore are moved instead, and must not be read after this call.
    return LongSessionRoadPointer<LongSessionStoredSessions>(new LongSessionStoredSessions(services, owners,
        segments, engines, storeWriter, std::move(context), archiveHooks, std::move(newSessionStore)));
}

} // namespace velmora
