// What the rolling rounds of a run tell the insights: how a run begins its
// windows, how each round and the run's finalisation go, and how the user's
// purpose choice and cancel land on the panel.

#include "VelmoraTrovik/longsession/LongSessionInsights.h"

#include "VelmoraTrovik/longsession/LongSessionInsightScreen.h"
#include "VelmoraTrovik/longsession/LongSessionMessage.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/sessions/insights/LongSessionInsightPhase.h"
#include "VelmoraTrovik/sessions/store/LongSessionCloudRollingProgress.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightState.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionOverviewState.h"
#include "VelmoraTrovik/values/LongSessionPromptPurpose.h"

namespace velmora {

namespace {

// The same words in every interface language.
const QString kUserCancelNotice = QStringLiteral("已取消，已生成的内容保留在页面，可重试补齐。");

} // namespace

void LongSessionInsights::roundsBegun(bool enabled)
{
    m_model.setLiveInsightsEnabled(enabled);
    m_model.setInsightPhase(enabled && m_model.insightPromptPurpose() ? LongSessionInsightPhase::running
                                                                      : LongSessionInsightPhase::idle);
    m_model.setInsightError(std::nullopt);
    m_model.setInsightFallbackNotice(std::nullopt);
    m_model.setInsightGenerationInFlight(false);
    m_model.bumpInsightDisplayVersion();
}

void LongSessionInsights::failedWith(const LongSessionMessage& reason)
{
    m_model.setInsightPhase(LongSessionInsightPhase::failed);
    m_model.setInsightError(reason);
    m_model.setInsightFallbackNotice(std::nullopt);
}

void LongSessionInsights::liveRoundsBegun(bool enabled)
{
    m_model.setCloudRollingProgress(std::nullopt);
    roundsBegun(enabled);
}

void LongSessionInsights::importRunStarting()
{
    m_model.setCloudRollingProgress(std::nullopt);
}

void LongSessionInsights::importRoundsBegun(
    const std::optional<LongSessionInsightState>& restoring, const QString& currentRaw, bool enabled)
{
    if (restoring)
        m_model.restoreInsightsFailClosed(restoring, currentRaw, false);
    roundsBegun(enabled);
}

void LongSessionInsights::roundStarted()
{
    m_model.setInsightGenerationInFlight(true);
    m_model.bumpInsightDisplayVersion();
}

void LongSessionInsights::roundEnded()
{
    m_model.setInsightGenerationInFlight(false);
    m_model.bumpInsightDisplayVersion();
}

void LongSessionInsights::roundsResumed()
{
    m_model.setInsightPhase(LongSessionInsightPhase::running);
}

void LongSessionInsights::roundsPausedForMemory()
{
    m_model.setInsightPhase(LongSessionInsightPhase::paused);
}

void LongSessionInsights::purposeSelected(LongSessionPromptPurpose purpose)
{
    m_model.setInsightPromptPurpose(purpose);
    m_model.setInsightPromptPurposeSelectedByUser(true);
    m_model.setInsightPhase(LongSessionInsightPhase::running);
    m_model.setInsightError(std::nullopt);
    m_model.setInsightFallbackNotice(std::nullopt);
}

void LongSessionInsights::roundsCompletedForFinalRun()
{
    m_model.setInsightPhase(LongSessionInsightPhase::completed);
}

void LongSessionInsights::roundFoundNoStore()
{
    m_model.setInsightPhase(LongSessionInsightPhase::failed);
    m_model.setInsightError(LongSessionL10n::insightStoreBindingMissing());
}

void LongSessionInsights::roundFailed(const LongSessionMessage& reason)
{
    failedWith(reason);
}

void LongSessionInsights::localMeetingCardsMerged(QList<LongSessionInsightItem> published)
{
    m_model.replaceInsightItems(std::move(published));
}

void LongSessionInsights::windowCardsAccepted(
    std::optional<QList<LongSessionInsightItem>> revised, const QList<LongSessionInsightItem>& accepted)
{
    if (revised)
        m_model.replaceInsightItems(std::move(*revised));
    m_model.appendInsightItems(accepted);
    m_model.setInsightError(std::nullopt);
}

void LongSessionInsights::windowDigested(bool windowsLeftUnprocessed)
{
    m_model.setInsightError(windowsLeftUnprocessed
            ? std::optional<QString>(LongSessionL10n::insightPartialExtraction())
            : std::nullopt);
}

void LongSessionInsights::cloudScheduleTextChanged()
{
    m_model.setInsightPhase(LongSessionInsightPhase::failed);
    m_model.setInsightError(LongSessionMessage::of<&LongSessionL10n::cloudRollingTranscriptChanged>());
}

void LongSessionInsights::cloudWindowNotSaved()
{
    m_model.setInsightPhase(LongSessionInsightPhase::failed);
    m_model.setInsightError(LongSessionMessage::of<&LongSessionL10n::cloudRollingNotSaved>());
}

void LongSessionInsights::cloudWindowCommitted(LongSessionCloudRollingProgress progress,
    QList<LongSessionInsightItem> items, LongSessionInsightPhase phase,
    std::optional<LongSessionMessage> error)
{
    m_model.setCloudRollingProgress(std::move(progress));
    m_model.replaceInsightItems(std::move(items));
    m_model.setInsightPhase(phase);
    m_model.setInsightError(std::move(error));
    m_model.setInsightFallbackNotice(std::nullopt);
}

void LongSessionInsights::insightStateNotSaved()
{
    m_model.setInsightPhase(LongSessionInsightPhase::failed);
    m_model.setInsightError(LongSessionL10n::insightSaveFailed());
}

void LongSessionInsights::finalizationStarted()
{
    m_model.setInsightGenerationInFlight(true);
    m_model.bumpInsightDisplayVersion();
    m_model.setInsightPhase(LongSessionInsightPhase::running);
}

void LongSessionInsights::finalizationMergeBegun()
{
    m_model.setInsightPhase(LongSessionInsightPhase::running);
    m_model.setInsightError(std::nullopt);
}

void LongSessionInsights::finalizationEnded()
{
    m_model.setInsightGenerationInFlight(false);
    m_model.bumpInsightDisplayVersion();
}

void LongSessionInsights::transcriptionFoundIncomplete(const LongSessionMessage& reason)
{
    failedWith(reason);
}

void LongSessionInsights::overviewCancelled()
{
    if (std::optional<LongSessionOverviewState> overview = m_model.insightOverview();
        overview && overview->status == LongSessionOverviewState::Status::generating) {
        overview->status = LongSessionOverviewState::Status::failed;
        m_model.setInsightOverview(std::move(overview));
    }
}

void LongSessionInsights::insightsCancelled(bool cloudFinalJobRuns)
{
    m_model.setInsightGenerationInFlight(cloudFinalJobRuns);
    m_model.bumpInsightDisplayVersion();
}

void LongSessionInsights::userCancelAsked()
{
    m_model.setInsightStageStatusText(std::nullopt);
    m_model.dropStreamingPlaceholders();
}

void LongSessionInsights::cloudFinalJobCancelledByUser()
{
    m_model.setInsightGenerationInFlight(false);
    m_model.bumpInsightDisplayVersion();
    runCancelledByUser();
}

void LongSessionInsights::runCancelledByUser()
{
    m_model.setInsightPhase(LongSessionInsightPhase::completed);
    m_model.setInsightFallbackNotice(kUserCancelNotice);
}

} // namespace velmora
