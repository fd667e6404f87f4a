// Closing the long-session window and quitting, by the window close; what
// it asks of each road, from its owner.

#include "VelmoraTrovik/longsession/LongSessionFileImport.h"
#include "VelmoraTrovik/longsession/LongSessionInsightsRoad.h"
#include "VelmoraTrovik/longsession/LongSessionLiveRecording.h"
#include "VelmoraTrovik/longsession/LongSessionLiveSegments.h"
#include "VelmoraTrovik/longsession/LongSessionRoadCoordinator.h"
#include "VelmoraTrovik/longsession/LongSessionStructureRoad.h"
#include "VelmoraTrovik/longsession/LongSessionWindowClose.h"

#include "VelmoraTrovik/sessions/store/LongSessionSegmentRecord.h"

namespace velmora {

// Returns the window close's task as it is; the caller has to await it to know that the closing
// work is done. The flag tells a quit of the whole application from the closing of this one
// window.
QCoro::Task<> LongSessionRoadCoordinator::handleWindowWillClose(bool isApplicationQuit)
{
    return m_windowClose->close(isApplicationQuit);
}

// Each ask reaches its owner when it is made.
LongSessionWindowCloseContext LongSessionRoadCoordinator::windowCloseContext()
{
    // The same bare capture and field order rules hold as in storedSessionsContext.
    // cancelStructure and cancelInsights give an order and return nothing to wait on, so the cloud
    // insights have a separate ask that does return its result. cancelAndWaitForFileTranscription
    // takes the id of the transition it is made for, which lets the answer depend on whether that
    // transition still holds.
    return LongSessionWindowCloseContext {
        .hasPendingContinuationSave = [this] { return m_live->hasPendingContinuationSave(); },
        .retryContinuationSave = [this] { return m_live->retryContinuationSave(); },
        .hasLiveCaptureResources = [this] { return m_live->hasLiveCaptureResources(); },
        .stopLive = [this] { return m_live->stopLive(); },
        .releaseLongLease = [this] { return m_live->releaseLongLease(); },
        .hasUnwrittenRecordsWithoutCapture = [this] { return m_live->hasUnwrittenRecordsWithoutCapture(); },
        .flushLiveSegmentPersists = [this] { return m_segments->flushLiveSegmentPersists(); },
        .hasPendingFileTranscription = [this] { return m_fileImport->hasPendingFileTranscription(); },
        .cancelAndWaitForFileTranscription =
            [this](QUuid transition) { return m_fileImport->cancelAndWaitForFileTranscription(transition); },
        .cancelStructure = [this] { m_structure->cancel(); },
        .cancelInsights = [this] { m_insights->cancelInsights(); },
        .cancelAndWaitForCloudFinalInsights =
            [this] { return m_insights->cancelAndWaitForCloudFinalInsights(); },
    };
}

} // namespace velmora
