// What the coordinator answers of the bound session and its pending work,
// read at the time of the call.

#include "VelmoraTrovik/longsession/LongSessionLiveRecording.h"
#include "VelmoraTrovik/longsession/LongSessionLiveSegments.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionRoadCoordinator.h"
#include "VelmoraTrovik/sessions/insights/LongSessionInsightPhase.h"

#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/sessions/store/LongSessionSegmentRecord.h"

namespace velmora {

const LongSessionSessionModel& LongSessionRoadCoordinator::sessionModel() const
{
    return m_sessionModel;
}

const std::optional<LongSessionTranscriptStore>& LongSessionRoadCoordinator::transcriptStore() const
{
    return m_binding->transcriptStore();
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
    return hasLiveCaptureResources()
        || (!m_sessionModel.isDeletingSession() && m_sessionModel.phase() == LongSessionPhase::recording)
        || m_binding->continuation() || hasPendingFileTranscription() || hasPendingContinuationSave()
        || m_segments->hasPendingLiveSegmentPersists() || hasPendingBackgroundAnalysisWork()
        || m_sessionModel.insightPhase() == LongSessionInsightPhase::paused
        || m_sessionModel.isOpeningHistoricalSession() || m_sessionModel.isDeletingSession();
}

} // namespace velmora
