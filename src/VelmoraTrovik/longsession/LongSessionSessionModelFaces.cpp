#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"

#include "VelmoraBase/concurrency/TaskHandle.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryScreen.h"
#include "VelmoraTrovik/longsession/LongSessionInsightScreen.h"
#include "VelmoraTrovik/longsession/LongSessionInsightSummaryDisplayCache.h"

#include <utility>

namespace velmora {

void LongSessionSessionModel::appendInsightItems(const QList<LongSessionInsightItem>& items)
{
    m_insights->appendInsightItems(items);
}

void LongSessionSessionModel::beginFinalInsightPresentation(bool keepRollingPreviewUntilStreamingArrives)
{
    m_insights->beginFinalInsightPresentation(keepRollingPreviewUntilStreamingArrives);
}

void LongSessionSessionModel::bumpInsightDisplayVersion()
{
    m_insights->bumpInsightDisplayVersion();
}

void LongSessionSessionModel::clearStreamingPreview()
{
    m_insights->clearStreamingPreview();
}

void LongSessionSessionModel::dropStreamingPlaceholders()
{
    m_insights->dropStreamingPlaceholders();
}

void LongSessionSessionModel::insertCloudInsightSessionDirectory(const QString& directory)
{
    m_insights->insertCloudInsightSessionDirectory(directory);
}

void LongSessionSessionModel::removeCloudInsightSessionDirectory(const QString& directory)
{
    m_insights->removeCloudInsightSessionDirectory(directory);
}

void LongSessionSessionModel::replaceInsightItems(QList<LongSessionInsightItem> items)
{
    m_insights->replaceInsightItems(std::move(items));
}

void LongSessionSessionModel::resetInsights()
{
    m_insights->resetInsights();
}

void LongSessionSessionModel::restoreInsights(const std::optional<LongSessionInsightState>& state)
{
    m_insights->restoreInsights(state);
}

void LongSessionSessionModel::restoreInsightsFailClosed(
    const std::optional<LongSessionInsightState>& state, const QString& currentRaw, bool sourceStale)
{
    m_insights->restoreInsightsFailClosed(state, currentRaw, sourceStale);
}

bool LongSessionSessionModel::restorePreviousInsightPresentationAfterFailure()
{
    return m_insights->restorePreviousInsightPresentationAfterFailure();
}

void LongSessionSessionModel::setFolderInsightBatch(LongSessionFolderInsightBatchProgress progress)
{
    m_insights->setFolderInsightBatch(std::move(progress));
}

void LongSessionSessionModel::setInsightFinalItems(QList<LongSessionInsightItem> items)
{
    m_insights->setInsightFinalItems(std::move(items));
}

void LongSessionSessionModel::setInsightFinalNotesGenerated(bool generated)
{
    m_insights->setInsightFinalNotesGenerated(generated);
}

void LongSessionSessionModel::setInsightFinalNotesUseNaturalSummary(bool natural)
{
    m_insights->setInsightFinalNotesUseNaturalSummary(natural);
}

void LongSessionSessionModel::setInsightProgressCurrent(int current)
{
    m_insights->setInsightProgressCurrent(current);
}

void LongSessionSessionModel::setInsightProgressTotal(int total)
{
    m_insights->setInsightProgressTotal(total);
}

void LongSessionSessionModel::setInsightShowsCurrentRunOnly(bool only)
{
    m_insights->setInsightShowsCurrentRunOnly(only);
}

void LongSessionSessionModel::setInsightStageStatusText(std::optional<LongSessionMessage> text)
{
    m_insights->setInsightStageStatusText(std::move(text));
}

void LongSessionSessionModel::setInsightStreamingItems(QList<LongSessionInsightItem> items)
{
    m_insights->setInsightStreamingItems(std::move(items));
}

void LongSessionSessionModel::setInsightUsingPreviousResult(bool previous)
{
    m_insights->setInsightUsingPreviousResult(previous);
}

void LongSessionSessionModel::updateProgressiveMeetingPresentation(
    const QList<LongSessionInsightItem>& items, const std::optional<QString>& stageText)
{
    m_insights->updateProgressiveMeetingPresentation(items, stageText);
}

std::optional<QList<LongSessionInsightItem>>& LongSessionSessionModel::verifiedStreamingCache()
{
    return m_insights->verifiedStreamingCache();
}

std::optional<LongSessionInsightSummaryDisplayCache>& LongSessionSessionModel::summaryDisplayCache()
{
    return m_insights->summaryDisplayCache();
}

void LongSessionSessionModel::applyHistoryCatalog(const LongSessionSessionModel::HistoryCatalog& catalog)
{
    m_history->applyHistoryCatalog(catalog);
}

QCoro::Task<> LongSessionSessionModel::loadMoreBrowsingHistory()
{
    return m_history->loadMoreBrowsingHistory();
}

QCoro::Task<> LongSessionSessionModel::loadMoreHistory()
{
    return m_history->loadMoreHistory();
}

std::optional<TaskHandle> LongSessionSessionModel::requestFirstHistoryCatalogLoad()
{
    return m_history->requestFirstHistoryCatalogLoad();
}

TaskHandle LongSessionSessionModel::requestHistoryCatalogLoad(const QString& baseDirectory)
{
    return m_history->requestHistoryCatalogLoad(baseDirectory);
}

void LongSessionSessionModel::selectHistoryDate(const QDateTime& date)
{
    m_history->selectHistoryDate(date);
}

void LongSessionSessionModel::selectHistoryFolder(const std::optional<QString>& name, bool force)
{
    m_history->selectHistoryFolder(name, force);
}

void LongSessionSessionModel::setSelectedHistoryDate(const QDateTime& date)
{
    m_history->setSelectedHistoryDate(date);
}

void LongSessionSessionModel::setSelectedHistoryItem(std::optional<LongSessionHistoryItem> item)
{
    m_history->setSelectedHistoryItem(std::move(item));
}

} // namespace velmora
