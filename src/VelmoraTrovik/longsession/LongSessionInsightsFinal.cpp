// What a final analysis of the whole transcript does to the insight panel:
// its start and progress, its outcome, its cloud jobs, the overview retry,
// and what a reopened session brings back of an interrupted run. Each
// happening makes its writes in the order the panel's readers expect; the
// callers that change more than the insights at once hold the change batch.

#include "VelmoraTrovik/longsession/LongSessionInsights.h"

#include "VelmoraTrovik/longsession/LongSessionInsightsSlice.h"
#include "VelmoraTrovik/longsession/LongSessionMessage.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingExtractionProgress.h"
#include "VelmoraTrovik/sessions/insights/LongSessionInsightPhase.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightState.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionOverviewState.h"
#include "VelmoraTrovik/values/LongSessionPromptPurpose.h"

namespace velmora {

// Turns each event of a final analysis into writes on the insights' slice. A run is started,
// reports progress, reaches a completed, partial or failed outcome, and then finalRunTaskEnded()
// lowers the in-flight flag, which those outcome handlers do not lower themselves. The failure
// paths share restorePreviousInsightPresentationAfterFailure(), whose answer decides which notice
// is shown. Cloud jobs and the overview retry use the same in-flight flag, so each has its own
// ending that lowers it.
void LongSessionInsights::historyCardInsightAsked(std::optional<LongSessionPromptPurpose> settledPurpose)
{
    setInsightError(std::nullopt);
    setInsightFallbackNotice(std::nullopt);
    // Without a settled purpose the current one is left alone rather than cleared.
    if (settledPurpose)
        purposeAssigned(*settledPurpose);
}

void LongSessionInsights::finalRunStarted()
{
    // Passing false drops the rolling preview at once; finalRunPresentationBegan() is the way to
    // keep it.
    beginFinalInsightPresentation(false);
    setInsightPhase(LongSessionInsightPhase::running);
    setInsightError(std::nullopt);
    setInsightFallbackNotice(std::nullopt);
    setInsightGenerationInFlight(true);
    bumpInsightDisplayVersion();
}

void LongSessionInsights::finalRunFoundNoStore()
{
    setInsightPhase(LongSessionInsightPhase::failed);
    setInsightError(LongSessionL10n::insightStoreBindingMissing());
    // Lowered here directly, unlike the other failure paths, which leave it to the end of the
    // task.
    setInsightGenerationInFlight(false);
    bumpInsightDisplayVersion();
    // The error stays up either way; the notice is added only when an earlier result is really on
    // screen.
    if (restorePreviousInsightPresentationAfterFailure())
        setInsightFallbackNotice(
            LongSessionMessage::of<&LongSessionL10n::insightRestoredPreviousResult>());
}

void LongSessionInsights::finalRunPresentationBegan(bool keepRollingPreviewUntilStreamingArrives)
{
    beginFinalInsightPresentation(keepRollingPreviewUntilStreamingArrives);
}

void LongSessionInsights::finalRunProgressed(const LongSessionPostMeetingExtractionProgress& progress,
    bool streamsItems, const std::optional<QString>& stageText)
{
    setInsightProgressCurrent(int(progress.completedWindowCount));
    setInsightProgressTotal(int(progress.totalWindowCount));
    // Only a streaming run passes on its items. For any other, a report of 3 windows out of 8 sets
    // the counters to 3 and 8 and clears both the streamed cards and the stage line.
    if (streamsItems) {
        updateProgressiveMeetingPresentation(progress.items, stageText);
    } else {
        clearStreamingPreview();
        setInsightStageStatusText(std::nullopt);
    }
}

void LongSessionInsights::finalRunCompleted(const LongSessionInsightState& state, const QString& currentRaw,
    const std::optional<LongSessionMessage>& notice)
{
    // The restore goes first so that the notice, phase and error written below are the ones that
    // stand. The false marks the source as current, since the result was just made.
    restoreInsightsFailClosed(state, currentRaw, false);
    setInsightFallbackNotice(notice);
    setInsightPhase(LongSessionInsightPhase::completed);
    setInsightError(std::nullopt);
    clearStreamingPreview();
    setInsightStageStatusText(std::nullopt);
    setInsightProgressCurrent(0);
    setInsightProgressTotal(0);
}

// Leaves phase and error as they are; partialOutcomeShown() sets them once the outcome has its
// wording.
void LongSessionInsights::finalRunEndedPartial()
{
    setInsightStageStatusText(std::nullopt);
    dropStreamingPlaceholders();
}

void LongSessionInsights::partialOutcomeShown(const LongSessionMessage& noticeIfRestored,
    const LongSessionMessage& noticeOtherwise, const LongSessionMessage& error)
{
    // Phase and error are written whatever the answer, so a restored result is still shown as that
    // of a failed run.
    const bool restored = restorePreviousInsightPresentationAfterFailure();
    setInsightFallbackNotice(restored ? noticeIfRestored : noticeOtherwise);
    setInsightError(error);
    setInsightPhase(LongSessionInsightPhase::failed);
}

void LongSessionInsights::finalRunFailed(
    const LongSessionMessage& error, const LongSessionMessage& noticeUnlessRestored)
{
    setInsightStageStatusText(std::nullopt);
    // Only placeholder topics are removed; cards with real content stay in the streamed list in
    // case no earlier result can be restored.
    dropStreamingPlaceholders();
    setInsightPhase(LongSessionInsightPhase::failed);
    setInsightError(error);
    // A notice is written in both cases, replacing whatever an earlier step left there.
    setInsightFallbackNotice(restorePreviousInsightPresentationAfterFailure()
            ? LongSessionMessage::of<&LongSessionL10n::insightRestoredPreviousResult>()
            : noticeUnlessRestored);
}

void LongSessionInsights::finalRunTaskEnded()
{
    setInsightGenerationInFlight(false);
    bumpInsightDisplayVersion();
}

void LongSessionInsights::cloudJobRegistered(const QString& directory)
{
    insertCloudInsightSessionDirectory(directory);
}

void LongSessionInsights::cloudJobEnded(const QString& directory, bool ofShownSession)
{
    removeCloudInsightSessionDirectory(directory);
    // A job ending for a session in the background must not lower the flag of the one on screen,
    // which may have work of its own.
    if (ofShownSession) {
        setInsightGenerationInFlight(false);
        bumpInsightDisplayVersion();
    }
}

void LongSessionInsights::cloudJobShownAgain(bool overShownTranscript,
    const std::optional<LongSessionPostMeetingExtractionProgress>& progress, bool streamsItems,
    const std::optional<QString>& stageText)
{
    setInsightGenerationInFlight(true);
    bumpInsightDisplayVersion();
    // The session stays busy, but the progress of another transcript is
    // not shown over this one.
    if (!overShownTranscript)
        return;
    beginFinalInsightPresentation(false);
    setInsightPhase(LongSessionInsightPhase::running);
    setInsightError(std::nullopt);
    setInsightFallbackNotice(std::nullopt);
    if (progress) {
        // Goes through the ordinary progress path, so a job shown again looks the same as one
        // followed from its start.
        finalRunProgressed(*progress, streamsItems, stageText);
        return;
    }
    setInsightProgressCurrent(0);
    setInsightProgressTotal(0);
    clearStreamingPreview();
    setInsightStageStatusText(std::nullopt);
}

// Raises the in-flight flag; neither overviewRetried() nor overviewRetryFailed() lowers it, so
// overviewRetryEnded() has to follow on success and failure alike.
void LongSessionInsights::overviewRetryStarted()
{
    setInsightGenerationInFlight(true);
    bumpInsightDisplayVersion();
    setInsightOverview(
        LongSessionOverviewState { LongSessionOverviewState::Status::generating, 0, 0, {} });
}

void LongSessionInsights::overviewRetryProgressed(const LongSessionOverviewState& overview)
{
    setInsightOverview(overview);
}

void LongSessionInsights::overviewRetried(const LongSessionInsightState& state)
{
    setInsightSummary(state.summary.value_or(QString()));
    // The panel's cached summary is tied to this revision, so the step is needed for the new text
    // to replace the cached one.
    ++m_slice.summaryRevision;
    setInsightOverview(state.overview);
}

void LongSessionInsights::overviewRetryFailed(const std::optional<QString>& error)
{
    setInsightOverview(
        LongSessionOverviewState { LongSessionOverviewState::Status::failed, 0, 0, error });
}

void LongSessionInsights::overviewRetryEnded()
{
    setInsightGenerationInFlight(false);
    bumpInsightDisplayVersion();
}

bool LongSessionInsights::pendingCloudRunFoundFailed(const LongSessionMessage& error)
{
    purposeAssigned(LongSessionPromptPurpose::personal);
    setInsightPhase(LongSessionInsightPhase::failed);
    setInsightError(error);
    // On false no notice has been set, and the caller is expected to go on with
    // pendingCloudRunFailureShown(); phase, error and purpose are already written by then.
    if (!restorePreviousInsightPresentationAfterFailure())
        return false;
    setInsightFallbackNotice(
        LongSessionMessage::of<&LongSessionL10n::insightRestoredPreviousResult>());
    return true;
}

// Writes neither phase nor error, because pendingCloudRunFoundFailed() set both beforehand.
void LongSessionInsights::pendingCloudRunFailureShown(
    const std::optional<RecoveredExtraction>& left, const LongSessionMessage& notice)
{
    if (left)
        recoveredExtractionShown(*left);
    setInsightFallbackNotice(notice);
}

void LongSessionInsights::interruptedExtractionRecovered(
    const RecoveredExtraction& left, const LongSessionMessage& notice)
{
    recoveredExtractionShown(left);
    setInsightPhase(LongSessionInsightPhase::failed);
    // The phase is failed but no error is shown: the notice alone explains the interruption.
    setInsightError(std::nullopt);
    setInsightFallbackNotice(notice);
}

void LongSessionInsights::recoveredExtractionShown(const RecoveredExtraction& left)
{
    // Recovered cards go into the streamed list, not the stored ones, so an unfinished extraction
    // does not overwrite the final or rolling cards.
    setInsightStreamingItems(left.items);
    bumpInsightDisplayVersion();
    ++m_slice.streamingRevision;
    // The counters keep the point where the extraction stopped, for example 3 of 8, instead of
    // returning to zero as after a completed run.
    setInsightProgressCurrent(left.completedWindows);
    setInsightProgressTotal(left.totalWindows);
}

} // namespace velmora
