/*
 * Chooses between two ways of analysing a session and passes the operations on finished runs
 * straight to the stage functions. The session's manifest is loaded first, because the choice
 * needs its note flag as well as the request's purpose. One branch awaits the meeting pipeline,
 * the other builds a PersonalRun around the loaded store and awaits it. Failures travel back as
 * the error half of Result, untouched.
 */
#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingAnalysisRun.h"

#include "VelmoraTrovik/sessions/analysis/LongSessionPersonalAnalysisRun.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingExtractionProgress.h"

namespace velmora {

using personal_analysis_run::PersonalRun;

LongSessionPostMeetingAnalysisRun::LongSessionPostMeetingAnalysisRun(Dependencies dependencies)
    : m_dependencies(std::move(dependencies))
{
}

QCoro::Task<Result<LongSessionPostMeetingAnalysis::Outcome>> LongSessionPostMeetingAnalysisRun::run(
    RunRequest request, const AppSettings& settings, ProgressHandler onExtractionProgress,
    CancellationToken cancel)
{
    // The store reads the session directory from the request here, before either branch moves the
    // request away.
    LongSessionTranscriptStore store(request.sessionDirectory, m_dependencies.storeEnvironment);
    Result<LongSessionTranscriptStore::Manifest> manifest = store.load();
    if (!manifest)
        co_return std::unexpected(manifest.error());
    // A manifest without the flag counts as a recording. With purpose meeting, an absent or false
    // flag leads to the meeting pipeline, while true leads to the personal run in spite of the
    // purpose.
    const bool manualNote = manifest->isManualNote.value_or(false);
    if (!manualNote && request.purpose == LongSessionPromptPurpose::meeting) {
        Result<Outcome> outcome = co_await m_dependencies.stages.runMeetingTopicPipeline(
            std::move(request), settings, std::move(onExtractionProgress), std::move(cancel));
        co_return outcome;
    }
    // The meeting branch has already returned, so the request, handler and token are still unmoved
    // here. The run object is a local of this coroutine and therefore stays alive while execute()
    // is suspended. The settings are held by reference throughout, so the caller must keep them
    // alive until the task finishes.
    PersonalRun personal(m_dependencies, std::move(store), std::move(*manifest), std::move(request), settings,
        std::move(onExtractionProgress), std::move(cancel));
    Result<Outcome> outcome = co_await personal.execute();
    co_return outcome;
}

Result<LongSessionPostMeetingAnalysis::Activation> LongSessionPostMeetingAnalysisRun::activateCompletedRun(
    const QString& sessionDirectory, const QUuid& runID)
{
    return m_dependencies.stages.activateCompletedRun(sessionDirectory, runID);
}

Result<std::optional<LongSessionPostMeetingAnalysis::Activation>>
LongSessionPostMeetingAnalysisRun::recoverPendingCompletedRun(const QString& sessionDirectory)
{
    // Success has two forms, with an activation or with an empty optional, so a caller must test
    // the Result first and then the optional.
    return m_dependencies.stages.recoverPendingCompletedRun(sessionDirectory);
}

Result<std::optional<LongSessionPostMeetingAnalysis::ExtractionProgress>>
LongSessionPostMeetingAnalysisRun::recoverPendingExtractionProgress(
    const QString& sessionDirectory, const QString& rawText)
{
    return m_dependencies.stages.recoverPendingExtractionProgress(sessionDirectory, rawText);
}

QCoro::Task<Result<LongSessionInsightState>> LongSessionPostMeetingAnalysisRun::retryPersonalOverview(
    OverviewRetryRequest request, const AppSettings& settings, CancellationToken cancel)
{
    Result<LongSessionInsightState> state = co_await m_dependencies.stages.retryPersonalOverview(
        std::move(request), settings, std::move(cancel));
    co_return state;
}

QCoro::Task<Result<LongSessionInsightState>> LongSessionPostMeetingAnalysisRun::retryMeetingOverview(
    OverviewRetryRequest request, const AppSettings& settings, OverviewProgressHandler onProgress,
    CancellationToken cancel)
{
    Result<LongSessionInsightState> state = co_await m_dependencies.stages.retryMeetingOverview(
        std::move(request), settings, std::move(onProgress), std::move(cancel));
    co_return state;
}

} // namespace velmora
