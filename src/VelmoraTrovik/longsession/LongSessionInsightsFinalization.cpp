// The automatic finalisation of a run's insights after its transcription
// ended: the undigested tail goes through rolling rounds until a round makes
// no progress, then the final summary merge runs over the whole transcript
// and the insight state is stored.

#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/longsession/LongSessionInsightsRoad.h"

#include "VelmoraTrovik/longsession/LongSessionBoundSessionView.h"
#include "VelmoraTrovik/longsession/LongSessionFinalInsights.h"
#include "VelmoraTrovik/sessions/insights/LongSessionInsightPhase.h"

#include "VelmoraTrovik/longsession/LongSessionHistoryPaging.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include <QDir>

namespace velmora {

void LongSessionInsightsRoad::takeFinalInsightSummaryDue()
{
    m_final->runFinalInsightSummary(m_settings, true, false);
}

QCoro::Task<> LongSessionInsightsRoad::runInsightFinalization(QPointer<LongSessionInsightsRoad> self,
    const AppSettings& settings, InsightFinalization capture, CancellationToken cancel)
{
    if (!self)
        co_return;
    // Whatever way the task ends, the run it belongs to gives its fields
    // back; a newer run owns them otherwise.
    struct EndOfRun {
        QPointer<LongSessionInsightsRoad> self;
        QUuid runID;
        ~EndOfRun()
        {
            if (!self || self->m_insightRunID != runID)
                return;
            self->m_insightFinalizationRunID.reset();
            self->m_insightTask.reset();
            self->m_insightsState.finalizationEnded();
        }
    } end { self, capture.runID };

    const auto sessionHolds = [&] {
        if (cancel.isCancelled() || self->m_insightRunID != capture.runID
            || self->m_session.boundSessionGeneration() != capture.sessionGeneration)
            return false;
        const std::optional<QString> directory = self->m_session.transcriptStore()
            ? std::optional<QString>(QDir::cleanPath(self->m_session.transcriptStore()->directory()))
            : std::nullopt;
        if (directory != capture.storeDirectory)
            return false;
        return self->m_sessionModel.insightPromptPurpose() == capture.purpose;
    };
    const auto digested = [&]() -> qint64 {
        if (capture.usesCloudRolling && self->m_cloudRollingProgress)
            return self->m_cloudRollingProgress->scheduledThroughChar;
        return self->m_insightDigestedCharCount;
    };
    const auto remaining = [&] { return self->rawTextIndex().count() - digested(); };

    bool flush = !capture.phaseWasFailed
        && self->m_sessionModel.insightPhase() != LongSessionInsightPhase::failed && remaining() > 0;
    while (flush) {
        if (!sessionHolds())
            co_return;
        const qint64 before = digested();
        co_await self->performRollingGeneration(settings, capture.runID, capture.purpose);
        if (!self || !sessionHolds())
            co_return;
        // A round that digests nothing ends the flush; it is not retried.
        flush = digested() != before && self->m_sessionModel.insightPhase() != LongSessionInsightPhase::failed
            && remaining() > 0;
    }

    if (cancel.isCancelled() || self->m_insightRunID != capture.runID)
        co_return;
    const std::optional<InsightGenerationContext> context
        = self->makeInsightGenerationContext(capture.runID, self->rawTextIndex().count());
    if (!context)
        co_return;
    self->m_insightsState.finalizationMergeBegun();
    co_await self->m_final->runInsightSummaryMerge(
        settings, *context, capture.purpose, false, false, std::nullopt, cancel);
    if (!self)
        co_return;
    co_await self->persistInsights(*context);
    if (!self)
        co_return;
    if (!self->m_sessionModel.isDeletingSession())
        (void)self->m_historyPaging.reloadAsked();
}

} // namespace velmora
