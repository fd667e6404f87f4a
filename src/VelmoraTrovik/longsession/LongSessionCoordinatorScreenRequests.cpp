// The window's requests that change only what the screen shows.

#include "VelmoraTrovik/longsession/LongSessionRoadCoordinator.h"
#include "VelmoraTrovik/longsession/LongSessionScreenRequests.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionFileImportState.h"

namespace velmora {

void LongSessionRoadCoordinator::showError(LongSessionMessage message)
{
    LongSessionScreenRequests(m_sessionModel).showError(std::move(message));
}

void LongSessionRoadCoordinator::dismissError()
{
    LongSessionScreenRequests(m_sessionModel).dismissError();
}

void LongSessionRoadCoordinator::showRawEditError(LongSessionMessage message)
{
    LongSessionScreenRequests(m_sessionModel).showRawEditError(std::move(message));
}

void LongSessionRoadCoordinator::dismissRawEditError()
{
    LongSessionScreenRequests(m_sessionModel).dismissRawEditError();
}

void LongSessionRoadCoordinator::showMode(LongSessionMode mode)
{
    LongSessionScreenRequests(m_sessionModel).showMode(mode);
}

void LongSessionRoadCoordinator::closeHistoryList()
{
    LongSessionScreenRequests(m_sessionModel).closeHistoryList();
}

void LongSessionRoadCoordinator::showHistoryMonth(const QDateTime& date)
{
    LongSessionScreenRequests(m_sessionModel).showHistoryMonth(date);
}

void LongSessionRoadCoordinator::reloadHistoryFolder(const std::optional<QString>& name)
{
    LongSessionScreenRequests(m_sessionModel).reloadHistoryFolder(name);
}

void LongSessionRoadCoordinator::requestFirstHistoryCatalogLoad()
{
    LongSessionScreenRequests(m_sessionModel).requestFirstHistoryCatalogLoad();
}

void LongSessionRoadCoordinator::clearPendingImport()
{
    m_fileImportState->stagedImportDropped();
}

void LongSessionRoadCoordinator::selectRecognitionLanguage(const QString& raw)
{
    LongSessionScreenRequests(m_sessionModel).selectRecognitionLanguage(raw);
}

void LongSessionRoadCoordinator::followLiveInsightsSetting(bool enabled)
{
    LongSessionScreenRequests(m_sessionModel).followLiveInsightsSetting(enabled);
}

void LongSessionRoadCoordinator::dismissFolderInsightBatch()
{
    LongSessionScreenRequests(m_sessionModel).dismissFolderInsightBatch();
}

void LongSessionRoadCoordinator::copyTranscript()
{
    LongSessionScreenRequests(m_sessionModel).copyTranscript();
}

void LongSessionRoadCoordinator::copyStructuredDraft()
{
    LongSessionScreenRequests(m_sessionModel).copyStructuredDraft();
}

void LongSessionRoadCoordinator::copyPrimaryText()
{
    LongSessionScreenRequests(m_sessionModel).copyPrimaryText();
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
