#include "VelmoraTrovik/longsession/LongSessionRoadFactories.h"

#include "VelmoraTrovik/longsession/LongSessionLiveRecording.h"

namespace velmora {

void LongSessionRoadDeleter::operator()(LongSessionLiveRecording* road) const
{
    delete road;
}

LongSessionRoadPointer<LongSessionLiveRecording> makeLongSessionLiveRecording(
    LongSessionCoordinatorDependencies& services, LongSessionSessionBinding& binding,
    LongSessionLiveSegments& segments, LongSessionEngines& engines, LongSessionStoreWriter& storeWriter,
    LongSessionRevisionState& revisionState, LongSessionLiveRevision& revision,
    LongSessionLiveRecordingRoads& roads, LongSessionNewLiveDirectory& newLiveDirectory,
    LongSessionLiveRecordingSeams seams)
{
    return LongSessionRoadPointer<LongSessionLiveRecording>(new LongSessionLiveRecording(
        services, binding, segments, engines, storeWriter, revisionState, revision, roads, newLiveDirectory,
        std::move(seams)));
}

} // namespace velmora
