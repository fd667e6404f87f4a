// The transition guard that lets one mode switch at a time (a live start, a
// discard, the quit close) claim the file transcription slot, and the
// cancellations those switches make before they go on.

#include "VelmoraTrovik/longsession/LongSessionEngines.h"
#include "VelmoraTrovik/longsession/LongSessionFileImport.h"
#include "VelmoraTrovik/engines/whisper/WhisperPersistentSession.h"
#include "VelmoraTrovik/longsession/LongSessionRoadCoordinator.h"

#include "VelmoraTrovik/sessions/store/LongSessionSegmentRecord.h"

#include <QDir>
#include <QPointer>

namespace velmora {

QCoro::Task<std::optional<QUuid>> LongSessionRoadCoordinator::beginFileTransition(
    bool allowPendingContinuationDeletion)
{
    if (!allowPendingContinuationDeletion && hasPendingLiveSegmentPersists()) {
        QPointer<LongSessionRoadCoordinator> self(this);
        co_await flushLiveSegmentPersists();
        if (!self)
            co_return std::nullopt;
    }
    if (m_fileTransition.isHeld())
        co_return std::nullopt;
    if (!allowPendingContinuationDeletion) {
        if (hasPendingContinuationSave())
            co_return std::nullopt;
        // Unwritten segments without a capture to write them later would be lost.
        if (hasPendingLiveSegmentPersists() && !hasLiveCaptureResources())
            co_return std::nullopt;
    }
    co_return m_fileTransition.claim();
}

void LongSessionRoadCoordinator::endFileTransition(const QUuid& id)
{
    m_fileTransition.end(id);
}

QCoro::Task<bool> LongSessionRoadCoordinator::cancelAndWaitForFileTranscription(QUuid transitionID)
{
    if (!m_fileTransition.isCurrent(transitionID))
        co_return false;
    QPointer<LongSessionRoadCoordinator> self(this);
    m_engines->cancelASRWarmup();
    if (!m_fileImport->task()) {
        co_await stopEnginesAndWait();
        if (!self)
            co_return false;
        withdrawLongRuntimeOwner();
        co_return m_fileTransition.isCurrent(transitionID);
    }

    const std::optional<QUuid> runID = m_fileImport->runID();
    const TaskHandle task = *m_fileImport->task();
    m_fileImport->requestCancel(false);
    // Ends a recognition in flight now: the Whisper request fails with its
    // server, the Qwen request sees the task's cancellation.
    m_whisperSession->shutdown();
    task.cancel();
    co_await stopEnginesAndWait();
    if (!self)
        co_return false;
    withdrawLongRuntimeOwner();
    co_await task.finished();
    if (!self || !m_fileTransition.isCurrent(transitionID))
        co_return false;
    // A run begun meanwhile keeps its task.
    m_fileImport->forgetRun(runID);
    co_return true;
}

bool LongSessionRoadCoordinator::hasPendingFileTranscription() const
{
    return m_fileImport->task().has_value() || m_fileTransition.isHeld();
}

} // namespace velmora
