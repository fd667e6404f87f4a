#pragma once

#include "VelmoraBase/concurrency/OneShot.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingAnalysis.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingExtractionProgress.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include <QDir>

#include <deque>
#include <functional>
#include <memory>
#include <set>

namespace velmora::test {

// The post-meeting analysis as a script: each run reports the progress it
// is given and ends with the scripted outcome (completed with a new run by
// default). While held, a run waits until it is released or cancelled; a
// cancelled run fails with a cancellation. Activations write their state into
// the session's manifest, as the analysis does.
class ScriptedPostMeetingAnalysis final : public LongSessionPostMeetingAnalysis {
public:
    explicit ScriptedPostMeetingAnalysis(const LongSessionTranscriptStore::Environment& environment)
        : m_environment(environment)
    {
    }

    // Runs that start while this is true wait; with `holdThroughCancel` a
    // cancelled run still waits for its release before it unwinds.
    bool hold = false;
    bool holdThroughCancel = false;
    QList<RunRequest> requests;
    QList<ExtractionProgress> progressReports;
    // The outcome of a run; none: completed with a new run id and no items.
    std::function<Result<Outcome>(const RunRequest&)> outcome;
    int finishedRuns = 0;
    int cancelledRuns = 0;

    // What an activation publishes; `activationFailure` makes it fail.
    LongSessionInsightState activationState;
    std::optional<QString> activationTitle;
    std::optional<Error> activationFailure;
    QList<std::pair<QString, QUuid>> activations;
    // Runs that completed earlier and can be recovered as pending.
    std::set<QUuid> completedRunIDs;
    int recoverCalls = 0;

    // The progress an interrupted extraction left; none by default.
    std::optional<ExtractionProgress> pendingProgress;

    // The overview retries.
    std::function<Result<LongSessionInsightState>(const OverviewRetryRequest&)> overviewRetry;
    QList<LongSessionOverviewState> overviewProgressReports;
    int overviewRetries = 0;

    // The runs waiting now.
    qsizetype waitingRuns() const { return qsizetype(m_waiting.size()); }
    // Lets the oldest waiting run go on.
    void releaseOne()
    {
        if (m_waiting.empty())
            return;
        OneShot<bool> gate = m_waiting.front();
        m_waiting.pop_front();
        gate.fulfil(true);
    }
    void releaseAll()
    {
        while (!m_waiting.empty())
            releaseOne();
    }

    QCoro::Task<Result<Outcome>> run(RunRequest request, const AppSettings&, ProgressHandler onExtractionProgress,
        CancellationToken cancel) override
    {
        requests.push_back(request);
        for (const ExtractionProgress& progress : progressReports)
            onExtractionProgress(progress);
        if (hold) {
            OneShot<bool> gate;
            m_waiting.push_back(gate);
            std::optional<CancellationRegistration> stop;
            if (!holdThroughCancel)
                stop = cancel.onCancel([gate] { gate.fulfil(false); });
            (void)co_await gate.wait();
        }
        if (cancel.isCancelled()) {
            ++cancelledRuns;
            co_return std::unexpected(Error::cancelled());
        }
        ++finishedRuns;
        if (outcome)
            co_return outcome(request);
        co_return Outcome::completed(QUuid::createUuid(), {}, {});
    }

    Result<Activation> activateCompletedRun(const QString& sessionDirectory, const QUuid& runID) override
    {
        activations.push_back({ QDir::cleanPath(sessionDirectory), runID });
        if (activationFailure)
            return std::unexpected(*activationFailure);
        const LongSessionInsightState state = activationState;
        const std::optional<QString> title = activationTitle;
        auto written = LongSessionTranscriptStore(sessionDirectory, m_environment)
                           .updateManifest([&](LongSessionTranscriptStore::Manifest& manifest)
                                   -> Result<LongSessionTranscriptStore::ManifestChange> {
                               manifest.insights = state;
                               manifest.activeAnalysisRunID = runID;
                               if (manifest.pendingAnalysisRunID == runID)
                                   manifest.pendingAnalysisRunID.reset();
                               if (title)
                                   manifest.displayTitle = title;
                               return LongSessionTranscriptStore::ManifestChange::write;
                           });
        if (!written)
            return std::unexpected(written.error());
        return Activation { runID, state, title };
    }

    Result<std::optional<Activation>> recoverPendingCompletedRun(const QString& sessionDirectory) override
    {
        ++recoverCalls;
        auto manifest = LongSessionTranscriptStore(sessionDirectory, m_environment).load();
        if (!manifest)
            return std::unexpected(manifest.error());
        if (!manifest->pendingAnalysisRunID || !completedRunIDs.contains(*manifest->pendingAnalysisRunID))
            return std::optional<Activation>();
        auto activation = activateCompletedRun(sessionDirectory, *manifest->pendingAnalysisRunID);
        if (!activation)
            return std::unexpected(activation.error());
        return std::optional<Activation>(*activation);
    }

    Result<std::optional<ExtractionProgress>> recoverPendingExtractionProgress(
        const QString&, const QString&) override
    {
        return pendingProgress;
    }

    QCoro::Task<Result<LongSessionInsightState>> retryPersonalOverview(
        OverviewRetryRequest request, const AppSettings&, CancellationToken) override
    {
        ++overviewRetries;
        co_return retried(request);
    }

    QCoro::Task<Result<LongSessionInsightState>> retryMeetingOverview(OverviewRetryRequest request,
        const AppSettings&, OverviewProgressHandler onProgress, CancellationToken cancel) override
    {
        ++overviewRetries;
        for (const LongSessionOverviewState& state : overviewProgressReports)
            onProgress(state);
        if (hold) {
            OneShot<bool> gate;
            m_waiting.push_back(gate);
            CancellationRegistration stop = cancel.onCancel([gate] { gate.fulfil(false); });
            (void)co_await gate.wait();
        }
        co_return retried(request);
    }

private:
    Result<LongSessionInsightState> retried(const OverviewRetryRequest& request) const
    {
        if (overviewRetry)
            return overviewRetry(request);
        return activationState;
    }

    const LongSessionTranscriptStore::Environment& m_environment;
    std::deque<OneShot<bool>> m_waiting;
};

} // namespace velmora::test
