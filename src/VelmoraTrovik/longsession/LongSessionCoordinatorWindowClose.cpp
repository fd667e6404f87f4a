// Closing the long-session window and quitting: what each situation at the
// close requires, decided in a fixed order. A failed continuation save is
// retried and nothing else happens; a recording or paused session is
// stopped, drained and completed; a file transcription keeps running on a
// plain close and is cancelled on a quit; with nothing running, clean-up and
// insight work end and the lease goes back.

#include "VelmoraTrovik/longsession/LongSessionFileImport.h"
#include "VelmoraTrovik/longsession/LongSessionInsightsRoad.h"
#include "VelmoraTrovik/longsession/LongSessionRoadCoordinator.h"

#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionTransitionGuard.h"
#include "VelmoraTrovik/sessions/store/LongSessionSegmentRecord.h"

#include <QPointer>

#include <vector>

namespace velmora {

QCoro::Task<> LongSessionRoadCoordinator::handleWindowWillClose(bool isApplicationQuit)
{
    QPointer<LongSessionRoadCoordinator> self(this);
    if (hasPendingContinuationSave()) {
        co_await retryContinuationSave();
        co_return;
    }

    // Segments waiting for their store are written while nothing captures;
    // a capture still running writes them itself when it stops.
    if (hasPendingLiveSegmentPersists() && !hasLiveCaptureResources()) {
        co_await flushLiveSegmentPersists();
        if (!self)
            co_return;
        if (hasPendingLiveSegmentPersists() && !hasLiveCaptureResources() && !isApplicationQuit)
            co_return;
    }

    if (isApplicationQuit) {
        co_await m_insights->cancelAndWaitForCloudFinalInsights();
        if (!self)
            co_return;
    }

    // Every condition is read afresh: the waits above let the state move.
    const bool fileWorkPending = hasPendingFileTranscription()
        || (m_sessionModel.mode() == LongSessionMode::file && m_sessionModel.isLiveActive());
    if (hasLiveCaptureResources() || !fileWorkPending) {
        cancelStructure();
        cancelInsights();
        if (hasLiveCaptureResources() || m_sessionModel.isLiveActive())
            co_await stopLive();
        else
            co_await releaseLongLease();
    } else {
        // A plain close leaves the file transcription, structuring and
        // insights running in the background.
        if (!isApplicationQuit)
            co_return;
        co_await cancelFileWorkForQuit();
    }
    if (!self || !isApplicationQuit)
        co_return;

    // A quit does not leave finished segments behind unwritten: whatever the
    // stop above could not write gets one more try before the application's
    // teardown goes on.
    if (hasPendingLiveSegmentPersists() && !hasLiveCaptureResources())
        co_await flushLiveSegmentPersists();
}

QCoro::Task<> LongSessionRoadCoordinator::cancelFileWorkForQuit()
{
    co_await m_transitionGuard->underHeldOrOwnClaim([this](QUuid transition) -> QCoro::Task<> {
        QPointer<LongSessionRoadCoordinator> self(this);
        cancelStructure();
        cancelInsights();
        const bool cancelled = co_await m_fileImport->cancelAndWaitForFileTranscription(transition);
        if (!self || !cancelled)
            co_return;
        co_await releaseLongLease();
    });
}

} // namespace velmora
