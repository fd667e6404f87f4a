// The user's cancel of insight work on the open session, and whether a
// session's cloud final-insight job still runs.

#include "VelmoraTrovik/longsession/LongSessionInsightsRoad.h"

#include "VelmoraTrovik/longsession/LongSessionBoundSession.h"
#include "VelmoraTrovik/longsession/LongSessionGenerationProvenanceSource.h"
#include "VelmoraTrovik/longsession/LongSessionInsightsHost.h"

#include "VelmoraTrovik/longsession/LongSessionViewModel.h"

#include <QDir>

namespace velmora {

namespace {

// The same words in every interface language.
const QString kUserCancelNotice = QStringLiteral("已取消，已生成的内容保留在页面，可重试补齐。");

} // namespace

bool LongSessionInsightsRoad::hasLiveCloudFinalInsightJob(const QString& directory) const
{
    const auto job = m_cloudFinalInsightJobs.find(QDir::cleanPath(directory));
    return job != m_cloudFinalInsightJobs.end() && job->second.task && !job->second.task->isCancelled();
}

void LongSessionInsightsRoad::cancelInsightsByUser()
{
    // Rolling insights of a live session are not cancelled from the panel.
    if (m_viewModel.isLiveActive() || !m_viewModel.insightGenerationInFlight())
        return;
    m_viewModel.setInsightStageStatusText(std::nullopt);
    m_viewModel.dropStreamingPlaceholders();

    if (const std::optional<QString>& directory = m_viewModel.activeSessionDirectory()) {
        const auto job = m_cloudFinalInsightJobs.find(QDir::cleanPath(*directory));
        if (job != m_cloudFinalInsightJobs.end()) {
            // The job stays registered until its own end step removes it.
            if (job->second.task)
                job->second.task->cancel();
            m_viewModel.setInsightGenerationInFlight(false);
            m_viewModel.bumpInsightDisplayVersion();
            m_viewModel.setInsightPhase(LongSessionInsightPhase::completed);
            m_viewModel.setInsightFallbackNotice(kUserCancelNotice);
            return;
        }
    }
    cancelInsights();
    m_viewModel.setInsightPhase(LongSessionInsightPhase::completed);
    m_viewModel.setInsightFallbackNotice(kUserCancelNotice);
}

void LongSessionInsightsRoad::cancelInsights()
{
    if (auto overview = m_viewModel.insightOverview();
        overview && overview->status == LongSessionOverviewState::Status::generating) {
        overview->status = LongSessionOverviewState::Status::failed;
        m_viewModel.setInsightOverview(std::move(overview));
    }
    m_insightRunID = QUuid::createUuid();
    m_insightFinalizationRunID.reset();
    if (m_insightTask) {
        m_insightTask->cancel();
        m_insightTask.reset();
    }
    // Cloud final-insight jobs keep running, and keep the flag up for the
    // session on screen.
    const std::optional<QString>& directory = m_viewModel.activeSessionDirectory();
    m_viewModel.setInsightGenerationInFlight(directory && hasLiveCloudFinalInsightJob(*directory));
    m_viewModel.bumpInsightDisplayVersion();
}

QCoro::Task<> LongSessionInsightsRoad::cancelAndWaitForCloudInsight(QString sessionDirectory)
{
    const auto job = m_cloudFinalInsightJobs.find(QDir::cleanPath(sessionDirectory));
    if (job == m_cloudFinalInsightJobs.end() || !job->second.task)
        co_return;
    const TaskHandle task = *job->second.task;
    task.cancel();
    co_await task.finished();
}

QCoro::Task<> LongSessionInsightsRoad::cancelAndWaitForCloudFinalInsights()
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

} // namespace velmora
