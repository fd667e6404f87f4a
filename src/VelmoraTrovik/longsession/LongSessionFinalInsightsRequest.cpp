// The user's request for the final insights of the shown session: a cloud
// job of the session, or the local task of the insight run; and the
// recovery button's continuation of an unfinished personal cloud summary.

#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/longsession/LongSessionFinalInsights.h"

#include "VelmoraBase/concurrency/SpawnTask.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryPaging.h"
#include "VelmoraTrovik/longsession/LongSessionInsightScreen.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/values/StructureProviderKind.h"

#include <QDir>
#include <QPointer>

namespace velmora {

AppLanguage LongSessionFinalInsights::appLanguage() const
{
    return m_settings.appLanguage();
}

// The checks come first, so a refused request neither renews the run ID nor marks a run as
// started. The provider then decides the route: a cloud run becomes a job kept per directory,
// while a local run is a task held by m_run.
void LongSessionFinalInsights::runFinalInsightSummary(
    const AppSettings& settings, bool force, bool continuingPending)
{
    const LongSessionSessionModel::ChangeBatch screenChange(m_sessionModel);
    std::optional<LongSessionPromptPurpose> purpose = m_run.effectiveInsightPromptPurpose();
    if (m_sessionModel.isDeletingSession() || m_run.isFolderInsightBatchRunning()
        || !m_sessionModel.insights().canRunFinalInsights() || !purpose)
        return;
    // The purpose was read before this point, so the local copy is changed along with the state;
    // otherwise a note would still run with the earlier purpose.
    if (m_sessionModel.isManualNote()) {
        m_insightsState.purposeAssigned(LongSessionPromptPurpose::personal);
        purpose = LongSessionPromptPurpose::personal;
    }
    if (const std::optional<QString>& directory = m_sessionModel.activeSessionDirectory()) {
        const auto job = m_cloudFinalInsightJobs.find(QDir::cleanPath(*directory));
        // An entry without a task blocks as well. Only a cancelled job lets a new run in, and that
        // run then waits for it to unwind.
        if (job != m_cloudFinalInsightJobs.end() && (!job->second.task || !job->second.task->isCancelled()))
            return;
    }
    // Force bypasses just this check; the ones above hold for forced requests too.
    if (!force && m_sessionModel.insights().insightFinalNotesGenerated())
        return;

    // Renewed before the context is built, so that the context carries the new ID and older runs
    // can tell that they were replaced.
    const QUuid runID = m_run.renewInsightRun(true);
    m_insightsState.finalRunStarted();

    const std::optional<InsightGenerationContext> context = m_run.wholeTranscriptContext(runID);
    // The panel was already told that a run started, so it must also hear that this one cannot go
    // on.
    if (!context) {
        m_insightsState.finalRunFoundNoStore();
        return;
    }
    if (settings.effectiveLongSessionStructureProvider() == StructureProviderKind::cloud) {
        // Continuation applies to personal runs only: a meeting run asked to continue is started
        // with false.
        startCloudFinalInsightJob(*context, settings, *purpose,
            *purpose == LongSessionPromptPurpose::personal && continuingPending);
        return;
    }
    const LongSessionPromptPurpose chosen = *purpose;
    m_run.adoptInsightTask(
        spawnTask([self = QPointer(this), &settings, runID, chosen](CancellationToken cancel) {
            return runLocalFinalInsightSummary(self, settings, runID, chosen, cancel);
        }));
}

// The context is built again when the task runs. If there is none, the merge is skipped, but the
// ending below still takes place.
QCoro::Task<> LongSessionFinalInsights::runLocalFinalInsightSummary(QPointer<LongSessionFinalInsights> self,
    const AppSettings& settings, QUuid runID, LongSessionPromptPurpose purpose, CancellationToken cancel)
{
    if (!self)
        co_return;
    if (const std::optional<InsightGenerationContext> context = self->m_run.wholeTranscriptContext(runID)) {
        co_await self->runInsightSummaryMerge(settings, *context, purpose, true, false, std::nullopt, cancel);
        if (!self)
            co_return;
        if (!self->m_sessionModel.isDeletingSession())
            (void)self->m_historyPaging.reloadAsked();
    }
    // A newer run has another ID. Ending the state or releasing the task here would then hit that
    // run instead of this one.
    if (self->m_run.insightRunID() != runID)
        co_return;
    self->m_insightsState.finalRunTaskEnded();
    self->m_run.releaseInsightTask();
}

// Force is passed so that final notes already generated do not stop the continuation. An unset
// purpose also fails the comparison and returns.
void LongSessionFinalInsights::continueFinalInsightSummary()
{
    if (m_settings.effectiveLongSessionStructureProvider() != StructureProviderKind::cloud
        || m_run.effectiveInsightPromptPurpose() != LongSessionPromptPurpose::personal)
        return;
    runFinalInsightSummary(m_settings, true, true);
}

} // namespace velmora
