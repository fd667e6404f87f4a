/*
 * Answers every operation of the post-meeting analysis with the error from unavailableError() and
 * ignores all arguments. The three operations that return a task deliver the error when the task
 * is awaited, while the other three return it directly.
 */
#include "VelmoraTrovik/app/LongSessionUnavailablePostMeetingAnalysis.h"

namespace velmora {

QCoro::Task<Result<LongSessionPostMeetingAnalysis::Outcome>> LongSessionUnavailablePostMeetingAnalysis::run(
    RunRequest, const AppSettings&, ProgressHandler, CancellationToken)
{
    // co_return makes this a coroutine, so the failure travels inside the task and the progress
    // handler is dropped uncalled.
    co_return std::unexpected(unavailableError());
}

Result<LongSessionPostMeetingAnalysis::Activation> LongSessionUnavailablePostMeetingAnalysis::activateCompletedRun(
    const QString&, const QUuid&)
{
    return std::unexpected(unavailableError());
}

Result<std::optional<LongSessionPostMeetingAnalysis::Activation>>
LongSessionUnavailablePostMeetingAnalysis::recoverPendingCompletedRun(const QString&)
{
    // This is a failure, not a success holding an empty optional, so a caller can tell the two
    // apart.
    return std::unexpected(unavailableError());
}

Result<std::optional<LongSessionPostMeetingAnalysis::ExtractionProgress>>
LongSessionUnavailablePostMeetingAnalysis::recoverPendingExtractionProgress(const QString&, const QString&)
{
    return std::unexpected(unavailableError());
}

QCoro::Task<Result<LongSessionInsightState>> LongSessionUnavailablePostMeetingAnalysis::retryPersonalOverview(
    OverviewRetryRequest, const AppSettings&, CancellationToken)
{
    co_return std::unexpected(unavailableError());
}

QCoro::Task<Result<LongSessionInsightState>> LongSessionUnavailablePostMeetingAnalysis::retryMeetingOverview(
    OverviewRetryRequest, const AppSettings&, OverviewProgressHandler, CancellationToken)
{
    co_return std::unexpected(unavailableError());
}

} // namespace velmora
