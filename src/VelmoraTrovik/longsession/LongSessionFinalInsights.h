#pragma once

#include "VelmoraBase/concurrency/TaskHandle.h"
#include "VelmoraTrovik/longsession/LongSessionInsightRun.h"
#include "VelmoraTrovik/longsession/LongSessionMessage.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingExtractionProgress.h"
#include "VelmoraTrovik/values/LongSessionPromptPurpose.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <map>
#include <optional>

namespace velmora {

class LongSessionHistoryPaging;
class AppSettings;
class Error;
class LongSessionInsights;
class LongSessionAnalysisRunTable;
struct LongSessionAnalysisRun;
class LongSessionInsightsHost;
class LongSessionPostMeetingAnalysis;
class LongSessionSessionModel;
class LongSessionTranscript;
class LongSessionStoreWriter;
struct LongSessionHistoryItem;
struct LongSessionPostMeetingOutcome;
struct LongSessionStoreEnvironment;

// One registered cloud final-insight run of a session: the text it
// analyses (the transcript when it was started), its last progress report
// and its task.
struct LongSessionCloudFinalInsightJob {
    QString rawText;
    std::optional<TaskHandle> task;
    LongSessionInsightGenerationContext context;
    std::optional<LongSessionPostMeetingExtractionProgress> progress;
};

// The final insights of a session: the post-meeting analysis over its whole
// transcript (locally as the run's task, or as a cloud job per session that
// outlives the screen), its progress and outcome in the manifest and, while
// the run still holds, on the insight panel; the overview retry, the insight
// button of a history card, and what an interrupted analysis left.
//
// Thread rule: main thread only; the session's files are read on the
// store's writer, after the writes asked of it before.
class LongSessionFinalInsights final : public QObject {
public:
    using HistoryItem = LongSessionHistoryItem;
    using InsightGenerationContext = LongSessionInsightGenerationContext;
    using CloudFinalInsightJob = LongSessionCloudFinalInsightJob;

    // `storeWriter`, which outlives them, is the thread the session's files
    // are read on.
    LongSessionFinalInsights(LongSessionSessionModel& sessionModel, LongSessionHistoryPaging& historyPaging,
        LongSessionTranscript& transcript, LongSessionInsights& insightsState, AppSettings& settings,
        const LongSessionStoreEnvironment& storeEnvironment, LongSessionStoreWriter& storeWriter,
        LongSessionPostMeetingAnalysis* postMeetingAnalysis, LongSessionAnalysisRunTable* analysisRuns,
        LongSessionInsightsHost& host, LongSessionInsightRun& run);
    LongSessionFinalInsights(LongSessionSessionModel& sessionModel, LongSessionHistoryPaging& historyPaging,
        LongSessionTranscript& transcript, LongSessionInsights& insightsState, AppSettings& settings,
        const LongSessionStoreEnvironment&& storeEnvironment, LongSessionStoreWriter& storeWriter,
        LongSessionPostMeetingAnalysis* postMeetingAnalysis, LongSessionAnalysisRunTable* analysisRuns,
        LongSessionInsightsHost& host, LongSessionInsightRun& run)
        = delete;
    ~LongSessionFinalInsights() override;

    // Starts the final insight summary of the shown session.
    void runFinalInsightSummary(const AppSettings& settings, bool force, bool continuingPending);
    // The insight recovery button: continues an unfinished personal cloud
    // summary; nothing otherwise.
    void continueFinalInsightSummary();
    // The overview retry control: regenerates the overview and summary of
    // the final insights with a local provider.
    void retryInsightOverview();
    // The insight button of a history card: opens the session, cancelling
    // running insights, and starts its final insights at once when its
    // purpose is settled.
    void prepareHistoricalInsightPromptSelection(const HistoryItem& item);
    // Runs the post-meeting analysis for the session of `context` and lands
    // its progress and outcome in the manifest and, while visible, on screen;
    // never fails. `frozenRawText` is the text a cloud job analyses.
    QCoro::Task<> runInsightSummaryMerge(const AppSettings& settings, InsightGenerationContext context,
        LongSessionPromptPurpose purpose, bool userInitiated, bool userInitiatedContinuation,
        std::optional<QString> frozenRawText, CancellationToken cancel);
    // Brings back what an interrupted post-meeting analysis of the bound
    // session left: the failed state of a pending cloud personal run, or the
    // insights an interrupted extraction had produced. Never fails.
    void restorePendingPostMeetingProgressIfNeeded(const QString& sessionDirectory, const QString& rawText);

    // ---- Cloud jobs ----
    // Shows a registered, still running cloud job of `directory` again.
    void restoreCloudFinalInsightPresentation(const QString& directory);
    bool hasCloudFinalInsightJobs() const { return !m_cloudFinalInsightJobs.empty(); }
    // The job registered for `directory` that still runs (has a task that
    // was not cancelled).
    bool hasLiveCloudFinalInsightJob(const QString& directory) const;
    // Asks the job of `directory` to stop; it stays registered until its own
    // end step removes it. False when none is registered.
    bool cancelCloudFinalInsightJob(const QString& directory);
    // Cancels the cloud final-insight job of a session and waits for its end.
    QCoro::Task<> cancelAndWaitForCloudInsight(QString sessionDirectory);
    // Cancels every cloud final-insight job that has a task, then waits for
    // each in turn.
    QCoro::Task<> cancelAndWaitForCloudFinalInsights();

