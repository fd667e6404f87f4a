/*
 * Turns window requests into calls on the owners of the state concerned: edit errors go to the
 * transcript, months, folders and the first catalog load to the history paging, and live insights
 * and the folder batch to the insights. No request reports a result to its caller.
 */
#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/longsession/LongSessionScreenRequests.h"

#include "VelmoraTrovik/longsession/LongSessionTranscript.h"

#include "VelmoraBase/concurrency/TaskHandle.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryPaging.h"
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
    m_historyPaging.monthShown(date);
}

// An absent name is passed on as absent, distinct from an empty string.
void LongSessionScreenRequests::reloadHistoryFolder(const std::optional<QString>& name)
{
    m_historyPaging.folderReloadAsked(name);
}

// The result is discarded explicitly, so the caller cannot learn from here whether a load started.
void LongSessionScreenRequests::requestFirstHistoryCatalogLoad()
{
    (void)m_historyPaging.firstReaderCame();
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
