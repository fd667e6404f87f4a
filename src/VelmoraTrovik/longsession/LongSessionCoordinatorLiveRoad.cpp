#include "VelmoraTrovik/longsession/LongSessionCoordinator.h"

#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"

namespace velmora {

// The capture start of the live road: the microphone pipeline or the
// meeting capture feeding the segment writer. Until it is in place a start
// reports that capture is unavailable.
QCoro::Task<LongSessionCoordinator::CaptureStartResult> LongSessionCoordinator::startAudioCaptureOnce(
    QUuid captureID)
{
    if (!m_liveCaptureLifecycle.isCurrent(captureID))
        co_return std::unexpected(CaptureStartError::cancelled());
    co_return std::unexpected(CaptureStartError::other(QStringLiteral("live capture unavailable")));
}

void LongSessionCoordinator::runFinalInsightSummary(bool, bool)
{
    TROVLOG_INFO(Trovlog::session(), "LongSession: final insight summary not available");
}

QCoro::Task<> LongSessionCoordinator::transcribeFile(QString)
{
    TROVLOG_INFO(Trovlog::session(), "LongSession: file transcription not available");
    co_return;
}

// The close of the long-session window. A quit stops live capture, ends the
// file transcription and gives the lease back, so nothing keeps running
// past the quit; a plain close changes nothing.
QCoro::Task<> LongSessionCoordinator::handleWindowWillClose(bool isApplicationQuit)
{
    if (!isApplicationQuit)
        co_return;
    flushLiveSegmentPersists();
    const bool claimed = !m_fileTransitionID;
    const std::optional<QUuid> transition = claimed ? beginFileTransition(false) : m_fileTransitionID;
    if (transition) {
        cancelStructure();
        cancelInsights();
        co_await cancelAndWaitForFileTranscription(*transition);
        if (claimed)
            endFileTransition(*transition);
    }
    if (m_viewModel.isLiveActive() || hasLiveCaptureResources())
        co_await stopLive();
    co_await releaseLongLease();
}

} // namespace velmora
