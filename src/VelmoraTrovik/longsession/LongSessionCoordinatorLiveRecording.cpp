// The coordinator's commands and asks that the live-recording road answers,
// forwarded to it; the others' work the road awaits, each from its owner; and
// the one wiring of what it says to the owners that listen.

#include "VelmoraTrovik/longsession/LongSessionRoadCoordinator.h"

#include "VelmoraTrovik/longsession/LongSessionLiveRecording.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreSegmentWrite.h"

namespace velmora {

QCoro::Task<> LongSessionRoadCoordinator::startLive(std::optional<LongSessionPromptPurpose> promptPurpose,
    std::optional<LongSessionTranscriptStore> continuationStore, LongSessionAudioSource audioSource)
{
    return m_live->startLive(promptPurpose, std::move(continuationStore), audioSource);
}

QCoro::Task<> LongSessionRoadCoordinator::stopLive()
{
    return m_live->stopLive();
}

QCoro::Task<> LongSessionRoadCoordinator::retryContinuationSave()
{
    return m_live->retryContinuationSave();
}

bool LongSessionRoadCoordinator::hasLiveCaptureResources() const
{
    return m_live->hasLiveCaptureResources();
}

QCoro::Task<> LongSessionRoadCoordinator::pauseLive()
{
    return m_live->pauseLive();
}

QCoro::Task<> LongSessionRoadCoordinator::resumeLive()
{
    return m_live->resumeLive();
}

QCoro::Task<> LongSessionRoadCoordinator::releaseLongLease()
{
    return m_live->releaseLongLease();
}

LongSessionLiveRecordingContext LongSessionRoadCoordinator::liveRecordingContext()
{
    return LongSessionLiveRecordingContext {
        .beginFileTransition = [this] { return beginFileTransition(false); },
        .cancelAndWaitForFileTranscription
        = [this](QUuid transition) { return cancelAndWaitForFileTranscription(transition); },
    };
}

// Every connection is direct, so that each listener has done its part
// before the road goes on, as the road's order relies on.
void LongSessionRoadCoordinator::wireLiveRecordingEvents()
{
    LongSessionLiveRecording* live = m_live.get();
    QObject::connect(live, &LongSessionLiveRecording::fileTransitionEnded, live,
        [this](const QUuid& id) { endFileTransition(id); });
}

} // namespace velmora
