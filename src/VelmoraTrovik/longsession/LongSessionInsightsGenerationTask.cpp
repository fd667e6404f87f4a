// The one rolling insight task of the coordinator and the user's choice of
// what insights are for. After each run that made progress the task looks
// again, so a backlog of windows drains one window after another; a reset
// of the rolling state cancels it and takes its bookkeeping over.

#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/longsession/LongSessionInsightsRoad.h"

#include "VelmoraTrovik/longsession/LongSessionFinalInsights.h"
#include "VelmoraTrovik/sessions/insights/LongSessionInsightPhase.h"

#include "VelmoraBase/concurrency/SpawnTask.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"

#include <QPointer>

namespace velmora {

void LongSessionInsightsRoad::startRollingInsightGeneration(const AppSettings& settings)
{
    const std::optional<LongSessionPromptPurpose> purpose = effectiveInsightPromptPurpose();
    if (m_insightTask || !purpose)
        return;
    const QUuid runID = m_insightRunID;
    const int digestedBefore = m_insightDigestedCharCount;
    const qint64 scheduledBefore
        = m_cloudRollingProgress ? m_cloudRollingProgress->scheduledThroughChar : m_insightDigestedCharCount;
    m_insightsState.roundStarted();
    // The settings outlive the coordinator.
    auto body = [self = QPointer(this), &settings, runID, purpose, digestedBefore, scheduledBefore](
                    CancellationToken) -> QCoro::Task<> {
        if (!self)
            co_return;
        co_await self->performRollingGeneration(settings, runID, purpose);
        if (!self || self->m_insightRunID != runID)
            co_return;
        self->m_insightsState.roundEnded();
        self->m_insightTask.reset();
        const qint64 scheduled
            = self->m_cloudRollingProgress ? self->m_cloudRollingProgress->scheduledThroughChar : 0;
        if (self->m_insightDigestedCharCount > digestedBefore || scheduled > scheduledBefore)
            self->noteTranscriptAdvanced(settings);
    };
    m_insightTask = spawnTask(std::move(body));
}

void LongSessionInsightsRoad::selectInsightPromptPurpose(
    LongSessionPromptPurpose purpose, const AppSettings& settings)
{
    const bool liveActive = m_sessionModel.isLiveActive();
    if (liveActive && !m_sessionModel.liveInsightsEnabled())
        return;
    if (m_sessionModel.insightGenerationInFlight())
        return;
    const LongSessionPromptPurpose applied
        = m_sessionModel.isManualNote() ? LongSessionPromptPurpose::personal : purpose;
    m_insightsState.purposeSelected(applied);
    // Not waited for: the writer keeps the order of the writes asked of it.
    (void)persistInsights();
    if (liveActive) {
        noteTranscriptAdvanced(settings);
        return;
    }
    m_insightsState.roundsCompletedForFinalRun();
    // The post-session insights for the new purpose.
    m_final->runFinalInsightSummary(settings, true, false);
}

std::optional<LongSessionPromptPurpose> LongSessionInsightsRoad::effectiveInsightPromptPurpose() const
{
    if (m_sessionModel.isManualNote())
        return LongSessionPromptPurpose::personal;
    return m_sessionModel.insightPromptPurpose();
}

} // namespace velmora
