// The coordinator's commands and asks that the live segments road answers, forwarded to it.

#include "VelmoraTrovik/engines/whisper/WhisperService.h"
#include "VelmoraTrovik/longsession/LongSessionRoadCoordinator.h"

#include "VelmoraTrovik/longsession/LongSessionLiveSegments.h"

namespace velmora {

void LongSessionRoadCoordinator::flushLiveSegmentPersists()
{
    m_segments->flushLiveSegmentPersists();
}

std::function<void(const QString& segmentPath)> LongSessionRoadCoordinator::makeLiveSegmentDelivery(
    QUuid generation, LongSessionTranscriptStore store, std::weak_ptr<LongSessionSegmentWriter> writer,
    std::optional<int> syntheticOverlapMilliseconds, QUuid overlapSeriesID)
{
    return m_segments->makeLiveSegmentDelivery(
        generation, std::move(store), std::move(writer), syntheticOverlapMilliseconds, overlapSeriesID);
}

std::optional<LongSessionStoreWriter::SegmentWrite>
LongSessionRoadCoordinator::pendingLiveSegmentWrite() const
{
    return m_segments->pendingLiveSegmentWrite();
}

std::optional<LongSessionStoreWriter::StoredSegments> LongSessionRoadCoordinator::settleLiveSegmentWrite(
    const LongSessionStoreWriter::SegmentWrite& write, Result<LongSessionStoreWriter::StoredSegments> written)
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

} // namespace velmora
