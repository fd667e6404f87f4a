// Cloud final-insight jobs: one per session directory, kept while the user
// opens other sessions and shown again when its session comes back; a newer
// run of the same session waits for the older one to unwind. And the
// overview retry of the final insights with a local provider.

#include "VelmoraTrovik/longsession/LongSessionFinalInsights.h"

#include "VelmoraTrovik/longsession/LongSessionInsightsHost.h"
#include "VelmoraTrovik/sessions/insights/LongSessionInsightPhase.h"

#include "VelmoraBase/concurrency/SpawnTask.h"
#include "VelmoraTrovik/llm/StructureRuntimeSettings.h"
#include "VelmoraTrovik/longsession/LongSessionInsightScreen.h"
#include "VelmoraTrovik/longsession/LongSessionScreenWriter.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingAnalysis.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/values/LongSessionLanguage.h"

#include <QDir>
#include <QPointer>

#include <vector>

namespace velmora {

void LongSessionFinalInsights::startCloudFinalInsightJob(const InsightGenerationContext& context,
    const AppSettings& settings, LongSessionPromptPurpose purpose, bool userInitiatedContinuation)
{
    const QString directory = QDir::cleanPath(context.storeDirectory);
    std::optional<TaskHandle> previous;
    if (const auto existing = m_cloudFinalInsightJobs.find(directory);
        existing != m_cloudFinalInsightJobs.end())
        previous = existing->second.task;
    CloudFinalInsightJob& job = m_cloudFinalInsightJobs[directory];
    job = CloudFinalInsightJob { m_viewModel.rawText(), std::nullopt, context, std::nullopt };
    m_viewModel.insertCloudInsightSessionDirectory(directory);
    job.task = spawnTask([self = QPointer(this), previous, context, &settings, purpose,
                             userInitiatedContinuation](CancellationToken cancel) {
        return runCloudFinalInsightJob(
            self, previous, context, settings, purpose, userInitiatedContinuation, cancel);
    });
}

QCoro::Task<> LongSessionFinalInsights::runCloudFinalInsightJob(QPointer<LongSessionFinalInsights> self,
    std::optional<TaskHandle> previous, InsightGenerationContext context, const AppSettings& settings,
    LongSessionPromptPurpose purpose, bool userInitiatedContinuation, CancellationToken cancel)
{
    if (!self)
        co_return;
    // Runs of one session never overlap.
    if (previous) {
        co_await previous->finished();
        if (!self)
            co_return;
    }
    const QString directory = QDir::cleanPath(context.storeDirectory);
    if (!cancel.isCancelled()) {
        std::optional<QString> frozen;
        if (const auto job = self->m_cloudFinalInsightJobs.find(directory);
            job != self->m_cloudFinalInsightJobs.end())
            frozen = job->second.rawText;
        co_await self->runInsightSummaryMerge(
            settings, context, purpose, true, userInitiatedContinuation, std::move(frozen), cancel);
        if (!self)
            co_return;
    }
    const auto job = self->m_cloudFinalInsightJobs.find(directory);
    // A newer job of the session replaced this one: it owns the entry.
    if (job == self->m_cloudFinalInsightJobs.end() || job->second.context.runID != context.runID)
        co_return;
    self->m_cloudFinalInsightJobs.erase(job);
    LongSessionScreenWriter& screen = self->m_viewModel;
    screen.removeCloudInsightSessionDirectory(directory);
    if (screen.isActiveSessionDirectory(directory)) {
        screen.setInsightGenerationInFlight(false);
        screen.bumpInsightDisplayVersion();
    }
    if (!screen.isDeletingSession())
        (void)screen.requestHistoryCatalogLoad(screen.historyBaseDirectory());
}

bool LongSessionFinalInsights::hasLiveCloudFinalInsightJob(const QString& directory) const
{
    const auto job = m_cloudFinalInsightJobs.find(QDir::cleanPath(directory));
    return job != m_cloudFinalInsightJobs.end() && job->second.task && !job->second.task->isCancelled();
}

bool LongSessionFinalInsights::cancelCloudFinalInsightJob(const QString& directory)
{
    const auto job = m_cloudFinalInsightJobs.find(QDir::cleanPath(directory));
    if (job == m_cloudFinalInsightJobs.end())
        return false;
    if (job->second.task)
        job->second.task->cancel();
    return true;
}

QCoro::Task<> LongSessionFinalInsights::cancelAndWaitForCloudInsight(QString sessionDirectory)
{
    const auto job = m_cloudFinalInsightJobs.find(QDir::cleanPath(sessionDirectory));
    if (job == m_cloudFinalInsightJobs.end() || !job->second.task)
        co_return;
    const TaskHandle task = *job->second.task;
    task.cancel();
    co_await task.finished();
}

QCoro::Task<> LongSessionFinalInsights::cancelAndWaitForCloudFinalInsights()
{
    std::vector<TaskHandle> tasks;
    for (const auto& [directory, job] : m_cloudFinalInsightJobs) {
        if (job.task)
            tasks.push_back(*job.task);
    }
    // All of them are told first, so they wind down together.
    for (const TaskHandle& task : tasks)
        task.cancel();
    for (const TaskHandle& task : tasks)
        co_await task.finished();
}

void LongSessionFinalInsights::restoreCloudFinalInsightPresentation(const QString& directory)
{
    const auto found = m_cloudFinalInsightJobs.find(QDir::cleanPath(directory));
    if (found == m_cloudFinalInsightJobs.end())
        return;
    const CloudFinalInsightJob& job = found->second;
    if (job.task && job.task->isCancelled())
        return;
    m_viewModel.setInsightGenerationInFlight(true);
    m_viewModel.bumpInsightDisplayVersion();
    // The session stays busy, but the progress of another transcript is
    // not shown over this one.
    if (job.rawText != m_viewModel.rawText())
        return;
    m_viewModel.beginFinalInsightPresentation(false);
    m_viewModel.setInsightPhase(LongSessionInsightPhase::running);
    m_viewModel.setInsightError(std::nullopt);
    m_viewModel.setInsightFallbackNotice(std::nullopt);
    m_viewModel.setInsightProgressCurrent(job.progress ? int(job.progress->completedWindowCount) : 0);
    m_viewModel.setInsightProgressTotal(job.progress ? int(job.progress->totalWindowCount) : 0);
    if (job.context.purpose == LongSessionPromptPurpose::meeting && job.progress) {
        std::optional<QString> stage;
        if (job.progress->meetingStage)
            stage = LongSessionL10n::meetingStageProgressLabel(
                appLanguage(), *job.progress->meetingStage);
        m_viewModel.updateProgressiveMeetingPresentation(job.progress->items, stage);
        return;
    }
    m_viewModel.clearStreamingPreview();
    m_viewModel.setInsightStageStatusText(std::nullopt);
}

void LongSessionFinalInsights::retryInsightOverview()
{
    AppSettings& settings = m_settings;
    const std::optional<LongSessionPromptPurpose> purpose = m_run.effectiveInsightPromptPurpose();
    if (m_run.isFolderInsightBatchRunning() || !m_viewModel.insights().canRunFinalInsights() || !purpose
        || m_viewModel.insightSourceStale() || m_viewModel.insights().insightFinalItems().isEmpty()
        || settings.effectiveLongSessionStructureProvider() == StructureProviderKind::cloud)
        return;
    // Every older insight context becomes stale.
    const QUuid runID = m_run.renewInsightRun(false);
    const std::optional<InsightGenerationContext> context = m_run.wholeTranscriptContext(runID);
    if (!context)
        return;
    const QString snapshot = m_viewModel.rawText();
    m_viewModel.setInsightGenerationInFlight(true);
    m_viewModel.bumpInsightDisplayVersion();
    m_viewModel.setInsightOverview(
        LongSessionOverviewState { LongSessionOverviewState::Status::generating, 0, 0, {} });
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
    Analysis::OverviewRetryRequest request;
    request.sessionDirectory = context.storeDirectory;
    request.rawText = snapshot;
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
                && self->m_viewModel.rawText() == snapshot)
                self->m_viewModel.setInsightOverview(overview);
        };
        state = co_await analysis->retryMeetingOverview(
            std::move(request), settings, std::move(onProgress), cancel);
    }
    if (!self)
        co_return;
    if (state) {
        self->m_host.publishDerivedArchiveIfNeeded(context.storeDirectory);
        if (self->m_run.isCurrentInsightGenerationContext(context)
            && self->m_viewModel.rawText() == snapshot) {
            self->m_viewModel.setInsightSummary(state->summary.value_or(QString()));
            self->m_viewModel.summaryDisplayCache().reset();
            self->m_viewModel.setInsightOverview(state->overview);
            (void)self->m_viewModel.requestHistoryCatalogLoad(self->m_viewModel.historyBaseDirectory());
        }
    } else if (self->m_run.isCurrentInsightGenerationContext(context)) {
        self->m_viewModel.setInsightOverview(
            LongSessionOverviewState { LongSessionOverviewState::Status::failed, 0, 0,
                Analysis::providerFailureMessage(state.error(), self->appLanguage(),
                    longSessionStructureRuntimeConfig(self->m_settings).cloudAPIKey) });
    }
    if (self->m_run.insightRunID() != context.runID)
        co_return;
    self->m_viewModel.setInsightGenerationInFlight(false);
    self->m_viewModel.bumpInsightDisplayVersion();
    self->m_run.releaseInsightTask();
}

} // namespace velmora
