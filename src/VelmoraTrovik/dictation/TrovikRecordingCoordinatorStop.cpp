#include "VelmoraTrovik/dictation/TrovikRecordingCoordinator.h"

#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/app/SystemMemoryPressureGuard.h"
#include "VelmoraTrovik/audio/DeviceAvailabilityMonitor.h"
#include "VelmoraTrovik/audio/SessionManagerProtocol.h"
#include "VelmoraTrovik/audio/TranscriptAccumulatorProtocol.h"
#include "VelmoraTrovik/dictation/CapturePipeline.h"
#include "VelmoraTrovik/llm/MemoryMonitor.h"

// The plain stop: ends capture and releases what the dictation held. The
// final recognition and the delivery decision replace this file.

namespace velmora {

QCoro::Task<> TrovikRecordingCoordinator::performStopRecording()
{
    QPointer<TrovikRecordingCoordinator> self(this);
    const bool beforeCaptureReady = m_isArmingCapture || m_isWaitingForDevice
        || (m_viewModel && m_viewModel->recordingState() == SessionStatus::waitingForDevice);
    if (beforeCaptureReady && !m_hasReachedCaptureReady) {
        co_await abortArmingCapture(QStringLiteral("user-cancel-before-capture"));
        co_return;
    }
    const std::optional<ProductSessionLeaseToken> leaseAtStart = m_shortLeaseToken;
    const std::shared_ptr<CapturePipeline> pipeline = std::exchange(m_pipeline, nullptr);
    if (pipeline) {
        pipeline->setSinkProvider({});
        pipeline->stop();
    }
    m_hasReachedCaptureReady = false;
    m_activeAppleLivePreview = false;
    invalidateElapsedTimeTimer();
    invalidateRebuildScheduleTimer();
    cancelAutoStopTask();
    m_lastPasteSnapshot = m_accumulator->lockedText() + m_accumulator->currentText();
    m_activeSessionID = QUuid::createUuid();
    if (m_viewModel)
        m_viewModel->setRecordingState(SessionStatus::stopped);
    const std::shared_ptr<SessionManagerProtocol> sessionManager = m_sessionManager;
    (void)co_await sessionManager->stopSession();
    if (!self)
        co_return;
    m_monitor.stopMonitoring();
    m_memoryPressureGuard->stop();
    if (leaseAtStart)
        co_await releaseShortLease(leaseAtStart);
}

QString TrovikRecordingCoordinator::pasteTranscriptSnapshot() const
{
    const QString live = m_accumulator->lockedText() + m_accumulator->currentText();
    return live.trimmed().isEmpty() ? m_lastPasteSnapshot : live;
}

QCoro::Task<QString> TrovikRecordingCoordinator::deliverableText(
    std::optional<RecordingViewModel::DeliveryObservationContext>, QString fallback)
{
    co_return fallback;
}

QCoro::Task<RecordingViewModel::StructureInputSnapshot> TrovikRecordingCoordinator::finalDeliverableForStructure(
    std::optional<RecordingViewModel::DeliveryObservationContext>, QString fallback)
{
    co_return RecordingViewModel::StructureInputSnapshot {QStringLiteral("frozenStreaming"), fallback, fallback, {}};
}

std::optional<QStringList> TrovikRecordingCoordinator::frozenStructureHotwords(const std::optional<QString>&) const
{
    return std::nullopt;
}

std::optional<QStringList> TrovikRecordingCoordinator::frozenStructureGlossary(const std::optional<QString>&) const
{
    return std::nullopt;
}

std::optional<QStringList> TrovikRecordingCoordinator::frozenRecognitionPhrases(const std::optional<QString>&) const
{
    return std::nullopt;
}

} // namespace velmora
