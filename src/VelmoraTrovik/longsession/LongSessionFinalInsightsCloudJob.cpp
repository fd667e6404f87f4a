// Cloud final-insight jobs: one per session directory, kept while the user
// opens other sessions and shown again when its session comes back; a newer
// run of the same session waits for the older one to unwind.

#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/longsession/LongSessionFinalInsights.h"

#include "VelmoraBase/concurrency/SpawnTask.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryPaging.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"

#include <QDir>
#include <QPointer>

#include <vector>

namespace velmora {

// Registers the job under the cleaned directory path, the key the other lookups here use too, and
// then spawns its task. A job already registered for the directory is replaced, and its task is
// handed to the new one to wait for.
void LongSessionFinalInsights::startCloudFinalInsightJob(const InsightGenerationContext& context,
    const AppSettings& settings, LongSessionPromptPurpose purpose, bool userInitiatedContinuation)
{
    const QString directory = QDir::cleanPath(context.storeDirectory);
    // The old handle has to be copied before the entry is overwritten below; afterwards nothing
    // here could reach the older task to wait for it.
    std::optional<TaskHandle> previous;
    if (const auto existing = m_cloudFinalInsightJobs.find(directory);
        existing != m_cloudFinalInsightJobs.end())
        previous = existing->second.task;
    CloudFinalInsightJob& job = m_cloudFinalInsightJobs[directory];
    // The transcript is frozen at the start, so the merge works on this text even when another
    // session is on screen by then.
    job = CloudFinalInsightJob { m_sessionModel.rawText(), std::nullopt, context, std::nullopt };
    m_insightsState.cloudJobRegistered(directory);
    job.task = spawnTask([self = QPointer(this), previous, context, &settings, purpose,
                             userInitiatedContinuation](CancellationToken cancel) {
        return runCloudFinalInsightJob(
            self, previous, context, settings, purpose, userInitiatedContinuation, cancel);
    });
}

// The owner can be destroyed while the coroutine is suspended, so self is tested again after each
// co_await before a member is touched.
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
    // A job cancelled while it waited skips the merge but still goes on to the cleanup, or its
    // entry would stay in the map.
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
    // Looked up afresh, since the map may have changed during the waits. Example: job A is
    // cancelled and job B registered for the same directory. When A unwinds it finds B's run ID
    // and leaves the entry alone; B, which waited for A, later removes it.
    const auto job = self->m_cloudFinalInsightJobs.find(directory);
    // A newer job of the session replaced this one: it owns the entry.
    if (job == self->m_cloudFinalInsightJobs.end() || job->second.context.runID != context.runID)
        co_return;
    self->m_cloudFinalInsightJobs.erase(job);
    LongSessionSessionModel& screen = self->m_sessionModel;
    // The second argument tells whether the ended job's session is the one on screen, as the job
    // may end behind another session.
    self->m_insightsState.cloudJobEnded(directory, screen.isActiveSessionDirectory(directory));
    if (!screen.isDeletingSession())
        (void)self->m_historyPaging.reloadAsked();
}

// A cancelled job stays in the map until its task has unwound, so finding an entry is not enough.
// The history card asks this to avoid starting a second run.
bool LongSessionFinalInsights::hasLiveCloudFinalInsightJob(const QString& directory) const
{
    const auto job = m_cloudFinalInsightJobs.find(QDir::cleanPath(directory));
    return job != m_cloudFinalInsightJobs.end() && job->second.task && !job->second.task->isCancelled();
}

// Only requests the cancellation and does not wait; the entry is removed later by the task itself.
// The result is true whenever an entry exists, even if it was already cancelled or has no task
// yet.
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
    // Copied out of the map because the job erases its own entry before it finishes, which would
    // leave the iterator dangling across the wait.
    const TaskHandle task = *job->second.task;
    task.cancel();
    co_await task.finished();
}

// The handles are collected before the first wait, since ending jobs erase themselves from the map
// and would upset a loop over it. A job registered after the collection is neither cancelled nor
// waited for.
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
    // A cancelled job that is still unwinding is not presented as running.
    if (job.task && job.task->isCancelled())
        return;
    // Meeting runs stream their items.
    const bool streamsItems = job.context.purpose == LongSessionPromptPurpose::meeting;
    // The stage stays empty for other purposes, and for a meeting run that has not yet reported
    // one.
    std::optional<QString> stage;
    if (streamsItems && job.progress && job.progress->meetingStage)
        stage = LongSessionL10n::meetingStageProgressLabel(appLanguage(), *job.progress->meetingStage);
    // The session stays busy, but the progress of another transcript is
    // not shown over this one.
    m_insightsState.cloudJobShownAgain(
        job.rawText == m_sessionModel.rawText(), job.progress, streamsItems, stage);
}

} // namespace velmora
