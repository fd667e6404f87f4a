// The coordinator's commands and asks that the live segments road answers, forwarded to it.

#include "VelmoraTrovik/engines/whisper/WhisperService.h"
#include "VelmoraTrovik/longsession/LongSessionRoadCoordinator.h"

#include "VelmoraTrovik/longsession/LongSessionLiveSegments.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreSegmentWrite.h"

namespace velmora {

QCoro::Task<> LongSessionRoadCoordinator::flushLiveSegmentPersists()
{
    return m_segments->flushLiveSegmentPersists();
}

std::function<void(const QString& segmentPath)> LongSessionRoadCoordinator::makeLiveSegmentDelivery(
    QUuid generation, LongSessionTranscriptStore store, std::weak_ptr<LongSessionSegmentWriter> writer,
    std::optional<int> syntheticOverlapMilliseconds, QUuid overlapSeriesID)
{
    return m_segments->makeLiveSegmentDelivery(
        generation, std::move(store), std::move(writer), syntheticOverlapMilliseconds, overlapSeriesID);
}

std::optional<LongSessionStoreSegmentWrite>
LongSessionRoadCoordinator::pendingLiveSegmentWrite() const
{
    return m_segments->pendingLiveSegmentWrite();
}

std::optional<LongSessionStoreStoredSegments> LongSessionRoadCoordinator::settleLiveSegmentWrite(
    const LongSessionStoreSegmentWrite& write, Result<LongSessionStoreStoredSegments> written)
{
    return m_segments->settleLiveSegmentWrite(write, std::move(written));
}

void LongSessionRoadCoordinator::logWhisperBackend(
    const WhisperService::SelectedBackendCandidateResult& result, const QString& scope)
{
    LongSessionLiveSegments::logWhisperBackend(result, scope);
}

void LongSessionRoadCoordinator::closeSettledSegmentJournal()
{
    m_segments->closeSettledSegmentJournal();
}

QCoro::Task<> LongSessionRoadCoordinator::recogniseInterruptedLiveSegments(
    LongSessionTranscriptStore store, bool askForEngine)
{
    return m_segments->recogniseInterruptedLiveSegments(std::move(store), askForEngine);
}

void LongSessionRoadCoordinator::scheduleLiveASRWarmup()
{
    scheduleASRWarmup(LongSessionLiveSegments::liveInvocationContractID());
}

void LongSessionRoadCoordinator::recogniseInterruptedLiveSegmentsIfAny(
    const LongSessionTranscriptStore& store, const LongSessionTranscriptStore::Manifest& manifest)
{
    if (LongSessionLiveSegments::interruptedLiveSegments(manifest, store.directory()).isEmpty())
        return;
    beginFileTranscriptionTask([self = QPointer(this), store]() -> QCoro::Task<> {
        if (self)
            co_await self->recogniseInterruptedLiveSegments(store, false);
    });
}

} // namespace velmora