    // The run record of `runID` in the session of `directory`, if kept.
    std::optional<LongSessionAnalysisRun> loadAnalysisRun(const QString& directory, const QUuid& runID) const;
    // The user text of a failed analysis.
    LongSessionMessage analysisFailureText(const Error& error) const;

private:
    friend struct LongSessionCoordinatorTestProbe;

    // The language of the messages, as the settings hold it now; the units
    // that only need it need not see the settings.
    AppLanguage appLanguage() const;

    // The insight button of a card that shows no text: the text its record
    // presents is read on the store's writer, and the click goes on only if
    // neither another session nor another run came meanwhile.
    QCoro::Task<> selectHistoricalInsightPromptOfPresentedText(HistoryItem item);
    // The insight button of a card once `text` is its transcript.
    QCoro::Task<> selectHistoricalInsightPrompt(HistoryItem item, QString text);

    // Whether a final-insight run of `context` may change the screen.
    bool isVisibleFinalInsightContext(const InsightGenerationContext& context) const;
    void applyCompletedFinalInsightOutcome(
        const InsightGenerationContext& context, const LongSessionPostMeetingOutcome& outcome);
    // Reads the stored title on the store's writer first; shows nothing once
    // the run may no longer change the screen.
    QCoro::Task<> applyPartialFinalInsightOutcome(
        InsightGenerationContext context, LongSessionPostMeetingOutcome outcome);
    void applyFinalInsightFailure(const InsightGenerationContext& context, const Error& error);
    // What the partial outcome and the restore read, each a step in a unit
    // of its own, so that theirs needs neither the store records nor the
    // run record.
    // The run record of a partial outcome as its notice words it.
    struct PartialRunFacts {
        qint64 completed = 0;
        QString runError;
        std::optional<QString> providerErrorMessage;
    };
    PartialRunFacts partialRunFacts(const QString& directory, const QUuid& runID) const;
    // The display title the manifest of `directory` keeps, if any, read on
    // the store's writer after the writes asked of it before.
    QCoro::Task<std::optional<QString>> storedDisplayTitle(QString directory) const;
    // A pending cloud personal run of the session over `rawText` that was
    // interrupted or failed, with its provider's error message.
    struct PendingCloudRunFailure {
        std::optional<QString> providerErrorMessage;
    };
    std::optional<PendingCloudRunFailure> pendingCloudPersonalRunFailure(
        const QString& sessionDirectory, const QString& rawText) const;
    // The items whose evidence still holds in `rawText`.
    static QList<LongSessionInsightItem> evidenceBacked(
        const QList<LongSessionInsightItem>& items, const QString& rawText);
    void applyFinalInsightProgress(const InsightGenerationContext& context, LongSessionPromptPurpose purpose,
        const LongSessionPostMeetingExtractionProgress& progress);
    // The local final-summary task, and the cloud job of a session.
    static QCoro::Task<> runLocalFinalInsightSummary(QPointer<LongSessionFinalInsights> self,
        const AppSettings& settings, QUuid runID, LongSessionPromptPurpose purpose, CancellationToken cancel);
    void startCloudFinalInsightJob(const InsightGenerationContext& context, const AppSettings& settings,
        LongSessionPromptPurpose purpose, bool userInitiatedContinuation);
    static QCoro::Task<> runCloudFinalInsightJob(QPointer<LongSessionFinalInsights> self,
        std::optional<TaskHandle> previous, InsightGenerationContext context, const AppSettings& settings,
        LongSessionPromptPurpose purpose, bool userInitiatedContinuation, CancellationToken cancel);
    // Whether two transcripts hold the same text but for their white space:
    // the screen joins the recognised pieces as they came, the store lays the
    // same pieces out in paragraphs.
    static bool sameTextButLayout(QStringView a, QStringView b);
    static QCoro::Task<> runInsightOverviewRetry(QPointer<LongSessionFinalInsights> self,
        const AppSettings& settings, InsightGenerationContext context, QString snapshot,
        LongSessionPromptPurpose purpose, CancellationToken cancel);

    LongSessionSessionModel& m_sessionModel;
    LongSessionHistoryPaging& m_historyPaging;

    LongSessionTranscript& m_transcript;
    LongSessionInsights& m_insightsState;
    AppSettings& m_settings;
    const LongSessionStoreEnvironment& m_storeEnvironment;
    LongSessionStoreWriter& m_storeWriter;
    LongSessionPostMeetingAnalysis* const m_postMeetingAnalysis;
    LongSessionAnalysisRunTable* const m_analysisRuns;
    LongSessionInsightsHost& m_host;
    LongSessionInsightRun& m_run;

    // Keyed by the session directory's cleaned path.
    std::map<QString, CloudFinalInsightJob> m_cloudFinalInsightJobs;
};

} // namespace velmora
