#include "VelmoraTrovik/longsession/LongSessionScreenRequests.h"

#include "VelmoraBase/concurrency/TaskHandle.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/records/folders/LongSessionFolderInsightBatchProgress.h"

namespace velmora {

void LongSessionScreenRequests::showError(LongSessionMessage message)
{
    m_sessionModel.setErrorMessage(std::move(message));
}

void LongSessionScreenRequests::dismissError()
{
    m_sessionModel.setErrorMessage(std::nullopt);
}

void LongSessionScreenRequests::showRawEditError(LongSessionMessage message)
{
    m_sessionModel.setRawEditError(std::move(message));
}

void LongSessionScreenRequests::dismissRawEditError()
{
    m_sessionModel.setRawEditError(std::nullopt);
}

void LongSessionScreenRequests::showMode(LongSessionMode mode)
{
    m_sessionModel.setMode(mode);
}

void LongSessionScreenRequests::closeHistoryList()
{
    m_sessionModel.requestHistoryList(false);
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

void LongSessionScreenRequests::selectRecognitionLanguage(const QString& raw)
{
    m_sessionModel.setRecognitionLanguageRaw(raw);
    m_sessionModel.persistLanguage();
}

void LongSessionScreenRequests::followLiveInsightsSetting(bool enabled)
{
    m_sessionModel.setLiveInsightsEnabled(enabled);
}

void LongSessionScreenRequests::dismissFolderInsightBatch()
{
    m_sessionModel.setFolderInsightBatch(LongSessionFolderInsightBatchProgress {});
}

void LongSessionScreenRequests::copyTranscript()
{
    m_sessionModel.copyTranscriptToPasteboard();
}

void LongSessionScreenRequests::copyStructuredDraft()
{
    m_sessionModel.copyStructuredToPasteboard();
}

void LongSessionScreenRequests::copyPrimaryText()
{
    m_sessionModel.copyPrimaryToPasteboard();
}

} // namespace velmora
