#pragma once

#include "VelmoraBase/concurrency/TaskHandle.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraTrovik/longsession/LongSessionFolderInsightBatchInsights.h"
#include "VelmoraTrovik/longsession/LongSessionInsightRun.h"
#include "VelmoraTrovik/longsession/LongSessionMessage.h"
#include "VelmoraTrovik/longsession/LongSessionTranscriptionInsights.h"
#include "VelmoraTrovik/sessions/insights/InsightRollingWindow.h"
#include "VelmoraTrovik/sessions/store/LongSessionCloudRollingProgress.h"
#include "VelmoraTrovik/sessions/store/LongSessionHotwords.h"
#include "VelmoraTrovik/values/LongSessionPromptPurpose.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace velmora {

class LongSessionHistoryPaging;
class AppSettings;
class GraphemeIndex;
class LongSessionInsights;
class LongSessionAnalysisRunTable;
class LongSessionBoundSessionView;
class LongSessionFinalInsights;
class LongSessionFolderInsightBatch;
class LongSessionGenerationProvenanceSource;
class LongSessionInsightsHost;
class LongSessionPostMeetingAnalysis;
class LongSessionSessionModel;
class LongSessionTranscript;
class LongSessionStoreWriter;
class StructurePipeline;
class SystemMemoryPressureGuard;
struct LongSessionCloudFinalInsightJob;
struct LongSessionHistoryItem;
struct LongSessionInsightItem;
struct LongSessionInsightState;
struct LongSessionLiveSessionEnded;
struct LongSessionStoreEnvironment;
struct StructureMode;

namespace LongSessionInsightService {
struct InsightCallEnvironment;
struct RollingGeneration;
struct RollingWindowRequest;
} // namespace LongSessionInsightService

