// One record's post-meeting analysis in a folder insight batch: the run
// over its transcript, the activation of a completed run, and what the
// kept run record says the evidence gate left out.

#include "VelmoraTrovik/longsession/LongSessionFolderInsightBatch.h"

#include "VelmoraTrovik/longsession/LongSessionFolderInsightBatchInsights.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingAnalysis.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRun.h"
#include "VelmoraTrovik/values/LongSessionLanguage.h"

namespace velmora {

namespace {

using Analysis = LongSessionPostMeetingAnalysis;

} // namespace

// A missing analysis, a failed run and a finished one leave through the same `Result`, so the
// caller checks one error path. The directory and the text are held by value in the coroutine's
// frame and outlast its wait, while `analysis` and `settings` are borrowed and have to live until
// the run has ended.
QCoro::Task<Result<LongSessionFolderInsightBatch::RecordAnalysis>> LongSessionFolderInsightBatch::analyseRecord(
    LongSessionPostMeetingAnalysis* analysis, const Insights& insights, const AppSettings& settings,
    QString directory, QString rawText, LongSessionPromptPurpose purpose,
    std::function<void(const LongSessionPostMeetingExtractionProgress&)> onProgress, CancellationToken cancel)
{
    Analysis::RunRequest request;
    request.sessionDirectory = directory;
    request.rawText = rawText;
    // When no language is detected the hint stays unset, so the request carries no language rather
    // than a guess.
    if (const std::optional<LongSessionLanguage> detected = detectLongSessionLanguage(rawText))
        request.transcriptLanguageHint = toString(*detected);
    request.purpose = purpose;
    request.pipeline = insights.makeInsightPipeline();
    // Starts as the unavailable error, so a null `analysis` needs no branch of its own: the check
    // after the run returns this error.
    Result<Analysis::Outcome> outcome = std::unexpected(Analysis::unavailableError());
    if (analysis)
        outcome = co_await analysis->run(std::move(request), settings, onProgress, cancel);
    if (!outcome)
        co_return std::unexpected(outcome.error());
    RecordAnalysis result;
    result.runID = outcome->runID;
    // A partial run counts as a success here and keeps its run ID; this flag is what tells it from
    // a complete one.
    result.partial = outcome->kind == Analysis::Outcome::Kind::partial;
    result.overviewStatus = outcome->artifact.overview
        ? std::optional<QString>(LongSessionOverviewState::toString(outcome->artifact.overview->status))
        : std::nullopt;
    co_return result;
}

// Shares the null handling of analyseRecord. What the activation yields is dropped, and the caller
// learns just whether it succeeded or with which error it failed.
Result<void> LongSessionFolderInsightBatch::activateRun(
    LongSessionPostMeetingAnalysis* analysis, const QString& directory, const QUuid& runID)
{
    Result<Analysis::Activation> activation = std::unexpected(Analysis::unavailableError());
    if (analysis)
        activation = analysis->activateCompletedRun(directory, runID);
    if (!activation)
        return std::unexpected(activation.error());
    return {};
}

std::optional<QString> LongSessionFolderInsightBatch::evidenceReason(
    const Insights& insights, const QString& directory, const QUuid& runID)
{
    std::optional<QString> reason;
    if (const std::optional<LongSessionAnalysisRun> run = insights.loadAnalysisRun(directory, runID)) {
        const qint64 dropped = run->droppedCandidateTotal();
        // Failed windows are counted for a completed run alone; under another status they read as
        // 0, and a reason can then come from dropped candidates only.
        const qint64 uncovered = run->status == LongSessionAnalysisRunStatus::completed
            ? run->failedWindowIDs.size()
            : 0;
        // A completed run with 3 dropped candidates and 1 failed window gives
        // "evidence-gate-dropped:3;uncovered-windows:1". Both numbers appear even if one is 0.
        // With both at 0, or no run record kept, the reason stays empty.
        if (dropped > 0 || uncovered > 0)
            reason = QStringLiteral("evidence-gate-dropped:") + QString::number(dropped)
                + QStringLiteral(";uncovered-windows:") + QString::number(uncovered);
    }
    return reason;
}

} // namespace velmora
