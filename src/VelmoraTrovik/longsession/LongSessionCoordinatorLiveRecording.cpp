// The coordinator's commands and asks that the live-recording road answers, forwarded to it.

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

} // namespace velmora
