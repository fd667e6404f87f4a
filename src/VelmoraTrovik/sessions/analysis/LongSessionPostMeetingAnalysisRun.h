#pragma once

#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingAnalysis.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingAnalysisStages.h"

namespace velmora {

class Clock;
class LongSessionAnalysisRunTable;

// The post-meeting analysis over its stages. A meeting goes to the meeting
// pipeline unchanged. A personal recording or note is analysed here: the
// run is resumed or created, its windows are extracted one by one (pieces
// replace a window whose answer came back malformed or cut off), and the
// candidates go on to the later stages, the title and the final artifact
// "final.json". Every stage keeps its result in the run's record or
// artifacts, so a run that stopped can be resumed.
//
// Thread rule: a run executes on its caller's task and awaits one step at a
// time; progress reaches the handler on the main thread, and the run waits
// for it before the next window. The finished-run operations go to their
// stages as they are.
class LongSessionPostMeetingAnalysisRun final : public LongSessionPostMeetingAnalysis {
public:
    struct Dependencies {
        // The process's run table; outlives the analysis.
        LongSessionAnalysisRunTable& runs;
        // The environment every session store is built with; outlives the analysis.
        const LongSessionTranscriptStore::Environment& storeEnvironment;
        // The time stamps of the run records and artifacts.
        Clock& clock;
        LongSessionPostMeetingAnalysisStages stages;
    };

    explicit LongSessionPostMeetingAnalysisRun(Dependencies dependencies);

    QCoro::Task<Result<Outcome>> run(RunRequest request, const AppSettings& settings,
        ProgressHandler onExtractionProgress, CancellationToken cancel) override;
    Result<Activation> activateCompletedRun(const QString& sessionDirectory, const QUuid& runID) override;
    Result<std::optional<Activation>> recoverPendingCompletedRun(const QString& sessionDirectory) override;
    Result<std::optional<ExtractionProgress>> recoverPendingExtractionProgress(
        const QString& sessionDirectory, const QString& rawText) override;
    QCoro::Task<Result<LongSessionInsightState>> retryPersonalOverview(
        OverviewRetryRequest request, const AppSettings& settings, CancellationToken cancel) override;
    QCoro::Task<Result<LongSessionInsightState>> retryMeetingOverview(OverviewRetryRequest request,
        const AppSettings& settings, OverviewProgressHandler onProgress, CancellationToken cancel) override;

    // The fixed run errors of a window given up after a cut-off answer, and
    // of an extraction stopped after three cut-off answers in a row. The
    // same words in every interface language.
    static inline const QString kTruncatedWindowError
        = QStringLiteral("本段模型输出未完整返回，其他结果已保留。");
    static inline const QString kRepeatedTruncationError
        = QStringLiteral("模型连续返回过长内容，已停止本次提炼，避免继续重复拆分重试。");

private:
    Dependencies m_dependencies;
};

} // namespace velmora
