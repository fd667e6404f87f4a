#pragma once

#include "VelmoraTrovik/longsession/LongSessionHistoryScreen.h"
#include "VelmoraTrovik/longsession/LongSessionInsightScreen.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"

namespace velmora {

// The long-session screen state with its writes: what the coordinator's
// roads hold (by reference, under the name m_viewModel) and the composition
// root builds. Views get the same object as a `const LongSessionViewModel&`
// and so can read it and listen to it, never write it.
//
// Thread rule: main thread only.
class LongSessionScreenWriter final : public LongSessionViewModel {
public:
    using LongSessionViewModel::LongSessionViewModel;

    // Session, status and navigation.
    using LongSessionViewModel::announceSessionLeftScreen;
    using LongSessionViewModel::countHistoricalSessionOpened;
    using LongSessionViewModel::persistLanguage;
    using LongSessionViewModel::refreshSourceAudioAvailability;
    using LongSessionViewModel::refreshStatusDetail;
    using LongSessionViewModel::requestHistoryList;
    using LongSessionViewModel::requestNavigation;
    using LongSessionViewModel::setActiveSessionDirectory;
    using LongSessionViewModel::setDeletingSession;
    using LongSessionViewModel::setErrorMessage;
    using LongSessionViewModel::setHistoryError;
    using LongSessionViewModel::setManualNote;
    using LongSessionViewModel::setMode;
    using LongSessionViewModel::setOpeningHistoricalSession;
    using LongSessionViewModel::setPhase;
    using LongSessionViewModel::setRecognitionLanguageRaw;
    using LongSessionViewModel::setRecordArchiveRootUnavailable;
    using LongSessionViewModel::setResumableSessionDirectory;
    using LongSessionViewModel::setRetainAudioForRetry;
    using LongSessionViewModel::setSelectedEngine;
    using LongSessionViewModel::setSessionBound;
    using LongSessionViewModel::setSessionOrigin;
    using LongSessionViewModel::setSessionTitle;

    // Transcript.
    using LongSessionViewModel::acceptEditedRaw;
    using LongSessionViewModel::appendRawBlock;
    using LongSessionViewModel::copyPrimaryToPasteboard;
    using LongSessionViewModel::copyStructuredToPasteboard;
    using LongSessionViewModel::copyTranscriptToPasteboard;
    using LongSessionViewModel::flushFormattedRaw;
    using LongSessionViewModel::loadFormattedRaw;
    using LongSessionViewModel::markContinuationSourceStale;
    using LongSessionViewModel::resetTranscript;
    using LongSessionViewModel::setRawEditError;
    using LongSessionViewModel::setRawEditingAllowed;
    using LongSessionViewModel::syncPublishedTranscript;
    using LongSessionViewModel::updatePartialText;

    // Live capture and metrics.
    using LongSessionViewModel::appendInputLevel;
    using LongSessionViewModel::setCapturedBufferCount;
    using LongSessionViewModel::setCompletedSegmentCount;
    using LongSessionViewModel::setContinuationBaseSeconds;
    using LongSessionViewModel::setElapsedSeconds;
    using LongSessionViewModel::setInputLevel;
    using LongSessionViewModel::setInputLevels;
    using LongSessionViewModel::setLastSegmentLatencySeconds;
    using LongSessionViewModel::setLastWaveformLevelsAt;
    using LongSessionViewModel::setLatencyP95Seconds;
    using LongSessionViewModel::setQueueDepth;
    using LongSessionViewModel::setRecognitionRetryStatus;
    using LongSessionViewModel::setThroughputStatus;

    // Structure.
    using LongSessionViewModel::resetStructure;
    using LongSessionViewModel::setStructuredText;
    using LongSessionViewModel::setStructureError;
    using LongSessionViewModel::setStructureFromLiveSnapshot;
    using LongSessionViewModel::setStructurePhase;
    using LongSessionViewModel::setStructureProgressCurrent;
    using LongSessionViewModel::setStructureProgressTotal;
    using LongSessionViewModel::setStructureStatusLabel;

    // Insights.
    using LongSessionViewModel::setCloudRollingProgress;
    using LongSessionViewModel::setInsightError;
    using LongSessionViewModel::setInsightFallbackNotice;
    using LongSessionViewModel::setInsightGenerationInFlight;
    using LongSessionViewModel::setInsightItems;
    using LongSessionViewModel::setInsightOverview;
    using LongSessionViewModel::setInsightPhase;
    using LongSessionViewModel::setInsightPromptPurpose;
    using LongSessionViewModel::setInsightPromptPurposeSelectedByUser;
    using LongSessionViewModel::setInsightSourceStale;
    using LongSessionViewModel::setInsightSummary;
    using LongSessionViewModel::setLiveInsightsEnabled;

