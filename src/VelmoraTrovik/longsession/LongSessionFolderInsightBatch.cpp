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
#include "VelmoraTrovik/longsession/LongSessionInsightScreen.h"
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

using Progress = LongSessionFolderInsightBatchProgress;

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
    if (m_task || m_insights.hasCloudFinalInsightJobs() || m_sessionModel.isLiveActive()
        || m_sessionModel.insightGenerationInFlight())
        return;
    const AppLanguage lang = m_settings.appLanguage();
    const QString label = folder ? *folder : localizedLiteral(lang, "全部文件", "全部檔案", "All records");
    m_insightsState.setFolderInsightBatch(Progress::started(label, m_clock.wallNow(), lang));
    m_task = spawnTask([self = QPointer(this), folder, includeNotes, lang](CancellationToken cancel) {
        return run(self, folder, includeNotes, lang, cancel);
    });
}

void LongSessionFolderInsightBatch::stop()
{
    if (m_task)
        m_task->cancel();
    // Before the first batch there is nothing to note the stop on.
    Progress progress = m_sessionModel.insights().folderInsightBatch();
    if (progress.outcome != u"notStarted") {
        progress.notes.push_back(stopRequested(m_settings.appLanguage()));
        m_insightsState.setFolderInsightBatch(std::move(progress));
    }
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
    const auto edit = [&](const auto& change) {
        Progress progress = screen.insights().folderInsightBatch();
        change(progress);
        c.m_insightsState.setFolderInsightBatch(std::move(progress));
    };
    const auto reloadHistory = [&] { (void)c.m_historyPaging.reloadAsked(); };

    const LongSessionStoreEnvironment* environment = &c.m_storeEnvironment;
    const QString base = c.m_sessionModel.historyBaseDirectory();
    const LongSessionHistoryFolderName folderName = c.m_historyFolderName;
    auto list = [environment, base, folderName, folder, includeNotes] {
        return recordDirectories(base, *environment, folderName, folder, includeNotes);
    };
    const QStringList directories = co_await runBlocking(std::move(list));
    if (!self)
        co_return;
    edit([&](Progress& p) { p.freezeEntries(directories, SessionSampleRecorder::buildIdentity()); });

    for (qsizetype i = 0; i < directories.size(); ++i) {
        if (cancel.isCancelled())
            break;
        if (screen.isLiveActive()) {
            edit([&](Progress& p) {
                p.notes.push_back(stoppedByRecordingOrImport(lang));
                p.outcome = QStringLiteral("interrupted");
            });
            break;
        }
        const QString directory = directories[i];
        edit([&](Progress& p) {
            p.entries[i].status = QStringLiteral("running");
            p.current = QFileInfo(directory).fileName();
            p.segmentDone = 0;
            p.segmentTotal = 0;
        });
        auto read = [directory, environment] { return readRecord(directory, *environment); };
        const std::shared_ptr<const LongSessionHistoryItem> item = co_await runBlocking(std::move(read));
        if (!self)
            co_return;
        if (cancel.isCancelled())
            continue;

        if (!item) {
            edit([&](Progress& p) {
                ++p.skipped;
                p.notes.push_back(unreadableRecord(lang));
                p.entries[i].status = QStringLiteral("skipped");
                p.entries[i].reason = QStringLiteral("unreadable-record");
            });
            continue;
        }
        const Record record = describeRecord(*item, lang, c.m_clock);
        const QString& title = record.title;
        const std::optional<LongSessionPromptPurpose>& purpose = record.purpose;
        edit([&](Progress& p) {
            p.entries[i].title = title;
            p.entries[i].purpose = purpose ? std::optional<QString>(toString(*purpose)) : std::nullopt;
            p.current = title;
        });
        const auto skip = [&](const QString& reason, const QString& note) {
            edit([&](Progress& p) {
                ++p.skipped;
                p.notes.push_back(note);
                p.entries[i].status = QStringLiteral("skipped");
                p.entries[i].reason = reason;
            });
        };
        if (c.m_host.isBackgroundWorkActive(directory)) {
            skip(QStringLiteral("background-work-active"),
                LongSessionL10n::batchOrganizeSkippedBusy(lang, title));
            continue;
        }
        if (!purpose || TextTrimming::isBlank(record.rawText)) {
            skip(QStringLiteral("missing-source-or-purpose"),
                LongSessionL10n::batchOrganizeSkippedMissingSourceOrPurpose(lang, title));
            continue;
        }
        const auto markFailure = [&](const Error& error) {
            const QString text = c.m_insights.analysisFailureText(error).text(lang);
            edit([&](Progress& p) {
                p.entries[i].status = QStringLiteral("failed");
                p.entries[i].reason = text;
                ++p.failed;
                p.notes.push_back(title + QStringLiteral("：") + text);
            });
        };

        auto onProgress = [self, i](const LongSessionPostMeetingExtractionProgress& progress) {
            if (!self)
                return;
            Progress batch = self->m_sessionModel.insights().folderInsightBatch();
            if (i >= batch.entries.size())
                return;
            if (batch.entries[i].runID != progress.runID)
                batch.entries[i].runID = progress.runID;
            batch.segmentDone = progress.completedWindowCount;
            batch.segmentTotal = progress.totalWindowCount;
            self->m_insightsState.setFolderInsightBatch(std::move(batch));
        };
        const Result<RecordAnalysis> outcome = co_await analyseRecord(c.m_postMeetingAnalysis, c.m_insights,
            c.m_settings, directory, record.rawText, *purpose, onProgress, cancel);
        if (!self)
            co_return;
        if (!outcome) {
            if (cancel.isCancelled())
                break;
            markFailure(outcome.error());
            reloadHistory();
            continue;
        }
        // Stopped meanwhile: the result is not counted.
        if (cancel.isCancelled())
            break;
        if (outcome->partial) {
            edit([&](Progress& p) {
                p.entries[i].runID = outcome->runID;
                p.entries[i].status = QStringLiteral("partial");
                ++p.failed;
                p.notes.push_back(LongSessionL10n::batchOrganizePartialPreserved(lang, title));
            });
            reloadHistory();
            continue;
        }
        edit([&](Progress& p) {
            p.entries[i].runID = outcome->runID;
            p.entries[i].overviewStatus = outcome->overviewStatus;
        });
        const Result<void> activation = activateRun(c.m_postMeetingAnalysis, directory, outcome->runID);
        if (!activation) {
            if (cancel.isCancelled())
                break;
            markFailure(activation.error());
        } else {
            c.m_host.publishDerivedArchiveIfNeeded(directory);
            const std::optional<QString> reason = evidenceReason(c.m_insights, directory, outcome->runID);
            edit([&](Progress& p) {
                ++p.succeeded;
                p.entries[i].status = QStringLiteral("completed");
                if (reason)
                    p.entries[i].reason = reason;
            });
        }
        reloadHistory();
    }

    edit([&](Progress& p) { p.finish(cancel.isCancelled(), c.m_clock.wallNow()); });
    c.m_task.reset();
    reloadHistory();
}

} // namespace velmora
