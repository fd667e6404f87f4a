// The window's requests that change only what the screen shows.

#include "VelmoraTrovik/longsession/LongSessionRoadCoordinator.h"
#include "VelmoraTrovik/longsession/LongSessionScreenRequests.h"
#include "VelmoraTrovik/longsession/LongSessionScreenWriter.h"

namespace velmora {

void LongSessionRoadCoordinator::showError(LongSessionMessage message)
{
    LongSessionScreenRequests(m_viewModel).showError(std::move(message));
}

void LongSessionRoadCoordinator::dismissError()
{
    LongSessionScreenRequests(m_viewModel).dismissError();
}

void LongSessionRoadCoordinator::showRawEditError(LongSessionMessage message)
{
    LongSessionScreenRequests(m_viewModel).showRawEditError(std::move(message));
}

void LongSessionRoadCoordinator::showMode(LongSessionMode mode)
{
    LongSessionScreenRequests(m_viewModel).showMode(mode);
}

void LongSessionRoadCoordinator::closeHistoryList()
{
    LongSessionScreenRequests(m_viewModel).closeHistoryList();
}

void LongSessionRoadCoordinator::showHistoryMonth(const QDateTime& date)
{
    LongSessionScreenRequests(m_viewModel).showHistoryMonth(date);
}

void LongSessionRoadCoordinator::reloadHistoryFolder(const std::optional<QString>& name)
{
    LongSessionScreenRequests(m_viewModel).reloadHistoryFolder(name);
}

void LongSessionRoadCoordinator::requestFirstHistoryCatalogLoad()
{
    LongSessionScreenRequests(m_viewModel).requestFirstHistoryCatalogLoad();
}

void LongSessionRoadCoordinator::clearPendingImport()
{
    LongSessionScreenRequests(m_viewModel).clearPendingImport();
}

void LongSessionRoadCoordinator::selectRecognitionLanguage(const QString& raw)
{
    LongSessionScreenRequests(m_viewModel).selectRecognitionLanguage(raw);
}

void LongSessionRoadCoordinator::followLiveInsightsSetting(bool enabled)
{
    LongSessionScreenRequests(m_viewModel).followLiveInsightsSetting(enabled);
}

void LongSessionRoadCoordinator::dismissFolderInsightBatch()
{
    LongSessionScreenRequests(m_viewModel).dismissFolderInsightBatch();
}

void LongSessionRoadCoordinator::copyTranscript()
{
    LongSessionScreenRequests(m_viewModel).copyTranscript();
}

void LongSessionRoadCoordinator::copyStructuredDraft()
{
    LongSessionScreenRequests(m_viewModel).copyStructuredDraft();
}

void LongSessionRoadCoordinator::copyPrimaryText()
{
    LongSessionScreenRequests(m_viewModel).copyPrimaryText();
}

void LongSessionRoadCoordinator::showHistoryList()
{
    m_viewModel.requestHistoryList(true);
}

void LongSessionRoadCoordinator::prepareFileImportPage()
{
    // In this order, so the page never shows the history list in file mode.
    m_viewModel.setMode(LongSessionMode::file);
    m_viewModel.requestHistoryList(false);
    m_viewModel.setErrorMessage(std::nullopt);
}

} // namespace velmora
