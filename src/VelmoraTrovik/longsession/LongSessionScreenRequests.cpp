#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/longsession/LongSessionScreenRequests.h"

#include "VelmoraTrovik/longsession/LongSessionTranscript.h"

#include "VelmoraBase/concurrency/TaskHandle.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/records/folders/LongSessionFolderInsightBatchProgress.h"

namespace velmora {

void LongSessionScreenRequests::showRawEditError(LongSessionMessage message)
{
    m_transcript.editRefused(std::move(message));
}

void LongSessionScreenRequests::dismissRawEditError()
{
    m_transcript.editErrorCleared();
}

void LongSessionScreenRequests::showHistoryMonth(const QDateTime& date)
{
    m_sessionModel.setSelectedHistoryDate(date);
}

void LongSessionScreenRequests::reloadHistoryFolder(const std::optional<QString>& name)
{
    m_sessionModel.selectHistoryFolder(name, true);
}

void LongSessionScreenRequests::requestFirstHistoryCatalogLoad()
{
    (void)m_sessionModel.requestFirstHistoryCatalogLoad();
}

void LongSessionScreenRequests::followLiveInsightsSetting(bool enabled)
{
    m_insightsState.liveInsightsSwitched(enabled);
}

void LongSessionScreenRequests::dismissFolderInsightBatch()
{
    m_insightsState.folderBatchDismissed();
}

} // namespace velmora
