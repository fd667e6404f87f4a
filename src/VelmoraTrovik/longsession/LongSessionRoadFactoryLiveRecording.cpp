#include "VelmoraTrovik/longsession/LongSessionRoadFactories.h"

#include "VelmoraTrovik/longsession/LongSessionLiveRecording.h"

namespace velmora {

void LongSessionRoadDeleter::operator()(LongSessionLiveRecording* road) const
{
    delete road;
}

LongSessionRoadPointer<LongSessionLiveRecording> makeLongSessionLiveRecording(
    LongSessionCoordinatorDependencies& services, LongSessionHistoryPaging& historyPaging,
    LongSessionTranscript& transcript, LongSessionInsights& insightsState, LongSessionSessionBinding& binding,
    LongSessionLiveSegments& segments, LongSessionEngines& engines, LongSessionStoreWriter& storeWriter,
    LongSessionRevisionState& revisionState, LongSessionLiveRevision& revision,
    LongSessionNewLiveDirectory& newLiveDirectory, LongSessionStructureState& structureState,
    LongSessionFileImportState& fileImportState, LongSessionLiveRecordingContext context,
    LongSessionLiveRecordingSeams seams)
{
    return LongSessionRoadPointer<LongSessionLiveRecording>(new LongSessionLiveRecording(services,
        historyPaging, transcript, insightsState, binding, segments, engines, storeWriter, revisionState,
        revision, newLiveDirectory, structureState, fileImportState, std::move(context), std::move(seams)));
}

} // namespace velmora
