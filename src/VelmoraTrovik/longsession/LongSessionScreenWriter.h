#pragma once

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
    using LongSessionViewModel::countHistoricalSessionOpened;
    using LongSessionViewModel::persistLanguage;
    using LongSessionViewModel::refreshSourceAudioAvailability;
    using LongSessionViewModel::refreshStatusDetail;
    using LongSessionViewModel::requestNavigation;
    using LongSessionViewModel::setActiveSessionDirectory;
    using LongSessionViewModel::setDeletingSession;
    using LongSessionViewModel::setEditingSessionTitle;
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
    using LongSessionViewModel::setSelectedHistoryItem;
    using LongSessionViewModel::setSessionBound;
    using LongSessionViewModel::setSessionOrigin;
    using LongSessionViewModel::setSessionTitle;
    using LongSessionViewModel::setShowingHistory;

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
    using LongSessionViewModel::appendInsightItems;
    using LongSessionViewModel::beginFinalInsightPresentation;
    using LongSessionViewModel::bumpInsightDisplayVersion;
    using LongSessionViewModel::clearStreamingPreview;
    using LongSessionViewModel::dropStreamingPlaceholders;
    using LongSessionViewModel::insertCloudInsightSessionDirectory;
    using LongSessionViewModel::removeCloudInsightSessionDirectory;
    using LongSessionViewModel::replaceInsightItems;
    using LongSessionViewModel::resetInsights;
    using LongSessionViewModel::restoreInsights;
    using LongSessionViewModel::restoreInsightsFailClosed;
    using LongSessionViewModel::restorePreviousInsightPresentationAfterFailure;
    using LongSessionViewModel::setCloudRollingProgress;
    using LongSessionViewModel::setFolderInsightBatch;
    using LongSessionViewModel::setInsightError;
    using LongSessionViewModel::setInsightFallbackNotice;
    using LongSessionViewModel::setInsightFinalItems;
    using LongSessionViewModel::setInsightFinalNotesGenerated;
    using LongSessionViewModel::setInsightFinalNotesUseNaturalSummary;
    using LongSessionViewModel::setInsightGenerationInFlight;
    using LongSessionViewModel::setInsightItems;
    using LongSessionViewModel::setInsightOverview;
    using LongSessionViewModel::setInsightPhase;
    using LongSessionViewModel::setInsightProgressCurrent;
    using LongSessionViewModel::setInsightPromptPurpose;
    using LongSessionViewModel::setInsightPromptPurposeSelectedByUser;
    using LongSessionViewModel::setInsightShowsCurrentRunOnly;
    using LongSessionViewModel::setInsightSourceStale;
    using LongSessionViewModel::setInsightStageStatusText;
    using LongSessionViewModel::setInsightStreamingItems;
    using LongSessionViewModel::setInsightSummary;
    using LongSessionViewModel::setInsightUsingPreviousResult;
    using LongSessionViewModel::setLiveInsightsEnabled;
    using LongSessionViewModel::summaryDisplayCache;
    using LongSessionViewModel::updateProgressiveMeetingPresentation;
    using LongSessionViewModel::verifiedStreamingCache;

    // History browsing.
    using LongSessionViewModel::applyHistoryCatalog;
    using LongSessionViewModel::loadMoreBrowsingHistory;
    using LongSessionViewModel::loadMoreHistory;
    using LongSessionViewModel::requestFirstHistoryCatalogLoad;
    using LongSessionViewModel::requestHistoryCatalogLoad;
    using LongSessionViewModel::selectHistoryDate;
    using LongSessionViewModel::selectHistoryFolder;
    using LongSessionViewModel::setSelectedHistoryDate;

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
