// The user's cancel of insight work on the open session, and whether a
// session's cloud final-insight job still runs.

#include "VelmoraTrovik/longsession/LongSessionCoordinatorImpl.h"

#include "VelmoraTrovik/longsession/LongSessionViewModel.h"

#include <QDir>

namespace velmora {

namespace {

// The same words in every interface language.
const QString kUserCancelNotice = QStringLiteral("已取消，已生成的内容保留在页面，可重试补齐。");

} // namespace

bool LongSessionCoordinatorImpl::hasLiveCloudFinalInsightJob(const QString& directory) const
{
    const auto job = m_cloudFinalInsightJobs.find(QDir::cleanPath(directory));
    return job != m_cloudFinalInsightJobs.end() && job->second.task && !job->second.task->isCancelled();
}

void LongSessionCoordinatorImpl::cancelInsightsByUser()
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

} // namespace velmora
