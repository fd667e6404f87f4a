/*
 * Makes and deletes the live recording road, with both ends of its lifetime beside the include
 * that completes its type.
 */
#include "VelmoraTrovik/longsession/LongSessionRoadFactories.h"

#include "VelmoraTrovik/longsession/LongSessionLiveRecording.h"

namespace velmora {

void LongSessionRoadDeleter::operator()(LongSessionLiveRecording* road) const
{
    delete road;
}

LongSessionRoadPointer<LongSessionLiveRecording> makeLongSessionLiveRecording(
    LongSessionCoordinatorDependencies& services, LongSessionLiveRecordingOwners owners,
    LongSessionLiveSegments& segments, LongSessionEngines& engines, LongSessionStoreWriter& storeWriter,
    LongSessionLiveRevision& revision, LongSessionLiveRecordingContext context, LongSessionLiveRecordingSeams seams)
{
    // Moving seams transfers its two shared pointers without raising their use counts; empty ones
    // stay empty, and no default is filled in here.
    return LongSessionRoadPointer<LongSessionLiveRecording>(new LongSessionLiveRecording(
        services, owners, segments, engines, storeWriter, revision, std::move(context), std::move(seams)));
}

} // namespace velmora
