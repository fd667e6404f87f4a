#include "VelmoraTrovik/longsession/LongSessionScreenRequests.h"

#include "VelmoraBase/concurrency/TaskHandle.h"
#include "VelmoraTrovik/longsession/LongSessionScreenWriter.h"
#include "VelmoraTrovik/records/folders/LongSessionFolderInsightBatchProgress.h"

namespace velmora {

void LongSessionScreenRequests::showError(LongSessionMessage message)
{
    m_viewModel.setErrorMessage(std::move(message));
}

void LongSessionScreenRequests::dismissError()
{
    m_viewModel.setErrorMessage(std::nullopt);
}

void LongSessionScreenRequests::showRawEditError(LongSessionMessage message)
{
    m_viewModel.setRawEditError(std::move(message));
}

void LongSessionScreenRequests::showMode(LongSessionMode mode)
{
    m_viewModel.setMode(mode);
}

void LongSessionScreenRequests::closeHistoryList()
{
    m_viewModel.requestHistoryList(false);
}

void LongSessionScreenRequests::showHistoryMonth(const QDateTime& date)
{
    m_viewModel.setSelectedHistoryDate(date);
}

void LongSessionScreenRequests::reloadHistoryFolder(const std::optional<QString>& name)
{
    m_viewModel.selectHistoryFolder(name, true);
}

void LongSessionScreenRequests::requestFirstHistoryCatalogLoad()
{
    (void)m_viewModel.requestFirstHistoryCatalogLoad();
}

void LongSessionScreenRequests::clearPendingImport()
{
    m_viewModel.setPendingImportURL(std::nullopt);
    m_viewModel.setPendingImportDisplayName(std::nullopt);
}

void LongSessionScreenRequests::selectRecognitionLanguage(const QString& raw)
{
    m_viewModel.setRecognitionLanguageRaw(raw);
    m_viewModel.persistLanguage();
}

void LongSessionScreenRequests::followLiveInsightsSetting(bool enabled)
{
    m_viewModel.setLiveInsightsEnabled(enabled);
}

void LongSessionScreenRequests::dismissFolderInsightBatch()
{
    m_viewModel.setFolderInsightBatch(LongSessionFolderInsightBatchProgress {});
}

void LongSessionScreenRequests::copyTranscript()
{
    m_viewModel.copyTranscriptToPasteboard();
}

void LongSessionScreenRequests::copyStructuredDraft()
{
    m_viewModel.copyStructuredToPasteboard();
}

void LongSessionScreenRequests::copyPrimaryText()
{
    m_viewModel.copyPrimaryToPasteboard();
}

} // namespace velmora
