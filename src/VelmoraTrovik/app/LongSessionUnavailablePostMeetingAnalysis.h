/*
 * Implements the whole post-meeting analysis interface without any state of its own, so code that
 * holds the base type can call it and handle an ordinary failed Result.
 */
#pragma once

#include "VelmoraTrovik/longsession/analysis/LongSessionPostMeetingAnalysis.h"

namespace velmora {

// The post-meeting analysis until one is installed: every call fails with
// the "not available" error, and nothing is read or written.
class LongSessionUnavailablePostMeetingAnalysis final : public LongSessionPostMeetingAnalysis {
public:
    QCoro::Task<Result<Outcome>> run(
        RunRequest request, const AppSettings& settings, ProgressHandler onExtractionProgress,
        CancellationToken cancel) override;
    Result<Activation> activateCompletedRun(const QString& sessionDirectory, const QUuid& runID) override;
    // Fails whether or not a run is pending, so a caller has to handle the error as well as the
    // empty optional.
    Result<std::optional<Activation>> recoverPendingCompletedRun(const QString& sessionDirectory) override;
    Result<std::optional<ExtractionProgress>> recoverPendingExtractionProgress(
        const QString& sessionDirectory, const QString& rawText) override;
    // The error is carried by the returned task, so a caller sees it only by awaiting.
    QCoro::Task<Result<LongSessionInsightState>> retryPersonalOverview(
        OverviewRetryRequest request, const AppSettings& settings, CancellationToken cancel) override;
    QCoro::Task<Result<LongSessionInsightState>> retryMeetingOverview(OverviewRetryRequest request,
        const AppSettings& settings, OverviewProgressHandler onProgress, CancellationToken cancel) override;
};

} // namespace velmora
