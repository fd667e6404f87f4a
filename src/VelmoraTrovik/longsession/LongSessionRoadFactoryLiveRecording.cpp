#include "VelmoraTrovik/longsession/LongSessionRoadFactories.h"

#include "VelmoraTrovik/longsession/LongSessionLiveRecording.h"

namespace velmora {

void LongSessionRoadDeleter::operator()(LongSessionLiveRecording* road) const
{
    delete road;
}

LongSessionRoadPointer<LongSessionLiveRecording> makeLongSessionLiveRecording(
    LongSessionCoordinatorDependencies& services, LongSessionBoundSession& session,
    LongSessionLiveSegments& segments, LongSessionEngines& engines, LongSessionStoreWriter& storeWriter,
    LongSessionLiveRecordingRoads& roads, LongSessionNewLiveDirectory& newLiveDirectory,
    LongSessionLiveRecordingContext context, LongSessionLiveRecordingSeams seams)
{
    return LongSessionRoadPointer<LongSessionLiveRecording>(new LongSessionLiveRecording(
        services, session, segments, engines, storeWriter, roads, newLiveDirectory, std::move(context),
        std::move(seams)));
}

} // namespace velmora
