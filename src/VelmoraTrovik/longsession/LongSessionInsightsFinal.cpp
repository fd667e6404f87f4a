// What a final analysis of the whole transcript does to the insight panel:
// its start and progress, its outcome, its cloud jobs, the overview retry,
// and what a reopened session brings back of an interrupted run. Each
// happening makes its writes in the order the panel's readers expect; the
// callers that change more than the insights at once hold the change batch.

#include "VelmoraTrovik/longsession/LongSessionInsights.h"

#include "VelmoraTrovik/longsession/LongSessionInsightSummaryDisplayCache.h"
#include "VelmoraTrovik/longsession/LongSessionMessage.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingExtractionProgress.h"
#include "VelmoraTrovik/sessions/insights/LongSessionInsightPhase.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightState.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionOverviewState.h"
#include "VelmoraTrovik/values/LongSessionPromptPurpose.h"

namespace velmora {

void LongSessionInsights::historyCardInsightAsked(std::optional<LongSessionPromptPurpose> settledPurpose)
{
    m_model.setInsightError(std::nullopt);
    m_model.setInsightFallbackNotice(std::nullopt);
    if (settledPurpose)
        purposeAssigned(*settledPurpose);
}

void LongSessionInsights::finalRunStarted()
{
    m_model.beginFinalInsightPresentation(false);
    m_model.setInsightPhase(LongSessionInsightPhase::running);
    m_model.setInsightError(std::nullopt);
    m_model.setInsightFallbackNotice(std::nullopt);
    m_model.setInsightGenerationInFlight(true);
    m_model.bumpInsightDisplayVersion();
}

void LongSessionInsights::finalRunFoundNoStore()
{
    m_model.setInsightPhase(LongSessionInsightPhase::failed);
    m_model.setInsightError(LongSessionL10n::insightStoreBindingMissing());
    m_model.setInsightGenerationInFlight(false);
    m_model.bumpInsightDisplayVersion();
    if (m_model.restorePreviousInsightPresentationAfterFailure())
        m_model.setInsightFallbackNotice(
            LongSessionMessage::of<&LongSessionL10n::insightRestoredPreviousResult>());
}

void LongSessionInsights::finalRunPresentationBegan(bool keepRollingPreviewUntilStreamingArrives)
{
    m_model.beginFinalInsightPresentation(keepRollingPreviewUntilStreamingArrives);
}

void LongSessionInsights::finalRunProgressed(const LongSessionPostMeetingExtractionProgress& progress,
    bool streamsItems, const std::optional<QString>& stageText)
{
    m_model.setInsightProgressCurrent(int(progress.completedWindowCount));
    m_model.setInsightProgressTotal(int(progress.totalWindowCount));
    if (streamsItems) {
        m_model.updateProgressiveMeetingPresentation(progress.items, stageText);
    } else {
        m_model.clearStreamingPreview();
        m_model.setInsightStageStatusText(std::nullopt);
    }
}

void LongSessionInsights::finalRunCompleted(const LongSessionInsightState& state, const QString& currentRaw,
    const std::optional<LongSessionMessage>& notice)
{
    m_model.restoreInsightsFailClosed(state, currentRaw, false);
    m_model.setInsightFallbackNotice(notice);
    m_model.setInsightPhase(LongSessionInsightPhase::completed);
    m_model.setInsightError(std::nullopt);
    m_model.clearStreamingPreview();
    m_model.setInsightStageStatusText(std::nullopt);
    m_model.setInsightProgressCurrent(0);
    m_model.setInsightProgressTotal(0);
}

void LongSessionInsights::finalRunEndedPartial()
{
    m_model.setInsightStageStatusText(std::nullopt);
    m_model.dropStreamingPlaceholders();
}

void LongSessionInsights::partialOutcomeShown(const LongSessionMessage& noticeIfRestored,
    const LongSessionMessage& noticeOtherwise, const LongSessionMessage& error)
{
    const bool restored = m_model.restorePreviousInsightPresentationAfterFailure();
    m_model.setInsightFallbackNotice(restored ? noticeIfRestored : noticeOtherwise);
    m_model.setInsightError(error);
    m_model.setInsightPhase(LongSessionInsightPhase::failed);
}

void LongSessionInsights::finalRunFailed(
    const LongSessionMessage& error, const LongSessionMessage& noticeUnlessRestored)
{
    m_model.setInsightStageStatusText(std::nullopt);
    m_model.dropStreamingPlaceholders();
    m_model.setInsightPhase(LongSessionInsightPhase::failed);
    m_model.setInsightError(error);
    m_model.setInsightFallbackNotice(m_model.restorePreviousInsightPresentationAfterFailure()
            ? LongSessionMessage::of<&LongSessionL10n::insightRestoredPreviousResult>()
            : noticeUnlessRestored);
}

void LongSessionInsights::finalRunTaskEnded()
{
    m_model.setInsightGenerationInFlight(false);
    m_model.bumpInsightDisplayVersion();
}

void LongSessionInsights::cloudJobRegistered(const QString& directory)
{
    m_model.insertCloudInsightSessionDirectory(directory);
}

void LongSessionInsights::cloudJobEnded(const QString& directory, bool ofShownSession)
{
    m_model.removeCloudInsightSessionDirectory(directory);
    if (ofShownSession) {
        m_model.setInsightGenerationInFlight(false);
        m_model.bumpInsightDisplayVersion();
    }
}

void LongSessionInsights::cloudJobShownAgain(bool overShownTranscript,
    const std::optional<LongSessionPostMeetingExtractionProgress>& progress, bool streamsItems,
    const std::optional<QString>& stageText)
{
    m_model.setInsightGenerationInFlight(true);
    m_model.bumpInsightDisplayVersion();
    // The session stays busy, but the progress of another transcript is
    // not shown over this one.
    if (!overShownTranscript)
        return;
    m_model.beginFinalInsightPresentation(false);
    m_model.setInsightPhase(LongSessionInsightPhase::running);
    m_model.setInsightError(std::nullopt);
    m_model.setInsightFallbackNotice(std::nullopt);
    if (progress) {
        finalRunProgressed(*progress, streamsItems, stageText);
        return;
    }
    m_model.setInsightProgressCurrent(0);
    m_model.setInsightProgressTotal(0);
    m_model.clearStreamingPreview();
    m_model.setInsightStageStatusText(std::nullopt);
}

void LongSessionInsights::overviewRetryStarted()
{
    m_model.setInsightGenerationInFlight(true);
    m_model.bumpInsightDisplayVersion();
    m_model.setInsightOverview(
        LongSessionOverviewState { LongSessionOverviewState::Status::generating, 0, 0, {} });
}

void LongSessionInsights::overviewRetryProgressed(const LongSessionOverviewState& overview)
{
    m_model.setInsightOverview(overview);
}

void LongSessionInsights::overviewRetried(const LongSessionInsightState& state)
{
    m_model.setInsightSummary(state.summary.value_or(QString()));
    m_model.summaryDisplayCache().reset();
    m_model.setInsightOverview(state.overview);
}

void LongSessionInsights::overviewRetryFailed(const std::optional<QString>& error)
{
    m_model.setInsightOverview(
        LongSessionOverviewState { LongSessionOverviewState::Status::failed, 0, 0, error });
}

void LongSessionInsights::overviewRetryEnded()
{
    m_model.setInsightGenerationInFlight(false);
    m_model.bumpInsightDisplayVersion();
}

bool LongSessionInsights::pendingCloudRunFoundFailed(const LongSessionMessage& error)
{
    purposeAssigned(LongSessionPromptPurpose::personal);
    m_model.setInsightPhase(LongSessionInsightPhase::failed);
    m_model.setInsightError(error);
    if (!m_model.restorePreviousInsightPresentationAfterFailure())
        return false;
    m_model.setInsightFallbackNotice(
        LongSessionMessage::of<&LongSessionL10n::insightRestoredPreviousResult>());
    return true;
}

void LongSessionInsights::pendingCloudRunFailureShown(
    const std::optional<RecoveredExtraction>& left, const LongSessionMessage& notice)
{
    if (left)
        recoveredExtractionShown(*left);
    m_model.setInsightFallbackNotice(notice);
}

void LongSessionInsights::interruptedExtractionRecovered(
    const RecoveredExtraction& left, const LongSessionMessage& notice)
{
    recoveredExtractionShown(left);
    m_model.setInsightPhase(LongSessionInsightPhase::failed);
    m_model.setInsightError(std::nullopt);
    m_model.setInsightFallbackNotice(notice);
}

void LongSessionInsights::recoveredExtractionShown(const RecoveredExtraction& left)
{
    m_model.setInsightStreamingItems(left.items);
    m_model.bumpInsightDisplayVersion();
    m_model.verifiedStreamingCache().reset();
    m_model.setInsightProgressCurrent(left.completedWindows);
    m_model.setInsightProgressTotal(left.totalWindows);
}

} // namespace velmora
