// The window's requests that change only what the screen shows.

#include "VelmoraTrovik/longsession/LongSessionRoadCoordinator.h"
#include "VelmoraTrovik/longsession/LongSessionScreenRequests.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"

namespace velmora {

void LongSessionRoadCoordinator::showError(LongSessionMessage message)
{
    LongSessionScreenRequests(m_sessionModel, m_transcript).showError(std::move(message));
}

void LongSessionRoadCoordinator::dismissError()
{
    LongSessionScreenRequests(m_sessionModel, m_transcript).dismissError();
}

void LongSessionRoadCoordinator::showRawEditError(LongSessionMessage message)
{
    LongSessionScreenRequests(m_sessionModel, m_transcript).showRawEditError(std::move(message));
}

void LongSessionRoadCoordinator::dismissRawEditError()
{
    LongSessionScreenRequests(m_sessionModel, m_transcript).dismissRawEditError();
}

void LongSessionRoadCoordinator::showMode(LongSessionMode mode)
{
    LongSessionScreenRequests(m_sessionModel, m_transcript).showMode(mode);
}

void LongSessionRoadCoordinator::closeHistoryList()
{
    LongSessionScreenRequests(m_sessionModel, m_transcript).closeHistoryList();
}

void LongSessionRoadCoordinator::showHistoryMonth(const QDateTime& date)
{
    LongSessionScreenRequests(m_sessionModel, m_transcript).showHistoryMonth(date);
}

void LongSessionRoadCoordinator::reloadHistoryFolder(const std::optional<QString>& name)
{
    LongSessionScreenRequests(m_sessionModel, m_transcript).reloadHistoryFolder(name);
}

void LongSessionRoadCoordinator::requestFirstHistoryCatalogLoad()
{
    LongSessionScreenRequests(m_sessionModel, m_transcript).requestFirstHistoryCatalogLoad();
}

void LongSessionRoadCoordinator::clearPendingImport()
{
    LongSessionScreenRequests(m_sessionModel, m_transcript).clearPendingImport();
}

void LongSessionRoadCoordinator::selectRecognitionLanguage(const QString& raw)
{
    LongSessionScreenRequests(m_sessionModel, m_transcript).selectRecognitionLanguage(raw);
}

void LongSessionRoadCoordinator::followLiveInsightsSetting(bool enabled)
{
    LongSessionScreenRequests(m_sessionModel, m_transcript).followLiveInsightsSetting(enabled);
}

void LongSessionRoadCoordinator::dismissFolderInsightBatch()
{
    LongSessionScreenRequests(m_sessionModel, m_transcript).dismissFolderInsightBatch();
}

void LongSessionRoadCoordinator::showHistoryList()
{
    m_sessionModel.requestHistoryList(true);
}

void LongSessionRoadCoordinator::prepareFileImportPage()
{
    // In this order, so the page never shows the history list in file mode.
    m_sessionModel.setMode(LongSessionMode::file);
    m_sessionModel.requestHistoryList(false);
    m_sessionModel.setErrorMessage(std::nullopt);
}

} // namespace velmora
