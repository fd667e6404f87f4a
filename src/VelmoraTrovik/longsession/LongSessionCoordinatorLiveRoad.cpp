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

void LongSessionCoordinator::cancelRecordArchiveMonitoring() { }

} // namespace velmora
