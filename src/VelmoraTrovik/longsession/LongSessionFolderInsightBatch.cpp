// The folder insight batch: the post-meeting analysis over every past
// record of one record folder (or of all), one record after another. Busy,
// unreadable and unsuitable records are skipped with a note; a recording or
// an import start stops the batch, and so does the user.

#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/longsession/LongSessionFolderInsightBatch.h"

#include "VelmoraTrovik/longsession/LongSessionInsightsHost.h"

#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/concurrency/SpawnTask.h"
#include "VelmoraBase/core/LocalizedLiteral.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/audio/SessionSampleRecorder.h"
#include "VelmoraTrovik/longsession/LongSessionFolderInsightBatchInsights.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryPaging.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/records/folders/LongSessionFolderInsightBatchProgress.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingExtractionProgress.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/values/LongSessionPromptPurpose.h"

#include <QFileInfo>
#include <QPointer>

namespace velmora {

namespace {

QString stoppedByRecordingOrImport(AppLanguage lang)
{
    return localizedLiteral(lang, "录音或导入已开始，批量整理已停止。", "錄音或匯入已開始，批量整理已停止。",
        "Recording or import started; batch organize stopped.");
}

QString stopRequested(AppLanguage lang)
{
    return localizedLiteral(lang, "已请求停止，未完成的文件未计为成功。",
        "已請求停止，未完成的檔案未計為成功。",
        "Stop requested; unfinished records were not counted as succeeded.");
}

QString unreadableRecord(AppLanguage lang)
{
    return localizedLiteral(lang, "记录无法读取", "記錄無法讀取", "Could not read record");
}

} // namespace

// Apart from the folder name, which is moved in, the collaborators are kept as references or a
// pointer and must outlive the batch. The header deletes the overloads that take a temporary store
// environment or insights, which would leave the members dangling.
LongSessionFolderInsightBatch::LongSessionFolderInsightBatch(LongSessionSessionModel& sessionModel,
    LongSessionHistoryPaging& historyPaging, LongSessionInsights& insightsState, AppSettings& settings,
    Clock& clock, const LongSessionStoreEnvironment& storeEnvironment,
    LongSessionHistoryFolderName historyFolderName, LongSessionPostMeetingAnalysis* postMeetingAnalysis,
    LongSessionInsightsHost& host, const Insights& insights)
    : m_sessionModel(sessionModel)
    , m_historyPaging(historyPaging)
    , m_insightsState(insightsState)
    , m_settings(settings)
    , m_clock(clock)
    , m_storeEnvironment(storeEnvironment)
    , m_historyFolderName(std::move(historyFolderName))
    , m_postMeetingAnalysis(postMeetingAnalysis)
    , m_host(host)
    , m_insights(insights)
{
}

LongSessionFolderInsightBatch::~LongSessionFolderInsightBatch() = default;

void LongSessionFolderInsightBatch::start(const std::optional<QString>& folder, bool includeNotes)
{
    // m_task stays set until run() has finished its last record, so a second start during a batch,
    // even one being stopped, returns without a word.
    if (m_task || m_insights.hasCloudFinalInsightJobs() || m_sessionModel.isLiveActive()
        || m_sessionModel.insightGenerationInFlight())
        return;
    const AppLanguage lang = m_settings.appLanguage();
    const QString label = folder ? *folder : localizedLiteral(lang, "全部文件", "全部檔案", "All records");
    m_insightsState.folderBatchStarted(label, m_clock.wallNow(), lang);
    // The language is fixed here for the whole run, so its notes do not switch when the setting
    // changes midway. stop() reads the setting afresh.
    m_task = spawnTask([self = QPointer(this), folder, includeNotes, lang](CancellationToken cancel) {
        return run(self, folder, includeNotes, lang, cancel);
    });
}

// Cancelling only asks: m_task is left in place and isRunning() stays true until run() reaches its
// end. The note is written even when no task is running.
void LongSessionFolderInsightBatch::stop()
{
    if (m_task)
        m_task->cancel();
    m_insightsState.folderBatchStopAsked(stopRequested(m_settings.appLanguage()));
}

QCoro::Task<> LongSessionFolderInsightBatch::run(QPointer<LongSessionFolderInsightBatch> self,
    std::optional<QString> folder, bool includeNotes, AppLanguage lang, CancellationToken cancel)
{
    if (!self)
        co_return;
    // The batch lives as long as its coordinator, which lives as long as the
    // process; the run is its task.
    LongSessionFolderInsightBatch& c = *self;
    LongSessionSessionModel& screen = c.m_sessionModel;
    LongSessionInsights& batch = c.m_insightsState;
    const auto reloadHistory = [&] { (void)c.m_historyPaging.reloadAsked(); };

    // The worker gets a pointer to the environment, which outlives the batch, and copies of the
    // rest, so it reads no members of the batch from another thread.
    const LongSessionStoreEnvironment* environment = &c.m_storeEnvironment;
    const QString base = c.m_sessionModel.historyBaseDirectory();
    const LongSessionHistoryFolderName folderName = c.m_historyFolderName;
    auto list = [environment, base, folderName, folder, includeNotes] {
        return recordDirectories(base, *environment, folderName, folder, includeNotes);
    };
    const QStringList directories = co_await runBlocking(std::move(list));
    if (!self)
        co_return;
    // The index i in every later report is a position in this list, so the list must be handed
    // over before the first record starts and must not change afterwards.
    batch.folderBatchListed(directories, SessionSampleRecorder::buildIdentity());

    for (qsizetype i = 0; i < directories.size(); ++i) {
        if (cancel.isCancelled())
            break;
        // Checked once per record, before its work begins, so this test does not cut short an
        // analysis already under way. The break still leads to the closing steps below.
        if (screen.isLiveActive()) {
            batch.folderBatchInterrupted(stoppedByRecordingOrImport(lang));
            break;
        }
        const QString directory = directories[i];
        batch.folderRecordStarted(i, QFileInfo(directory).fileName());
        auto read = [directory, environment] { return readRecord(directory, *environment); };
        const std::shared_ptr<const LongSessionHistoryItem> item = co_await runBlocking(std::move(read));
        if (!self)
            co_return;
        // Going on to the next round is enough: the check at the top of the loop breaks, or the
        // list is at its end. The record gets no skip note.
        if (cancel.isCancelled())
            continue;

        if (!item) {
            batch.folderRecordSkipped(i, QStringLiteral("unreadable-record"), unreadableRecord(lang));
            continue;
        }
        const Record record = describeRecord(*item, lang, c.m_clock);
        const QString& title = record.title;
        const std::optional<LongSessionPromptPurpose>& purpose = record.purpose;
        // Reported before the skip checks, so that a skipped record already shows its title and
        // purpose.
        batch.folderRecordDescribed(i, title, purpose);
        const auto skip
            = [&](const QString& reason, const QString& note) { batch.folderRecordSkipped(i, reason, note); };
        // Asked after the read, as background work may have begun on the record while the
        // coroutine was suspended.
        if (c.m_host.isBackgroundWorkActive(directory)) {
            skip(QStringLiteral("background-work-active"),
                LongSessionL10n::batchOrganizeSkippedBusy(lang, title));
            continue;
        }
        // This check must come before the analysis, which dereferences purpose. A transcript of
        // blanks only counts as no source.
        if (!purpose || TextTrimming::isBlank(record.rawText)) {
            skip(QStringLiteral("missing-source-or-purpose"),
                LongSessionL10n::batchOrganizeSkippedMissingSourceOrPurpose(lang, title));
            continue;
        }
        const auto markFailure = [&](const Error& error) {
            batch.folderRecordFailed(i, title, c.m_insights.analysisFailureText(error).text(lang));
        };

        // The index is copied, so a report stays tied to its own record whatever the loop has
        // moved on to.
        auto onProgress = [self, i](const LongSessionPostMeetingExtractionProgress& progress) {
            if (!self)
                return;
            self->m_insightsState.folderRecordAnalysisProgressed(
                i, progress.runID, progress.completedWindowCount, progress.totalWindowCount);
        };
        // Awaited in place, so the next record does not start until this one has ended.
        const Result<RecordAnalysis> outcome = co_await analyseRecord(c.m_postMeetingAnalysis, c.m_insights,
            c.m_settings, directory, record.rawText, *purpose, onProgress, cancel);
        if (!self)
            co_return;
        if (!outcome) {
            // An analysis that ends in an error after a stop is not marked as failed; the stop
            // ends the loop instead.
            if (cancel.isCancelled())
                break;
            markFailure(outcome.error());
            reloadHistory();
            continue;
        }
        // Stopped meanwhile: the result is not counted.
        if (cancel.isCancelled())
            break;
        // A partial run keeps its ID in the progress but is neither activated nor counted as
        // completed, so the loop goes on before activateRun.
        if (outcome->partial) {
            batch.folderRecordPartial(
                i, outcome->runID, LongSessionL10n::batchOrganizePartialPreserved(lang, title));
            reloadHistory();
            continue;
        }
        // Analysed is not yet completed: the record is reported as completed only once its run has
        // been activated, and a failed activation turns it into a failure.
        batch.folderRecordAnalysed(i, outcome->runID, outcome->overviewStatus);
        const Result<void> activation = activateRun(c.m_postMeetingAnalysis, directory, outcome->runID);
        if (!activation) {
            if (cancel.isCancelled())
                break;
            markFailure(activation.error());
        } else {
            // The archive is published only after activation succeeded. The evidence reason is
            // then just a note on a completed record; with nothing to note it is empty and the
            // record is completed all the same.
            c.m_host.publishDerivedArchiveIfNeeded(directory);
            const std::optional<QString> reason = evidenceReason(c.m_insights, directory, outcome->runID);
            batch.folderRecordCompleted(i, reason);
        }
        reloadHistory();
    }

    // Reached from every break as well as from the end of the list, and at once for an empty list.
    // Only the returns for a destroyed batch bypass it.
    batch.folderBatchFinished(cancel.isCancelled(), c.m_clock.wallNow());
    // Clearing the handle makes isRunning() false and lets start() accept a new batch, so it comes
    // after the finish has been reported.
    c.m_task.reset();
    reloadHistory();
}

} // namespace velmora
