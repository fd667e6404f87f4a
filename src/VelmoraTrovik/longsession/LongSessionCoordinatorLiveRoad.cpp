#include "VelmoraTrovik/longsession/LongSessionCoordinator.h"

#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"

namespace velmora {

// Pausing, the resync of the shown transcript after a write and the insight
// step after new text come with the pause and drain of a live session; until
// then a failed meeting capture pauses nothing and the steps do nothing.
QCoro::Task<> LongSessionCoordinator::pauseLive()
{
    TROVLOG_INFO(Trovlog::session(), "LongSession: pause not available");
    co_return;
}

void LongSessionCoordinator::resyncRawUIFromDiskIfNeeded() { }

void LongSessionCoordinator::noteTranscriptAdvanced(const AppSettings&) { }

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

void LongSessionCoordinator::cancelRecordArchiveMonitoring() { }

} // namespace velmora
