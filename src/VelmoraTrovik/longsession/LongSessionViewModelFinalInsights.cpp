// What the insight panel shows while a final analysis runs and after it
// fails, and the sessions whose cloud final-insight job keeps them busy.

#include "VelmoraTrovik/longsession/LongSessionViewModel.h"

#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/sessions/store/InsightPublishability.h"

#include <QDir>

namespace velmora {

void LongSessionViewModel::insertCloudInsightSessionDirectory(const QString& directory)
{
    QSet<QString> directories = m_cloudInsightSessionDirectories;
    directories.insert(QDir::cleanPath(directory));
    assign(m_cloudInsightSessionDirectories, std::move(directories));
}

void LongSessionViewModel::removeCloudInsightSessionDirectory(const QString& directory)
{
    QSet<QString> directories = m_cloudInsightSessionDirectories;
    directories.remove(QDir::cleanPath(directory));
    assign(m_cloudInsightSessionDirectories, std::move(directories));
}

void LongSessionViewModel::beginFinalInsightPresentation(bool keepRollingPreviewUntilStreamingArrives)
{
    setInsightStreamingItems({});
    m_verifiedStreamingCache.reset();
    setInsightStageStatusText(std::nullopt);
    setInsightProgressCurrent(0);
    setInsightProgressTotal(0);
    assign(m_insightShowsCurrentRunOnly, !keepRollingPreviewUntilStreamingArrives);
    assign(m_insightUsingPreviousResult, false);
    bumpInsightDisplayVersion();
}

void LongSessionViewModel::updateProgressiveMeetingPresentation(
    const QList<LongSessionInsightItem>& items, const std::optional<QString>& stageText)
{
    setInsightStageStatusText(stageText);
    if (items.isEmpty())
        return;
    assign(m_insightShowsCurrentRunOnly, true);
    setInsightStreamingItems(items);
    bumpInsightDisplayVersion();
    m_verifiedStreamingCache.reset();
}

void LongSessionViewModel::clearStreamingPreview()
{
    setInsightStreamingItems({});
    bumpInsightDisplayVersion();
    m_verifiedStreamingCache.reset();
}

void LongSessionViewModel::dropStreamingPlaceholders()
{
    QList<LongSessionInsightItem> kept;
    for (const LongSessionInsightItem& item : m_insightStreamingItems) {
        if (!item.isMeetingTopicPlaceholder)
            kept.push_back(item);
    }
    setInsightStreamingItems(std::move(kept));
    bumpInsightDisplayVersion();
    m_verifiedStreamingCache.reset();
}

bool LongSessionViewModel::restorePreviousInsightPresentationAfterFailure()
{
    setInsightStageStatusText(std::nullopt);
    const bool final = m_insightFinalNotesGenerated || !m_insightFinalItems.isEmpty();
    QList<LongSessionInsightItem> kept;
    for (const LongSessionInsightItem& item : final ? m_insightFinalItems : m_insightItems) {
        if (LongSessionInsightService::isPublishableInsightItem(item, m_rawText))
            kept.push_back(item);
    }
    if (kept.isEmpty())
        return false;
    if (final)
        setInsightFinalItems(std::move(kept));
    else
        setInsightItems(std::move(kept));
    setInsightStreamingItems({});
    m_verifiedStreamingCache.reset();
    assign(m_insightShowsCurrentRunOnly, false);
    assign(m_insightUsingPreviousResult, true);
    bumpInsightDisplayVersion();
    return true;
}

bool LongSessionViewModel::canRunFinalInsights() const
{
    return !m_insightGenerationInFlight && !isLiveActive() && !TextTrimming::isBlank(m_rawText);
}

} // namespace velmora