    // Insights: the writes of the panel's face.
    void appendInsightItems(const QList<LongSessionInsightItem>& items)
    {
        m_insights->appendInsightItems(items);
    }
    void beginFinalInsightPresentation(bool keepRollingPreviewUntilStreamingArrives)
    {
        m_insights->beginFinalInsightPresentation(keepRollingPreviewUntilStreamingArrives);
    }
    void bumpInsightDisplayVersion() { m_insights->bumpInsightDisplayVersion(); }
    void clearStreamingPreview() { m_insights->clearStreamingPreview(); }
    void dropStreamingPlaceholders() { m_insights->dropStreamingPlaceholders(); }
    void insertCloudInsightSessionDirectory(const QString& directory)
    {
        m_insights->insertCloudInsightSessionDirectory(directory);
    }
    void removeCloudInsightSessionDirectory(const QString& directory)
    {
        m_insights->removeCloudInsightSessionDirectory(directory);
    }
    void replaceInsightItems(QList<LongSessionInsightItem> items)
    {
        m_insights->replaceInsightItems(std::move(items));
    }
    void resetInsights() { m_insights->resetInsights(); }
    void restoreInsights(const std::optional<LongSessionInsightState>& state)
    {
        m_insights->restoreInsights(state);
    }
    void restoreInsightsFailClosed(
        const std::optional<LongSessionInsightState>& state, const QString& currentRaw, bool sourceStale)
    {
        m_insights->restoreInsightsFailClosed(state, currentRaw, sourceStale);
    }
    bool restorePreviousInsightPresentationAfterFailure()
    {
        return m_insights->restorePreviousInsightPresentationAfterFailure();
    }
    void setFolderInsightBatch(LongSessionFolderInsightBatchProgress progress)
    {
        m_insights->setFolderInsightBatch(std::move(progress));
    }
    void setInsightFinalItems(QList<LongSessionInsightItem> items)
    {
        m_insights->setInsightFinalItems(std::move(items));
    }
    void setInsightFinalNotesGenerated(bool generated)
    {
        m_insights->setInsightFinalNotesGenerated(generated);
    }
    void setInsightFinalNotesUseNaturalSummary(bool natural)
    {
        m_insights->setInsightFinalNotesUseNaturalSummary(natural);
    }
    void setInsightProgressCurrent(int current) { m_insights->setInsightProgressCurrent(current); }
    void setInsightProgressTotal(int total) { m_insights->setInsightProgressTotal(total); }
    void setInsightShowsCurrentRunOnly(bool only) { m_insights->setInsightShowsCurrentRunOnly(only); }
    void setInsightStageStatusText(std::optional<LongSessionMessage> text)
    {
        m_insights->setInsightStageStatusText(std::move(text));
    }
    void setInsightStreamingItems(QList<LongSessionInsightItem> items)
    {
        m_insights->setInsightStreamingItems(std::move(items));
    }
    void setInsightUsingPreviousResult(bool previous) { m_insights->setInsightUsingPreviousResult(previous); }
    void updateProgressiveMeetingPresentation(
        const QList<LongSessionInsightItem>& items, const std::optional<QString>& stageText)
    {
        m_insights->updateProgressiveMeetingPresentation(items, stageText);
    }
    std::optional<QList<LongSessionInsightItem>>& verifiedStreamingCache()
    {
        return m_insights->verifiedStreamingCache();
    }
    auto& summaryDisplayCache() { return m_insights->summaryDisplayCache(); }

    // History browsing: the writes of its face.
    void applyHistoryCatalog(const HistoryCatalog& catalog) { m_history->applyHistoryCatalog(catalog); }
    QCoro::Task<> loadMoreBrowsingHistory() { return m_history->loadMoreBrowsingHistory(); }
    QCoro::Task<> loadMoreHistory() { return m_history->loadMoreHistory(); }
    std::optional<TaskHandle> requestFirstHistoryCatalogLoad()
    {
        return m_history->requestFirstHistoryCatalogLoad();
    }
    TaskHandle requestHistoryCatalogLoad(const QString& baseDirectory)
    {
        return m_history->requestHistoryCatalogLoad(baseDirectory);
    }
    void selectHistoryDate(const QDateTime& date) { m_history->selectHistoryDate(date); }
    void selectHistoryFolder(const std::optional<QString>& name, bool force = false)
    {
        m_history->selectHistoryFolder(name, force);
    }
    void setSelectedHistoryDate(const QDateTime& date) { m_history->setSelectedHistoryDate(date); }
    void setSelectedHistoryItem(std::optional<LongSessionHistoryItem> item)
    {
        m_history->setSelectedHistoryItem(std::move(item));
    }

    // File import.
    using LongSessionViewModel::setFileImportStatus;
    using LongSessionViewModel::setFileProgressDone;
    using LongSessionViewModel::setFileProgressNotice;
    using LongSessionViewModel::setFileProgressTotal;
    using LongSessionViewModel::setPendingImportDisplayName;
    using LongSessionViewModel::setPendingImportURL;
    using LongSessionViewModel::setSelectedFileName;
    using LongSessionViewModel::stagePendingImport;
};

} // namespace velmora
