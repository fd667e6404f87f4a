// A completed post-meeting analysis run of the final insights: activated
// into its session, then shown, with a notice of what its checks skipped,
// while the run may still change the screen.

#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/longsession/LongSessionFinalInsights.h"

#include "VelmoraTrovik/longsession/LongSessionTranscript.h"

#include "VelmoraTrovik/longsession/LongSessionInsightsHost.h"

#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingAnalysis.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRun.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"

#include <QSet>

#include <cmath>

namespace velmora {

namespace {

using Analysis = LongSessionPostMeetingAnalysis;

} // namespace

// Activation writes to the run's own session and does not depend on what is on screen, so it and
// the archive publishing go ahead even after the user has opened another session. Only the panel
// updates at the end are held back by the visibility check. A failed activation ends in
// applyFinalInsightFailure, which makes that check itself.
void LongSessionFinalInsights::applyCompletedFinalInsightOutcome(
    const InsightGenerationContext& context, const Analysis::Outcome& outcome)
{
    // Without an analysis object the result holds unavailableError, so that case takes the same
    // failure branch as a refused activation.
    Result<Analysis::Activation> activation = m_postMeetingAnalysis
        ? m_postMeetingAnalysis->activateCompletedRun(context.storeDirectory, outcome.runID)
        : Result<Analysis::Activation>(std::unexpected(Analysis::unavailableError()));
    if (!activation) {
        applyFinalInsightFailure(context, activation.error());
        return;
    }
    m_host.publishDerivedArchiveIfNeeded(context.storeDirectory);

    const AppLanguage lang = appLanguage();
    std::optional<QString> notice;
    if (const std::optional<LongSessionAnalysisRun> run
        = loadAnalysisRun(context.storeDirectory, outcome.runID)) {
        if (run->providerErrorMessage) {
            // The provider's own message wins over the counts below; the two are not combined.
            notice = run->providerErrorMessage;
        } else {
            // Failed windows count only for a run with status completed. With another status the
            // list is empty, and only dropped candidates can raise the notice.
            const QStringList failed = run->status == LongSessionAnalysisRunStatus::completed
                ? run->failedWindowIDs
                : QStringList();
            const qint64 dropped = run->droppedCandidateTotal();
            if (dropped > 0 || !failed.isEmpty()) {
                const QSet<QString> failedSet(failed.begin(), failed.end());
                // A fraction of 0.126 becomes 12.6 and is given as 13. A fraction of 0.004 becomes
                // 0, yet the notice still appears, because it depends on the counts and not on the
                // percentage.
                const qint64 percent = qint64(std::round(run->uncoveredCharacterFraction(failedSet) * 100.0));
                notice = LongSessionL10n::insightSomeCandidatesSkipped(lang, dropped, failed.size(), percent);
            }
        }
    }
    if (!isVisibleFinalInsightContext(context))
        return;
    m_insightsState.finalRunCompleted(activation->state, m_sessionModel.rawText(), notice);
    m_run.adoptFinalInsightState(activation->state);
    if (activation->displayTitle && !activation->displayTitle->isEmpty())
        m_transcript.titleShown(*activation->displayTitle);
}

} // namespace velmora
