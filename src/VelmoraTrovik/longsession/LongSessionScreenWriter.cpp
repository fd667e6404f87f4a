/*
 * Gives writers one surface over two screens: insight calls go to m_insights, history calls to
 * m_history. Each method forwards to the method of the same name and returns its result unchanged,
 * so checks and effects belong to those screens. Neither pointer is tested before use, so both
 * must be set before the first call.
 */
#include "VelmoraTrovik/longsession/LongSessionScreenWriter.h"

#include "VelmoraBase/concurrency/TaskHandle.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryScreen.h"
#include "VelmoraTrovik/longsession/LongSessionInsightScreen.h"
#include "VelmoraTrovik/longsession/LongSessionInsightSummaryDisplayCache.h"

#include <utility>

namespace velmora {

// Reads the caller's list by reference, unlike replaceInsightItems(), which takes a list of its
// own to give away.
void LongSessionScreenWriter::appendInsightItems(const QList<LongSessionInsightItem>& items)
{
    m_insights->appendInsightItems(items);
}

void LongSessionScreenWriter::beginFinalInsightPresentation(bool keepRollingPreviewUntilStreamingArrives)
{
    m_insights->beginFinalInsightPresentation(keepRollingPreviewUntilStreamingArrives);
}

void LongSessionScreenWriter::bumpInsightDisplayVersion()
{
    m_insights->bumpInsightDisplayVersion();
}

void LongSessionScreenWriter::clearStreamingPreview()
{
    m_insights->clearStreamingPreview();
}

void LongSessionScreenWriter::dropStreamingPlaceholders()
{
    m_insights->dropStreamingPlaceholders();
}

void LongSessionScreenWriter::insertCloudInsightSessionDirectory(const QString& directory)
{
    m_insights->insertCloudInsightSessionDirectory(directory);
}

void LongSessionScreenWriter::removeCloudInsightSessionDirectory(const QString& directory)
{
    m_insights->removeCloudInsightSessionDirectory(directory);
}

// Taken by value and moved on, so a caller that moves its list in causes no copy. It also avoids
// leaving a second QList sharing the data, which would force a detach on a later write.
void LongSessionScreenWriter::replaceInsightItems(QList<LongSessionInsightItem> items)
{
    m_insights->replaceInsightItems(std::move(items));
}

void LongSessionScreenWriter::resetInsights()
{
    m_insights->resetInsights();
}

void LongSessionScreenWriter::restoreInsights(const std::optional<LongSessionInsightState>& state)
{
    m_insights->restoreInsights(state);
}

// sourceStale is the caller's verdict; it is not worked out here from state and currentRaw.
void LongSessionScreenWriter::restoreInsightsFailClosed(
    const std::optional<LongSessionInsightState>& state, const QString& currentRaw, bool sourceStale)
{
    m_insights->restoreInsightsFailClosed(state, currentRaw, sourceStale);
}

// The bool is the insight screen's own answer, so a caller that ignores it loses the only result
// given here.
bool LongSessionScreenWriter::restorePreviousInsightPresentationAfterFailure()
{
    return m_insights->restorePreviousInsightPresentationAfterFailure();
}

void LongSessionScreenWriter::setFolderInsightBatch(LongSessionFolderInsightBatchProgress progress)
{
    m_insights->setFolderInsightBatch(std::move(progress));
}

void LongSessionScreenWriter::setInsightFinalItems(QList<LongSessionInsightItem> items)
{
    m_insights->setInsightFinalItems(std::move(items));
}

void LongSessionScreenWriter::setInsightFinalNotesGenerated(bool generated)
{
    m_insights->setInsightFinalNotesGenerated(generated);
}

void LongSessionScreenWriter::setInsightFinalNotesUseNaturalSummary(bool natural)
{
    m_insights->setInsightFinalNotesUseNaturalSummary(natural);
}

// Current and total travel in separate calls and are not compared here. Going from 7 of 10 to 1 of
// 4 by setting the total first passes through 7 of 4.
void LongSessionScreenWriter::setInsightProgressCurrent(int current)
{
    m_insights->setInsightProgressCurrent(current);
}

void LongSessionScreenWriter::setInsightProgressTotal(int total)
{
    m_insights->setInsightProgressTotal(total);
}

void LongSessionScreenWriter::setInsightShowsCurrentRunOnly(bool only)
{
    m_insights->setInsightShowsCurrentRunOnly(only);
}

// No text is std::nullopt, which is forwarded as such and differs from a message that is present
// but empty.
void LongSessionScreenWriter::setInsightStageStatusText(std::optional<LongSessionMessage> text)
{
    m_insights->setInsightStageStatusText(std::move(text));
}

void LongSessionScreenWriter::setInsightStreamingItems(QList<LongSessionInsightItem> items)
{
    m_insights->setInsightStreamingItems(std::move(items));
}

void LongSessionScreenWriter::setInsightUsingPreviousResult(bool previous)
{
    m_insights->setInsightUsingPreviousResult(previous);
}

// stageText is an optional QString here, whereas setInsightStageStatusText() takes an optional
// LongSessionMessage.
void LongSessionScreenWriter::updateProgressiveMeetingPresentation(
    const QList<LongSessionInsightItem>& items, const std::optional<QString>& stageText)
{
    m_insights->updateProgressiveMeetingPresentation(items, stageText);
}

// Returns the optional itself by reference: assigning or resetting it acts in place, with no
// further call through this class. Test that it holds a value before reading the list.
std::optional<QList<LongSessionInsightItem>>& LongSessionScreenWriter::verifiedStreamingCache()
{
    return m_insights->verifiedStreamingCache();
}

// Bind the result with auto&; plain auto would copy the optional, and writes to the copy would not
// reach the original.
std::optional<LongSessionInsightSummaryDisplayCache>& LongSessionScreenWriter::summaryDisplayCache()
{
    return m_insights->summaryDisplayCache();
}

void LongSessionScreenWriter::applyHistoryCatalog(const LongSessionScreenWriter::HistoryCatalog& catalog)
{
    m_history->applyHistoryCatalog(catalog);
}

// An ordinary function rather than a coroutine: it returns the history screen's task directly and
// adds no coroutine frame of its own.
QCoro::Task<> LongSessionScreenWriter::loadMoreBrowsingHistory()
{
    return m_history->loadMoreBrowsingHistory();
}

QCoro::Task<> LongSessionScreenWriter::loadMoreHistory()
{
    return m_history->loadMoreHistory();
}

// May return no handle, so test the optional before using it; requestHistoryCatalogLoad() returns
// a plain TaskHandle.
std::optional<TaskHandle> LongSessionScreenWriter::requestFirstHistoryCatalogLoad()
{
    return m_history->requestFirstHistoryCatalogLoad();
}

TaskHandle LongSessionScreenWriter::requestHistoryCatalogLoad(const QString& baseDirectory)
{
    return m_history->requestHistoryCatalogLoad(baseDirectory);
}

void LongSessionScreenWriter::selectHistoryDate(const QDateTime& date)
{
    m_history->selectHistoryDate(date);
}

// name and force are forwarded uninterpreted; an absent name stays distinct from an empty one.
void LongSessionScreenWriter::selectHistoryFolder(const std::optional<QString>& name, bool force)
{
    m_history->selectHistoryFolder(name, force);
}

// Reaches a different method of the history screen than selectHistoryDate(), so the two are not
// interchangeable.
void LongSessionScreenWriter::setSelectedHistoryDate(const QDateTime& date)
{
    m_history->setSelectedHistoryDate(date);
}

// std::nullopt passes through as no item.
void LongSessionScreenWriter::setSelectedHistoryItem(std::optional<LongSessionHistoryItem> item)
{
    m_history->setSelectedHistoryItem(std::move(item));
}

} // namespace velmora
