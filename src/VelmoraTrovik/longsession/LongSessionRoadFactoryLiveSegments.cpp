/*
 * Makes and deletes the live segments road, where its class is complete for both operations.
 */
#include "VelmoraTrovik/longsession/LongSessionRoadFactories.h"

#include "VelmoraTrovik/longsession/LongSessionLiveSegments.h"

namespace velmora {

void LongSessionRoadDeleter::operator()(LongSessionLiveSegments* road) const
{
    delete road;
}

LongSessionRoadPointer<LongSessionLiveSegments> makeLongSessionLiveSegments(
    LongSessionCoordinatorDependencies& services, LongSessionTranscript& transcript,
    LongSessionSessionBinding& binding, LongSessionLiveSegmentsContext context, LongSessionEngines& engines,
    LongSessionStoreWriter& storeWriter, std::shared_ptr<LongSessionLiveSegmentRecognition> recognition)
{
    // The caller's share of recognition moves into the constructor call, so this function keeps no
    // reference to it; a null pointer is passed on unchecked.
    return LongSessionRoadPointer<LongSessionLiveSegments>(new LongSessionLiveSegments(
        services, transcript, binding, std::move(context), engines, storeWriter, std::move(recognition)));
}

} // namespace velmora
