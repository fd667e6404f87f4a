// The insights road's set-up: what a new live or file run resets, and
// whether any insight work is pending.

#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/longsession/LongSessionInsightsRoad.h"

#include "VelmoraTrovik/longsession/LongSessionTranscript.h"

#include "VelmoraBase/text/TextMetrics.h"
#include "VelmoraTrovik/longsession/LongSessionFinalInsights.h"
#include "VelmoraTrovik/longsession/LongSessionFolderInsightBatch.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/sessions/insights/LongSessionInsightPhase.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRun.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightState.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/LongSessionSettings.h"

#include <QDir>

#include <algorithm>

namespace velmora {

// Sets up, replaces and reports on an insight run. Starting a live or file run cancels the task
// still held, draws a new run ID, and resets the reading position, cloud progress and window
// bookkeeping before the shared insights state is told that rounds begin. The final insights and
// the folder batch do the rest of the work and call back into this object through its private base
// interfaces. Both are therefore built last, and the batch takes the m_historyFolderName member
// because the parameter has already been moved from.
LongSessionInsightsRoad::LongSessionInsightsRoad(LongSessionSessionModel& sessionModel,
    LongSessionHistoryPaging& historyPaging, LongSessionTranscript& transcript,
    LongSessionInsights& insightsState, AppSettings& settings, Clock& clock,
    const LongSessionStoreEnvironment& storeEnvironment, LongSessionStoreWriter& storeWriter,
    SystemMemoryPressureGuard& memoryGuard, std::function<std::shared_ptr<StructurePipeline>()> makePipeline,
    LongSessionHistoryFolderName historyFolderName, LongSessionPostMeetingAnalysis* postMeetingAnalysis,
    LongSessionAnalysisRunTable* analysisRuns, const LongSessionBoundSessionView& session,
    const LongSessionGenerationProvenanceSource& provenance, LongSessionInsightsHost& host)
    : m_sessionModel(sessionModel)
    , m_historyPaging(historyPaging)
    , m_transcript(transcript)
    , m_insightsState(insightsState)
    , m_settings(settings)
    , m_clock(clock)
    , m_storeEnvironment(storeEnvironment)
    , m_storeWriter(storeWriter)
    , m_memoryGuard(memoryGuard)
    , m_makePipeline(std::move(makePipeline))
    , m_historyFolderName(std::move(historyFolderName))
    , m_session(session)
    , m_provenance(provenance)
    , m_host(host)
    , m_final(std::make_unique<LongSessionFinalInsights>(sessionModel, historyPaging, transcript,
          insightsState, settings, storeEnvironment, storeWriter, postMeetingAnalysis, analysisRuns, host,
          static_cast<LongSessionInsightRun&>(*this)))
    , m_folderBatch(std::make_unique<LongSessionFolderInsightBatch>(sessionModel, historyPaging,
          insightsState, settings, clock, storeEnvironment, m_historyFolderName, postMeetingAnalysis, host,
          static_cast<const LongSessionFolderInsightBatchInsights&>(*this)))
{
}

// Defined here because the unique_ptr members need the complete types of the final insights and
// the folder batch, which the header only forward declares.
LongSessionInsightsRoad::~LongSessionInsightsRoad() = default;

AppLanguage LongSessionInsightsRoad::appLanguage() const
{
    return m_settings.appLanguage();
}

// A paused phase does not count by itself, so a caller asking whether insights are finished must
// also check hasPausedInsights.
bool LongSessionInsightsRoad::hasPendingWork() const
{
    return m_folderBatch->isRunning() || m_final->hasCloudFinalInsightJobs() || m_insightTask
        || m_insightFinalizationRunID || m_sessionModel.insightGenerationInFlight()
        || m_sessionModel.insightPhase() == LongSessionInsightPhase::running;
}

bool LongSessionInsightsRoad::hasPausedInsights() const
{
    return m_sessionModel.insightPhase() == LongSessionInsightPhase::paused;
}

QCoro::Task<> LongSessionInsightsRoad::cancelAndWaitForCloudFinalInsights()
{
    return m_final->cancelAndWaitForCloudFinalInsights();
}

bool LongSessionInsightsRoad::hasFolderInsightBatch() const { return m_folderBatch->isRunning(); }

bool LongSessionInsightsRoad::isFolderInsightBatchRunning() const { return m_folderBatch->isRunning(); }

bool LongSessionInsightsRoad::hasCloudFinalInsightJobs() const { return m_final->hasCloudFinalInsightJobs(); }

std::optional<LongSessionAnalysisRun> LongSessionInsightsRoad::loadAnalysisRun(
    const QString& directory, const QUuid& runID) const
{
    return m_final->loadAnalysisRun(directory, runID);
}

LongSessionMessage LongSessionInsightsRoad::analysisFailureText(const Error& error) const
{
    return m_final->analysisFailureText(error);
}

void LongSessionInsightsRoad::prepareLiveInsights(bool enabled)
{
    // Lives until the method returns, so the purpose change and the reset at the end fall within
    // the same batch.
    const LongSessionSessionModel::ChangeBatch screenChange(m_sessionModel);
    if (m_sessionModel.isManualNote())
        m_insightsState.purposeAssigned(LongSessionPromptPurpose::personal);
    // Cancel has to come before reset, since dropping the handle leaves nothing here to cancel the
    // old round with.
    if (m_insightTask) {
        m_insightTask->cancel();
        m_insightTask.reset();
    }
    // Cancelling may not stop a round at once; the new ID makes whatever it still delivers belong
    // to an outdated run.
    m_insightRunID = QUuid::createUuid();
    m_insightDigestedCharCount = 0;
    m_cloudRollingProgress.reset();
    forgetRollingWindows();
    m_insightsState.liveRoundsBegun(enabled);
}

void LongSessionInsightsRoad::takeLiveSessionStarted(
    bool insightsEnabled, std::optional<int> digestedCharCount)
{
    // This sets the reading position to 0, so a given count must be applied afterwards: with 1200
    // the rounds read on from character 1200, without a count from the start. It also clears the
    // cloud progress, which would wipe out anything restored earlier.
    prepareLiveInsights(insightsEnabled);
    if (digestedCharCount)
        setDigestedCharCount(*digestedCharCount);
}

void LongSessionInsightsRoad::prepareRollingInsightsForFileImport(
    const AppSettings& settings, const std::optional<LongSessionInsightState>& restoring)
{
    // Cleared even when `restoring` is given; only the reading position is carried over below.
    m_cloudRollingProgress.reset();
    m_insightsState.importRunStarting();
    if (m_insightTask) {
        m_insightTask->cancel();
        m_insightTask.reset();
    }
    m_insightRunID = QUuid::createUuid();
    qint64 digested = 0;
    QString raw;
    if (restoring) {
        raw = m_sessionModel.rawText();
        // Clamps the stored count to between zero and the length of the transcript on screen,
        // measured in graphemes rather than QString units. With 900 graphemes, a stored 1200
        // becomes 900 and a stored -5 becomes 0.
        digested = std::min<qint64>(
            TextMetrics::graphemeCount(raw), std::max<qint64>(restoring->digestedCharCount, 0));
    }
    m_insightDigestedCharCount = int(digested);
    forgetRollingWindows();
    // Without `restoring`, `raw` is still empty here. The live-insights switch comes from the
    // settings passed in, not from m_settings.
    m_insightsState.importRoundsBegun(
        restoring, raw, LongSessionSettings(settings.defaults()).liveInsightsEnabled());
}

// Leaves the reading position and the cloud progress alone; both callers set those themselves.
void LongSessionInsightsRoad::forgetRollingWindows()
{
    m_insightLastWindowStartChar.reset();
    // No attempt yet: the first window may run at once.
    m_insightLastAttemptAt.reset();
    m_insightFailedCount = 0;
    m_insightRejectedWindowEnd.reset();
    m_insightHasUnprocessedWindows = false;
}

void LongSessionInsightsRoad::takeOpenReplacingSession(bool cancelRunningInsights)
{
    if (cancelRunningInsights)
        cancelInsights();
}

void LongSessionInsightsRoad::takeTranscriptEditBegun(const QString& sessionDirectory, bool changed)
{
    // An edit that changed nothing leaves the cloud job, the running round and the run ID as they
    // are, so their results still count.
    if (!changed)
        return;
    (void)m_final->cancelCloudFinalInsightJob(sessionDirectory);
    if (m_insightTask) {
        m_insightTask->cancel();
        m_insightTask.reset();
    }
    // Results computed from the text before the edit now carry an outdated run ID.
    m_insightRunID = QUuid::createUuid();
}

} // namespace velmora

namespace velmora {

// With `stopRunningTask` false, a held task is neither cancelled nor released, yet the run ID it
// started under is no longer current.
QUuid LongSessionInsightsRoad::renewInsightRun(bool stopRunningTask)
{
    if (stopRunningTask && m_insightTask) {
        m_insightTask->cancel();
        m_insightTask.reset();
    }
    m_insightRunID = QUuid::createUuid();
    return m_insightRunID;
}

std::optional<LongSessionInsightsRoad::InsightGenerationContext>
LongSessionInsightsRoad::wholeTranscriptContext(QUuid runID)
{
    // The whole transcript is expressed as a prefix as long as the text is now: at 5000 characters
    // the context covers 0 up to 5000, and text added later lies outside it.
    return makeInsightGenerationContext(runID, rawTextIndex().count());
}

// Replaces both values together, so a state without rolling progress clears the one held here. The
// run ID and the window bookkeeping stay unchanged.
void LongSessionInsightsRoad::adoptFinalInsightState(const LongSessionInsightState& state)
{
    m_insightDigestedCharCount = int(state.digestedCharCount);
    m_cloudRollingProgress = state.rollingProgress;
}

} // namespace velmora
