// What the rolling rounds of a run tell the insights: how a run begins its
// windows, how each round and the run's finalisation go, and how the user's
// purpose choice and cancel land on the panel.

#include "VelmoraTrovik/longsession/LongSessionInsights.h"

#include "VelmoraTrovik/longsession/LongSessionInsightScreen.h"
#include "VelmoraTrovik/longsession/LongSessionInsightsSlice.h"
#include "VelmoraTrovik/longsession/LongSessionMessage.h"
#include "VelmoraTrovik/sessions/insights/LongSessionInsightPhase.h"
#include "VelmoraTrovik/sessions/store/LongSessionCloudRollingProgress.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightState.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionOverviewState.h"
#include "VelmoraTrovik/values/LongSessionPromptPurpose.h"

namespace velmora {

// Turns what happens to a run's rolling rounds, its finalisation and the user's choices into
// writes on the insights slice, made through setters. Beginning a run resets phase, error, notice
// and in-flight flag together; an enabled run without a purpose starts idle until purposeSelected
// sets it running. A round or finalisation lies between a started and an ended call, which raise
// and lower the in-flight flag. The ended calls leave the phase alone, so the outcome must be
// reported by a call of its own.
void LongSessionInsights::roundsBegun(bool enabled)
{
    setLiveInsightsEnabled(enabled);
    setInsightPhase(enabled && m_slice.promptPurpose ? LongSessionInsightPhase::running
                                                                      : LongSessionInsightPhase::idle);
    setInsightError(std::nullopt);
    setInsightFallbackNotice(std::nullopt);
    setInsightGenerationInFlight(false);
    // Writes of the in-flight flag in this unit are paired with this bump, which the panel redraws
    // on; a new write needs the same pairing.
    bumpInsightDisplayVersion();
}

void LongSessionInsights::failedWith(const LongSessionMessage& reason)
{
    // Unlike the store, schedule and save failures below, this path also drops the fallback
    // notice.
    setInsightPhase(LongSessionInsightPhase::failed);
    setInsightError(reason);
    setInsightFallbackNotice(std::nullopt);
}

void LongSessionInsights::liveRoundsBegun(bool enabled)
{
    // Imports clear this in importRunStarting instead, so progress set between that call and
    // importRoundsBegun is kept.
    setCloudRollingProgress(std::nullopt);
    roundsBegun(enabled);
}

void LongSessionInsights::importRunStarting()
{
    setCloudRollingProgress(std::nullopt);
}

void LongSessionInsights::importRoundsBegun(
    const std::optional<LongSessionInsightState>& restoring, const QString& currentRaw, bool enabled)
{
    if (restoring)
        restoreInsightsFailClosed(restoring, currentRaw, false);
    // Comes after the restore, so the phase, error and notice of the new run have the last word
    // over restored ones.
    roundsBegun(enabled);
}

void LongSessionInsights::roundStarted()
{
    setInsightGenerationInFlight(true);
    bumpInsightDisplayVersion();
}

void LongSessionInsights::roundEnded()
{
    setInsightGenerationInFlight(false);
    bumpInsightDisplayVersion();
}

void LongSessionInsights::roundsResumed()
{
    // The error is not cleared here: after a failed window it stays until a later call replaces
    // it.
    setInsightPhase(LongSessionInsightPhase::running);
}

void LongSessionInsights::roundsPausedForMemory()
{
    setInsightPhase(LongSessionInsightPhase::paused);
}

void LongSessionInsights::purposeSelected(LongSessionPromptPurpose purpose)
{
    setInsightPromptPurpose(purpose);
    setInsightPromptPurposeSelectedByUser(true);
    setInsightPhase(LongSessionInsightPhase::running);
    setInsightError(std::nullopt);
    setInsightFallbackNotice(std::nullopt);
}

void LongSessionInsights::roundsCompletedForFinalRun()
{
    // An error left by windowDigested stays beside the completed phase.
    setInsightPhase(LongSessionInsightPhase::completed);
}

void LongSessionInsights::roundFoundNoStore()
{
    setInsightPhase(LongSessionInsightPhase::failed);
    setInsightError(LongSessionL10n::insightStoreBindingMissing());
}

void LongSessionInsights::roundFailed(const LongSessionMessage& reason)
{
    failedWith(reason);
}

void LongSessionInsights::localMeetingCardsMerged(QList<LongSessionInsightItem> published)
{
    replaceInsightItems(std::move(published));
}

void LongSessionInsights::windowCardsAccepted(
    std::optional<QList<LongSessionInsightItem>> revised, const QList<LongSessionInsightItem>& accepted)
{
    // The replacement must come before the append: with 4 revised and 2 accepted cards, the other
    // order would replace the 2 just added.
    if (revised)
        replaceInsightItems(std::move(*revised));
    appendInsightItems(accepted);
    setInsightError(std::nullopt);
}

void LongSessionInsights::windowDigested(bool windowsLeftUnprocessed)
{
    // Unprocessed windows give an error text without a failed phase. Since windowCardsAccepted
    // clears the error, this has to be called after it for the text to last.
    setInsightError(windowsLeftUnprocessed
            ? std::optional<QString>(LongSessionL10n::insightPartialExtraction())
            : std::nullopt);
}

void LongSessionInsights::cloudScheduleTextChanged()
{
    setInsightPhase(LongSessionInsightPhase::failed);
    setInsightError(LongSessionMessage::of<&LongSessionL10n::cloudRollingTranscriptChanged>());
}

void LongSessionInsights::cloudWindowNotSaved()
{
    setInsightPhase(LongSessionInsightPhase::failed);
    setInsightError(LongSessionMessage::of<&LongSessionL10n::cloudRollingNotSaved>());
}

void LongSessionInsights::cloudWindowCommitted(LongSessionCloudRollingProgress progress,
    QList<LongSessionInsightItem> items, LongSessionInsightPhase phase,
    std::optional<LongSessionMessage> error)
{
    // Progress and cards arrive in one call, so the cards on screen match the text position
    // recorded for them.
    setCloudRollingProgress(std::move(progress));
    replaceInsightItems(std::move(items));
    setInsightPhase(phase);
    setInsightError(std::move(error));
    setInsightFallbackNotice(std::nullopt);
}

void LongSessionInsights::insightStateNotSaved()
{
    setInsightPhase(LongSessionInsightPhase::failed);
    setInsightError(LongSessionL10n::insightSaveFailed());
}

void LongSessionInsights::finalizationStarted()
{
    setInsightGenerationInFlight(true);
    bumpInsightDisplayVersion();
    // Overwrites a failed phase, which is why finalizeRollingInsights reads it before calling
    // this. The old error stays until finalizationMergeBegun.
    setInsightPhase(LongSessionInsightPhase::running);
}

void LongSessionInsights::finalizationMergeBegun()
{
    setInsightPhase(LongSessionInsightPhase::running);
    setInsightError(std::nullopt);
}

void LongSessionInsights::finalizationEnded()
{
    setInsightGenerationInFlight(false);
    bumpInsightDisplayVersion();
}

void LongSessionInsights::transcriptionFoundIncomplete(const LongSessionMessage& reason)
{
    failedWith(reason);
}

void LongSessionInsights::overviewCancelled()
{
    // Works on a copy; an overview that is not generating keeps its status.
    if (std::optional<LongSessionOverviewState> overview = m_slice.overview;
        overview && overview->status == LongSessionOverviewState::Status::generating) {
        overview->status = LongSessionOverviewState::Status::failed;
        setInsightOverview(std::move(overview));
    }
}

void LongSessionInsights::insightsCancelled(bool cloudFinalJobRuns)
{
    // The flag stays up if a cloud final job goes on after the cancel;
    // cloudFinalJobCancelledByUser lowers it.
    setInsightGenerationInFlight(cloudFinalJobRuns);
    bumpInsightDisplayVersion();
}

void LongSessionInsights::userCancelAsked()
{
    setInsightStageStatusText(std::nullopt);
    dropStreamingPlaceholders();
}

void LongSessionInsights::cloudFinalJobCancelledByUser()
{
    setInsightGenerationInFlight(false);
    bumpInsightDisplayVersion();
    runCancelledByUser();
}

void LongSessionInsights::runCancelledByUser()
{
    // A user's cancel ends as completed, not failed, with a notice in place of an error.
    setInsightPhase(LongSessionInsightPhase::completed);
    setInsightFallbackNotice(LongSessionMessage::of<&LongSessionL10n::insightCancelledKeptOnPage>());
}

} // namespace velmora
