// The window's requests that change only what the screen shows.

#include "VelmoraTrovik/longsession/LongSessionCoordinatorImpl.h"
#include "VelmoraTrovik/longsession/LongSessionScreenRequests.h"
#include "VelmoraTrovik/longsession/LongSessionScreenWriter.h"

namespace velmora {

void LongSessionCoordinatorImpl::showError(LongSessionMessage message)
{
    LongSessionScreenRequests(m_viewModel).showError(std::move(message));
}

void LongSessionCoordinatorImpl::dismissError()
{
    LongSessionScreenRequests(m_viewModel).dismissError();
}

void LongSessionCoordinatorImpl::showRawEditError(LongSessionMessage message)
{
    LongSessionScreenRequests(m_viewModel).showRawEditError(std::move(message));
}

void LongSessionCoordinatorImpl::showMode(LongSessionMode mode)
{
    LongSessionScreenRequests(m_viewModel).showMode(mode);
}

void LongSessionCoordinatorImpl::closeHistoryList()
{
    LongSessionScreenRequests(m_viewModel).closeHistoryList();
}

void LongSessionCoordinatorImpl::showHistoryMonth(const QDateTime& date)
{
    LongSessionScreenRequests(m_viewModel).showHistoryMonth(date);
}

void LongSessionCoordinatorImpl::reloadHistoryFolder(const std::optional<QString>& name)
{
    LongSessionScreenRequests(m_viewModel).reloadHistoryFolder(name);
}

void LongSessionCoordinatorImpl::requestFirstHistoryCatalogLoad()
{
    LongSessionScreenRequests(m_viewModel).requestFirstHistoryCatalogLoad();
}

void LongSessionCoordinatorImpl::clearPendingImport()
{
    LongSessionScreenRequests(m_viewModel).clearPendingImport();
}

void LongSessionCoordinatorImpl::selectRecognitionLanguage(const QString& raw)
{
    LongSessionScreenRequests(m_viewModel).selectRecognitionLanguage(raw);
}

void LongSessionCoordinatorImpl::followLiveInsightsSetting(bool enabled)
{
    LongSessionScreenRequests(m_viewModel).followLiveInsightsSetting(enabled);
}

void LongSessionCoordinatorImpl::dismissFolderInsightBatch()
{
    LongSessionScreenRequests(m_viewModel).dismissFolderInsightBatch();
}

void LongSessionCoordinatorImpl::copyTranscript()
{
    LongSessionScreenRequests(m_viewModel).copyTranscript();
}

void LongSessionCoordinatorImpl::copyStructuredDraft()
{
    LongSessionScreenRequests(m_viewModel).copyStructuredDraft();
}

void LongSessionCoordinatorImpl::copyPrimaryText()
{
    LongSessionScreenRequests(m_viewModel).copyPrimaryText();
}

} // namespace velmora