// The insights of the long session: the rolling rounds while a transcript
// grows (local windows, or the durable cloud schedule of a live recording),
// their finalisation when the transcription ends, and cancelling. It owns the
// insight run and, over it, the final insights and the folder batch. Every
// result is shown or written only while the run, the bound session and the
// covered transcript it was made for still hold.
//
// Thread rule: main thread only.
class LongSessionInsightsRoad final : public QObject,
                                      public LongSessionTranscriptionInsights,
                                      private LongSessionInsightRun,
                                      private LongSessionFolderInsightBatchInsights {
public:
    using HistoryItem = LongSessionHistoryItem;
    using InsightGenerationContext = LongSessionInsightGenerationContext;
    using CloudFinalInsightJob = LongSessionCloudFinalInsightJob;

    // `storeWriter`, which outlives the road, is the thread the insight state
    // is written on.
    LongSessionInsightsRoad(LongSessionSessionModel& sessionModel, LongSessionHistoryPaging& historyPaging,
        LongSessionTranscript& transcript, LongSessionInsights& insightsState, AppSettings& settings,
        Clock& clock, const LongSessionStoreEnvironment& storeEnvironment,
        LongSessionStoreWriter& storeWriter, SystemMemoryPressureGuard& memoryGuard,
        std::function<std::shared_ptr<StructurePipeline>()> makePipeline,
        LongSessionHistoryFolderName historyFolderName, LongSessionPostMeetingAnalysis* postMeetingAnalysis,
        LongSessionAnalysisRunTable* analysisRuns, const LongSessionBoundSessionView& session,
        const LongSessionGenerationProvenanceSource& provenance, LongSessionInsightsHost& host);
    LongSessionInsightsRoad(LongSessionSessionModel& sessionModel, LongSessionHistoryPaging& historyPaging,
        LongSessionTranscript& transcript, LongSessionInsights& insightsState, AppSettings& settings,
        Clock& clock, const LongSessionStoreEnvironment&& storeEnvironment,
        LongSessionStoreWriter& storeWriter, SystemMemoryPressureGuard& memoryGuard,
        std::function<std::shared_ptr<StructurePipeline>()> makePipeline,
        LongSessionHistoryFolderName historyFolderName, LongSessionPostMeetingAnalysis* postMeetingAnalysis,
        LongSessionAnalysisRunTable* analysisRuns, const LongSessionBoundSessionView& session,
        const LongSessionGenerationProvenanceSource& provenance, LongSessionInsightsHost& host)
        = delete;
    LongSessionInsightsRoad(LongSessionSessionModel& sessionModel, LongSessionHistoryPaging& historyPaging,
        LongSessionTranscript& transcript, LongSessionInsights& insightsState, AppSettings& settings,
        Clock& clock, const LongSessionStoreEnvironment& storeEnvironment,
        LongSessionStoreWriter& storeWriter, SystemMemoryPressureGuard& memoryGuard,
        std::function<std::shared_ptr<StructurePipeline>()> makePipeline,
        LongSessionHistoryFolderName historyFolderName, LongSessionPostMeetingAnalysis* postMeetingAnalysis,
        LongSessionAnalysisRunTable* analysisRuns, const LongSessionBoundSessionView&& session,
        const LongSessionGenerationProvenanceSource& provenance, LongSessionInsightsHost& host)
        = delete;
    ~LongSessionInsightsRoad() override;

    // ---- Set-up for a run, and what a bound session brings back ----
    // Resets the rolling-insight state for a new live run.
    void prepareLiveInsights(bool enabled) override;
    // Resets the rolling-insight bookkeeping before a file transcription,
    // or restores it from the session's stored insights.
    void prepareRollingInsightsForFileImport(
        const AppSettings& settings, const std::optional<LongSessionInsightState>& restoring) override;
    // The insight state an opened session shows again: its stored cards,
    // the cloud rolling progress and how far insights had read.
    void restoreHistoricalSessionInsights(const HistoryItem& item, bool recoverPreviousAnalysis);
    // A continuation's stored rolling progress and how far insights had read.
    void restoreContinuationInsights(
        const std::optional<LongSessionInsightState>& insights, const QString& rawText);
    // How far insights have read: a continuation reads on from what its
    // session already had, an edited transcript from its start.
    void setDigestedCharCount(int count) override { m_insightDigestedCharCount = count; }
    // A live session is bound and about to capture: the live insights are
    // armed as `insightsEnabled` says and read on from `digestedCharCount`
    // when given (a continuation's stored transcript).
    void takeLiveSessionStarted(bool insightsEnabled, std::optional<int> digestedCharCount);
    // An open of a past session replaces the one on screen: the insights
    // under way stop when the open asks for it (`cancelRunningInsights`).
    void takeOpenReplacingSession(bool cancelRunningInsights);
    // An edit of the transcript of `sessionDirectory` begins: when it
    // `changed` the transcript, its cloud job and the running round stop,
    // and the insight run starts anew.
    void takeTranscriptEditBegun(const QString& sessionDirectory, bool changed);

    // ---- Rolling rounds and their end ----
    // After each accepted segment or slice: starts a rolling-insight round
    // when enough new text has come.
    void noteTranscriptAdvanced(const AppSettings& settings) override;
    // The live segments road's accepted segment, with the settings this road
    // was given.
    void takeTranscriptAdvanced();
    // A finished live session's final summary: forced, not the continuation
    // of a pending one, with the settings this road was given.
    void takeFinalInsightSummaryDue();
    // At the end of a transcription: digests the tail and produces the final
    // insights, once per insight run; returns when they are done.
    QCoro::Task<> finalizeRollingInsights(const AppSettings& settings) override;
    // The insights of a transcription that did not complete are marked
    // failed with the reason; the phase becomes incomplete.
    void finishInsightsForIncompleteTranscription() override;
    // A live session's close is done: a new session left incomplete has its
    // insights finished as above.
    void takeEndedLiveSession(const LongSessionLiveSessionEnded& ended);
    // A running insight phase becomes paused and is stored.
    void pauseInsightsForMemoryPressure() override;
    // Stores the insight state of the bound session in its manifest, as a
    // job on the store's writer; the task ends once it is written, and a
    // caller that need not wait drops it (the writer keeps the order).
    QCoro::Task<> persistInsights();
    // The workbench's meeting or personal choice: ignored while live
    // insights are off during a live session or a generation runs; a manual
    // note is always personal. It is stored, then rolling restarts for it
    // during a live session, else the final insights run for it.
    void selectInsightPromptPurpose(LongSessionPromptPurpose purpose, const AppSettings& settings);
    // A manual note's is always personal; otherwise the one on screen.
    std::optional<LongSessionPromptPurpose> effectiveInsightPromptPurpose() const override;

    // ---- Final insights and the folder batch ----
    LongSessionFinalInsights& finalInsights() { return *m_final; }
    // The post-meeting analysis over the records of a folder.
    LongSessionFolderInsightBatch& folderBatch() { return *m_folderBatch; }
    const LongSessionFolderInsightBatch& folderBatch() const { return *m_folderBatch; }

    // ---- Cancelling and pending work ----
    // Stops insight work at once; late results are dropped. Cloud
    // final-insight jobs keep running.
    void cancelInsights() override;
    // The cancel of the insight panel's busy footer; what was produced so far
    // stays on screen.
    void cancelInsightsByUser();
    // Cancels every cloud final-insight job that has a task, then waits for
    // each in turn.
    QCoro::Task<> cancelAndWaitForCloudFinalInsights() override;
    // A rolling round, a finalisation, a cloud job or a folder batch runs,
    // a generation is in flight or the insight phase is running.
    bool hasPendingWork() const;
    // The insights were paused under memory pressure and go on later:
    // nothing runs, but the session's insights are not done.
    bool hasPausedInsights() const;
    bool hasFolderInsightBatch() const;

    // Hex SHA-256 of the first `characterCount` characters of `text`; none
    // when the count is negative or beyond the text.
    static std::optional<QString> rawPrefixSHA256(const QString& text, qint64 characterCount);

private:
    friend struct LongSessionCoordinatorTestProbe;
    friend struct LongSessionRoadTestAccess;

    // The language of the messages, as the settings hold it now; the units
    // that only need it need not see the settings.
    AppLanguage appLanguage() const;
    // finishInsightsForIncompleteTranscription, ending once the state is
    // written.
    QCoro::Task<> failInsightsOfIncompleteTranscription();

    // The finalisation task of one run after its transcription ended.
    struct InsightFinalization {
        QUuid runID;
        QUuid sessionGeneration;
        std::optional<QString> storeDirectory;
        LongSessionPromptPurpose purpose = LongSessionPromptPurpose::meeting;
        bool phaseWasFailed = false;
        bool usesCloudRolling = false;
    };

    // The run the final insights share.
    QUuid insightRunID() const override { return m_insightRunID; }
    QUuid renewInsightRun(bool stopRunningTask) override;
    void adoptInsightTask(TaskHandle task) override { m_insightTask = std::move(task); }
    void releaseInsightTask() override { m_insightTask.reset(); }
    std::optional<InsightGenerationContext> wholeTranscriptContext(QUuid runID) override;
    void adoptFinalInsightState(const LongSessionInsightState& state) override;
    bool isFolderInsightBatchRunning() const override;

    // Rolling-insight generation (the model rounds and the final merge).
    bool usesCloudLiveRolling(const AppSettings& settings) const;
    QCoro::Task<bool> insightTranscriptIsIncomplete() override;
    void startRollingInsightGeneration(const AppSettings& settings);
    // One rolling round of `runID`; true when it moved the digested offset.
    QCoro::Task<bool> performRollingGeneration(
        const AppSettings& settings, QUuid runID, std::optional<LongSessionPromptPurpose> purpose);
    // None when `runID` is no longer the insight run, no store is bound or
    // its manifest does not load, or the transcript is shorter.
    std::optional<InsightGenerationContext> makeInsightGenerationContext(
        QUuid runID, qint64 rawPrefixCharacterCount);
    // Run, session, store, purpose and the covered prefix are unchanged.
    bool isCurrentInsightGenerationContext(const InsightGenerationContext& context) const override;
    // The transcript on screen counted once per revision.
    const GraphemeIndex& rawTextIndex() const;
    // The characters start ..< end of the transcript on screen.
    std::optional<QString> sliceRawText(qint64 start, qint64 end) const;
    // Up to 500 characters before a window, within what the window leaves
    // of the model's context.
    std::optional<QString> insightBackgroundText(qint64 before, qint64 windowChars) const;
    // The durable cloud schedule's next window during a live recording.
    QCoro::Task<> performCloudLiveRollingGeneration(
        const AppSettings& settings, QUuid runID, LongSessionPromptPurpose purpose);
    // The accepted cards of a window, numbered after the highest number on
    // screen, and how many were dropped.
    std::pair<QList<LongSessionInsightItem>, qsizetype> filterNearDuplicateInsightItems(
        QList<LongSessionInsightItem> items) const;
    // The local meeting road: exact repeats fold into the cards on screen.
    std::pair<QList<LongSessionInsightItem>, qsizetype> mergeExactLocalMeetingItems(
        const QList<LongSessionInsightItem>& items);
    // The screen's insight state as it is stored.
    LongSessionInsightState currentInsightState() const;
    // Writes the insight state into the manifest while `context` holds, as a
    // job on the store's writer, and resumes once it is written; nothing
    // while a continuation records. A failure is shown only while `context`
    // still holds.
    QCoro::Task<> persistInsights(InsightGenerationContext context);
    // A new rolling run: no window tried, failed or rejected yet.
    void forgetRollingWindows();
    // Writes the state with `progress` and `items` first, on the store's
    // writer, and shows it only once written while the run and the session
    // still hold; false when stale, cancelled or not written.
    QCoro::Task<bool> commitCloudRollingState(LongSessionCloudRollingProgress progress,
        QList<LongSessionInsightItem> items, InsightGenerationContext context,
        std::optional<LongSessionMessage> error);
    // One window of the local road.
    QCoro::Task<> performLocalRollingGeneration(
        const AppSettings& settings, QUuid runID, LongSessionPromptPurpose purpose);
    // The model call of one window, once more with a larger budget when
    // the answer was cut off and the window still matters.
    QCoro::Task<Result<LongSessionInsightService::RollingGeneration>> generateWindow(
        LongSessionInsightService::RollingWindowRequest request,
        LongSessionInsightService::InsightCallEnvironment environment,
        const InsightGenerationContext& context, const StructureMode& rollingMode, CancellationToken cancel);
    // "zh", "en" or "mixed": detected in the transcript, else the session's.
    QString insightLanguageHint() const;
    // What a failed window shows: a provenance failure's own text, else
    // insightFailureMessage.
    LongSessionMessage rollingFailureText(const Error& error) const;
    // The session's raw snapshot for analysis ensured and its provenance
    // recorder obtained, for calls over `pipeline`.
    Result<LongSessionInsightService::InsightCallEnvironment> insightCallEnvironment(
        const InsightGenerationContext& context, StructurePipeline& pipeline, CancellationToken cancel) const;
    // The pipeline of one rolling window or analysis.
    std::shared_ptr<StructurePipeline> makeInsightPipeline() const override;
    // The token of the insight task running now (a fresh one without).
    CancellationToken currentInsightTaskToken() const;

    // What the folder batch asks.
    bool hasCloudFinalInsightJobs() const override;
    std::optional<LongSessionAnalysisRun> loadAnalysisRun(
        const QString& directory, const QUuid& runID) const override;
    LongSessionMessage analysisFailureText(const Error& error) const override;
    static QCoro::Task<> runInsightFinalization(QPointer<LongSessionInsightsRoad> self,
        const AppSettings& settings, InsightFinalization capture, CancellationToken cancel);

    LongSessionSessionModel& m_sessionModel;
    LongSessionHistoryPaging& m_historyPaging;

    LongSessionTranscript& m_transcript;
    LongSessionInsights& m_insightsState;
    AppSettings& m_settings;
    Clock& m_clock;
    const LongSessionStoreEnvironment& m_storeEnvironment;
    LongSessionStoreWriter& m_storeWriter;
    SystemMemoryPressureGuard& m_memoryGuard;
    const std::function<std::shared_ptr<StructurePipeline>()> m_makePipeline;
    const LongSessionHistoryFolderName m_historyFolderName;
    const LongSessionBoundSessionView& m_session;
    const LongSessionGenerationProvenanceSource& m_provenance;
    LongSessionInsightsHost& m_host;

    // Held apart so that the road's header names them without their own.
    std::unique_ptr<LongSessionFinalInsights> m_final;
    std::unique_ptr<LongSessionFolderInsightBatch> m_folderBatch;
    std::optional<TaskHandle> m_insightTask;
    std::optional<QUuid> m_insightFinalizationRunID;
    std::optional<QUuid> m_insightFinalizationAttemptedRunID;
    QUuid m_insightRunID = QUuid::createUuid();
    int m_insightDigestedCharCount = 0;
    std::optional<int> m_insightLastWindowStartChar;
    std::optional<Clock::TimePoint> m_insightLastAttemptAt;
    int m_insightFailedCount = 0;
    std::optional<int> m_insightRejectedWindowEnd;
    bool m_insightHasUnprocessedWindows = false;
    std::optional<LongSessionCloudRollingProgress> m_cloudRollingProgress;
    mutable LongSessionInsightService::RollingTranscriptIndex m_rawTextIndex;
};

} // namespace velmora
