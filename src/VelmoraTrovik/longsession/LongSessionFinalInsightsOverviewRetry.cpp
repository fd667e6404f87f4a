// The overview retry of the final insights with a local provider: the
// summary and overview of the final notes made again, shown while the run
// and the transcript they were made for still hold.

#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/longsession/LongSessionFinalInsights.h"

#include "VelmoraTrovik/longsession/LongSessionInsightsHost.h"

#include "VelmoraBase/concurrency/SpawnTask.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/llm/StructureRuntimeSettings.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryPaging.h"
#include "VelmoraTrovik/longsession/LongSessionInsightScreen.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingAnalysis.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreWriter.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/values/LongSessionLanguage.h"
#include "VelmoraTrovik/values/StructureProviderKind.h"

#include <QPointer>

namespace velmora {

void LongSessionFinalInsights::retryInsightOverview()
{
    AppSettings& settings = m_settings;
    const std::optional<LongSessionPromptPurpose> purpose = m_run.effectiveInsightPromptPurpose();
    if (m_run.isFolderInsightBatchRunning() || !m_sessionModel.insights().canRunFinalInsights() || !purpose
        || settings.effectiveLongSessionStructureProvider() == StructureProviderKind::cloud)
        return;
    // The panel offers the retry only where these hold; a press that finds
    // otherwise says why instead of doing nothing.
    if (m_sessionModel.insightSourceStale()) {
        m_insightsState.overviewRetryFailed(LongSessionL10n::analysisSourceRevisionMismatch(appLanguage()));
        return;
    }
    if (m_sessionModel.insights().insightFinalItems().isEmpty()) {
        m_insightsState.overviewRetryFailed(LongSessionL10n::overviewNeedsFinalNotes(appLanguage()));
        return;
    }
    // Every older insight context becomes stale.
    const QUuid runID = m_run.renewInsightRun(false);
    const std::optional<InsightGenerationContext> context = m_run.wholeTranscriptContext(runID);
    if (!context)
        return;
    const QString snapshot = m_sessionModel.rawText();
    m_insightsState.overviewRetryStarted();
    const LongSessionPromptPurpose chosen = *purpose;
    m_run.adoptInsightTask(spawnTask(
        [self = QPointer(this), &settings, context = *context, snapshot, chosen](CancellationToken cancel) {
            return runInsightOverviewRetry(self, settings, context, snapshot, chosen, cancel);
        }));
}

QCoro::Task<> LongSessionFinalInsights::runInsightOverviewRetry(QPointer<LongSessionFinalInsights> self,
    const AppSettings& settings, InsightGenerationContext context, QString snapshot,
    LongSessionPromptPurpose purpose, CancellationToken cancel)
{
    using Analysis = LongSessionPostMeetingAnalysis;
    if (!self)
        co_return;
    // The overview is made of the transcript the stored viewpoints were
    // checked against: the stored one, paragraphs and all, as long as it is
    // the text on screen. Another text is a changed transcript, which the
    // retry refuses.
    auto read = [store = LongSessionTranscriptStore(context.storeDirectory, self->m_storeEnvironment)] {
        return store.recoverPresentedRaw();
    };
    std::optional<QString> presented = co_await self->m_storeWriter.run(std::move(read));
    if (!self)
        co_return;
    Analysis::OverviewRetryRequest request;
    request.sessionDirectory = context.storeDirectory;
    request.rawText = presented && *presented != snapshot && sameTextButLayout(*presented, snapshot)
        ? std::move(*presented)
        : snapshot;
    if (const std::optional<LongSessionLanguage> detected = detectLongSessionLanguage(snapshot))
        request.transcriptLanguageHint = toString(*detected);
    request.pipeline = self->m_run.makeInsightPipeline();

    Analysis* analysis = self->m_postMeetingAnalysis;
    Result<LongSessionInsightState> state = std::unexpected(Analysis::unavailableError());
    if (analysis && purpose == LongSessionPromptPurpose::personal) {
        state = co_await analysis->retryPersonalOverview(std::move(request), settings, cancel);
    } else if (analysis) {
        auto onProgress = [self, context, snapshot](const LongSessionOverviewState& overview) {
            if (self && self->m_run.isCurrentInsightGenerationContext(context)
                && self->m_sessionModel.rawText() == snapshot)
                self->m_insightsState.overviewRetryProgressed(overview);
        };
        state = co_await analysis->retryMeetingOverview(
            std::move(request), settings, std::move(onProgress), cancel);
    }
    if (!self)
        co_return;
    if (state) {
        self->m_host.publishDerivedArchiveIfNeeded(context.storeDirectory);
        if (self->m_run.isCurrentInsightGenerationContext(context)
            && self->m_sessionModel.rawText() == snapshot) {
            self->m_insightsState.overviewRetried(*state);
            (void)self->m_historyPaging.reloadAsked();
        }
    } else if (self->m_run.isCurrentInsightGenerationContext(context)) {
        TROVLOG_ERROR(Trovlog::general, "LongSessionInsight: overview retry failed: %s",
            state.error().message(self->appLanguage()));
        // A refusal of the store says why as the model's failure does.
        std::optional<QString> message = Analysis::providerFailureMessage(state.error(), self->appLanguage(),
            longSessionCloudAPIKeyToMask(self->m_settings));
        if (!message)
            message = Analysis::overviewRetryRefusalMessage(state.error(), self->appLanguage());
        self->m_insightsState.overviewRetryFailed(message);
    }
    if (self->m_run.insightRunID() != context.runID)
        co_return;
    self->m_insightsState.overviewRetryEnded();
    self->m_run.releaseInsightTask();
}

} // namespace velmora
