// What the coordinator answers of the bound session and its pending work,
// read at the time of the call.

#include "VelmoraTrovik/longsession/LongSessionInsightsRoad.h"
#include "VelmoraTrovik/longsession/LongSessionLiveRecording.h"
#include "VelmoraTrovik/longsession/LongSessionLiveSegments.h"
#include "VelmoraTrovik/longsession/LongSessionRoadCoordinator.h"
#include "VelmoraTrovik/longsession/LongSessionStoredSessions.h"

#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/sessions/store/LongSessionSegmentRecord.h"

namespace velmora {

const LongSessionSessionModel& LongSessionRoadCoordinator::sessionModel() const
{
    return m_sessionModel;
}

// Returns a reference to the binding's own optional, not a copy: test it before use, and do not
// count on it staying the same across a co_await, since another session may be bound meanwhile.
const std::optional<LongSessionTranscriptStore>& LongSessionRoadCoordinator::transcriptStore() const
{
    return m_binding.transcriptStore();
}

bool LongSessionRoadCoordinator::hasUnwrittenRecordsWithoutCapture() const
{
    return m_live->hasUnwrittenRecordsWithoutCapture();
}

bool LongSessionRoadCoordinator::hasPendingContinuationSave() const
{
    return m_live->hasPendingContinuationSave();
}

bool LongSessionRoadCoordinator::hasPendingRecordsRootWork() const
{
    // One owner with work is enough, and the owners after it are not asked. With no live work and
    // no file transcription but one segment persist pending, the third test already gives true.
    // Work of a new kind that must hold back a records root change has to be added to this chain.
    return m_live->hasLiveSessionWork() || hasPendingFileTranscription()
        || m_segments->hasPendingLiveSegmentPersists() || hasPendingBackgroundAnalysisWork()
        || m_insights->hasPausedInsights() || m_stored->hasOpenOrDeletionUnderWay();
}

} // namespace velmora
