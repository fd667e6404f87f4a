// What the coordinator does for the stored-sessions road: the work on the
// session on screen stopped for its discard, and the workbench reset that
// the discard, the deletion and the empty-session paths share. The
// recognition of what a crash cut off a live recording that was just opened
// is with the live segments road, in LongSessionCoordinatorLiveSegments.cpp.

#include "VelmoraTrovik/correction/LongSessionRevisionGlossarySnapshot.h"
#include "VelmoraTrovik/longsession/LongSessionFileImport.h"
#include "VelmoraTrovik/longsession/LongSessionBoundSession.h"
#include "VelmoraTrovik/longsession/LongSessionLiveRecording.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionRoadCoordinator.h"

#include "VelmoraTrovik/engines/whisper/WhisperPersistentSession.h"
#include "VelmoraTrovik/llm/StructureWarmup.h"
#include "VelmoraTrovik/longsession/LongSessionScreenWriter.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/resources/SystemMemoryPressureGuard.h"
#include "VelmoraTrovik/sessions/store/LongSessionSessionOrigin.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"

#include <QPointer>

namespace velmora {

namespace {

constexpr int kFlatWaveformBars = LongSessionViewModel::kWaveformBarCount;
constexpr float kFlatWaveformLevel = 2.0f;

} // namespace

QCoro::Task<bool> LongSessionRoadCoordinator::stopSessionWorkForDiscard(QUuid transition)
{
    QPointer<LongSessionRoadCoordinator> self(this);
    // Every late result of the work stopped here is stale from now on.
    m_session.m_sessionGeneration = QUuid::createUuid();
    m_session.m_activePartialRequestID.reset();
    cancelStructure();
    cancelInsights();
    m_session.m_liveCaptureLifecycle.cancel();
    // A Qwen request in flight ends with its recognition job, which the new
    // generation makes stale; the Whisper servers stop now.
    m_whisperSession->shutdown();
    m_fileImport->requestCancel(true);
    m_live->resetElapsedTime();
    m_live->stopLiveAudioCapture();
    const std::shared_ptr<LongSessionSegmentWriter> writer
        = std::exchange(m_session.m_segmentWriter, nullptr);
    m_live->dropSegmentDelivery();
    if (writer) {
        (void)co_await m_live->finishSegmentWriter(writer);
        if (!self)
            co_return false;
    }
    co_await m_live->releaseLongLease();
    if (!self)
        co_return false;
    m_memoryGuard.stop();
    if (m_session.m_asrWarmupTask) {
        m_session.m_asrWarmupTask->cancel();
        m_session.m_asrWarmupTask.reset();
    }
    const bool stillCurrent = co_await cancelAndWaitForFileTranscription(transition);
    if (!self)
        co_return false;
    if (!stillCurrent)
        co_return false;
    if (const std::optional<TaskHandle> tail = m_session.m_transcriptionQueue.tail()) {
        co_await tail->finished();
        if (!self)
            co_return false;
    }
    StructureWarmup::resumeAfterLongSession();
    flushLiveSegmentPersists();
    co_return true;
}

void LongSessionRoadCoordinator::clearWorkbenchSessionStateAfterDiscard(
    LongSessionHistoryListOnDiscard historyList)
{
    const LongSessionViewModel::ChangeBatch screenChange(m_viewModel);
    resetLiveSubtitles();
    m_session.m_liveContinuation.reset();
    m_live->forgetContinuationFinishing();
    m_session.m_continuationAppendedText.clear();
    *m_session.m_transcriptRevisionGlossary
        = LongSessionRevisionGlossarySnapshot::empty();
    m_session.m_transcriptRevisionEnabled = false;
    m_session.m_preContextualLiveText.clear();

    m_viewModel.resetTranscript();
    m_viewModel.setSessionBound(false);
    m_viewModel.setActiveSessionDirectory(std::nullopt);
    m_viewModel.setSelectedHistoryItem(std::nullopt);
    m_viewModel.setResumableSessionDirectory(std::nullopt);
    m_viewModel.refreshSourceAudioAvailability();
    m_viewModel.setSessionTitle(QString());
    m_viewModel.setSessionOrigin(LongSessionSessionOrigin::unknown);
    m_viewModel.announceSessionLeftScreen();
    m_viewModel.setPhase(LongSessionPhase::idle);
    m_viewModel.setElapsedSeconds(0);
    m_viewModel.setCompletedSegmentCount(0);
    m_viewModel.setQueueDepth(0);
    m_viewModel.setThroughputStatus(QString());
    m_viewModel.setRecognitionRetryStatus(std::nullopt);
    m_session.m_consecutiveVoicedEmptySegments = 0;
    m_viewModel.setErrorMessage(std::nullopt);
    m_viewModel.setFileImportStatus(QString());
    m_viewModel.setFileProgressDone(0);
    m_viewModel.setFileProgressTotal(0);
    m_viewModel.setSelectedFileName(std::nullopt);
    m_viewModel.setInputLevel(0);
    m_viewModel.setCapturedBufferCount(0);
    m_viewModel.setInputLevels(QList<float>(kFlatWaveformBars, kFlatWaveformLevel));
    m_viewModel.setRawEditingAllowed(false);
    if (historyList == LongSessionHistoryListOnDiscard::close)
        m_viewModel.requestHistoryList(false);
    m_viewModel.requestNavigation(LongSessionViewModel::Destination::home);
}

} // namespace velmora
