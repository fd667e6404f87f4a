/*
 * Opens the write side of the long-session screen model by naming the base class's write members
 * again in the public part of a derived class. The derived class adds no data members: the state
 * sits in the base, so a holder of the writer and a holder of the const base look at one object
 * and the same values. The using-declarations change access alone, and a call through them runs
 * the base's own function. A non-public write added to the base stays closed to holders of this
 * type until it is named here too.
 */
#pragma once

#include "VelmoraTrovik/longsession/LongSessionViewModel.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace velmora {

// Incomplete types are enough here: a function declaration may name them by value, by reference or
// inside std::optional without knowing their size. A caller that passes or receives one needs the
// full definition, for example that of TaskHandle before it calls requestHistoryCatalogLoad().
class TaskHandle;
struct LongSessionFolderInsightBatchProgress;
struct LongSessionHistoryItem;
struct LongSessionInsightState;
struct LongSessionInsightSummaryDisplayCache;

// The long-session screen state with its writes: what the coordinator's
// roads hold (by reference, under the name m_viewModel) and the composition
// root builds. Views get the same object as a `const LongSessionViewModel&`
// and so can read it and listen to it, never write it. The writes of the
// two faces are defined out of line, so that a writer does not pay what
// the faces hold; a unit that passes their records includes their headers.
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
    void appendInsightItems(const QList<LongSessionInsightItem>& items);
    void beginFinalInsightPresentation(bool keepRollingPreviewUntilStreamingArrives);
    void bumpInsightDisplayVersion();
    void clearStreamingPreview();
    void dropStreamingPlaceholders();
    void insertCloudInsightSessionDirectory(const QString& directory);
    void removeCloudInsightSessionDirectory(const QString& directory);
    // Taken by value, so a caller that is done with its list can move it in; a plain copy of a
    // QList shares its data until one side changes it. The other setters below that take a list by
    // value work the same way.
    void replaceInsightItems(QList<LongSessionInsightItem> items);
    void resetInsights();
    void restoreInsights(const std::optional<LongSessionInsightState>& state);
    // Takes the present raw text and a stale flag beside the stored state. restoreInsights() has
    // no parameter for either, so a caller that knows them must come here for them to count.
    void restoreInsightsFailClosed(
        const std::optional<LongSessionInsightState>& state, const QString& currentRaw, bool sourceStale);
    // The bool is not marked nodiscard, so the compiler will not point out a caller that drops it.
    bool restorePreviousInsightPresentationAfterFailure();
    void setFolderInsightBatch(LongSessionFolderInsightBatchProgress progress);
    void setInsightFinalItems(QList<LongSessionInsightItem> items);
    void setInsightFinalNotesGenerated(bool generated);
    void setInsightFinalNotesUseNaturalSummary(bool natural);
    void setInsightProgressCurrent(int current);
    void setInsightProgressTotal(int total);
    void setInsightShowsCurrentRunOnly(bool only);
    // None and a message are separate values, so the absence of a status text needs no special
    // message.
    void setInsightStageStatusText(std::optional<LongSessionMessage> text);
    void setInsightStreamingItems(QList<LongSessionInsightItem> items);
    void setInsightUsingPreviousResult(bool previous);
    // The stage text is an optional QString, whereas setInsightStageStatusText() takes an optional
    // LongSessionMessage; one cannot simply be passed in place of the other.
    void updateProgressiveMeetingPresentation(
        const QList<LongSessionInsightItem>& items, const std::optional<QString>& stageText);
    // Hands out the optional itself and not a copy, so a caller fills or resets it in place. An
    // assignment through the reference runs no setter of this class and so announces nothing by
    // itself. Do not keep the reference beyond the life of this object.
    std::optional<QList<LongSessionInsightItem>>& verifiedStreamingCache();
    // Same in-place access as verifiedStreamingCache(). The cache type is only declared above, so
    // code that reads or fills the optional must include its definition.
    std::optional<LongSessionInsightSummaryDisplayCache>& summaryDisplayCache();

    // History browsing: the writes of its face.
    void applyHistoryCatalog(const HistoryCatalog& catalog);
    // A QCoro coroutine starts when it is called, not when it is awaited, and dropping the
    // returned task does not cancel it. Await it where a later step relies on the load being over.
    QCoro::Task<> loadMoreBrowsingHistory();
    QCoro::Task<> loadMoreHistory();
    // The handle may be missing, so test the optional before use; requestHistoryCatalogLoad()
    // returns a handle in every case.
    std::optional<TaskHandle> requestFirstHistoryCatalogLoad();
    TaskHandle requestHistoryCatalogLoad(const QString& baseDirectory);
    void selectHistoryDate(const QDateTime& date);
    // A missing name is std::nullopt, which is a different value from an empty string. A call with
    // the name alone passes `force` as false.
    void selectHistoryFolder(const std::optional<QString>& name, bool force = false);
    void setSelectedHistoryDate(const QDateTime& date);
    // None is accepted, so having no selected item can be expressed without a dummy one.
    void setSelectedHistoryItem(std::optional<LongSessionHistoryItem> item);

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
