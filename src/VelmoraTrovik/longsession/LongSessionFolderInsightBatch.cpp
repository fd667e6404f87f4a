// The folder insight batch: the post-meeting analysis over every past
// record of one record folder (or of all), one record after another. Busy,
// unreadable and unsuitable records are skipped with a note; a recording or
// an import start stops the batch, and so does the user.

#include "VelmoraTrovik/longsession/LongSessionFolderInsightBatch.h"

#include "VelmoraTrovik/longsession/LongSessionInsightsHost.h"

#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/concurrency/SpawnTask.h"
#include "VelmoraBase/core/LocalizedLiteral.h"
#include "VelmoraBase/dates/Calendar.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/audio/SessionSampleRecorder.h"
#include "VelmoraTrovik/longsession/LongSessionFolderInsightBatchInsights.h"
#include "VelmoraTrovik/longsession/LongSessionFolderInsightBatchScope.h"
#include "VelmoraTrovik/longsession/LongSessionInsightScreen.h"
#include "VelmoraTrovik/longsession/LongSessionScreenWriter.h"
#include "VelmoraTrovik/records/folders/LongSessionFolderInsightBatchProgress.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingAnalysis.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRun.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/values/LongSessionLanguage.h"
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingExtractionProgress.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

namespace velmora {

namespace {

using Analysis = LongSessionPostMeetingAnalysis;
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

// One record a batch over a folder would take.
struct BatchCandidate {
    QString directory;
    bool isNote = false;
};

// The records of `folder` (none: of every folder) in the order the batch
// takes them; sessions without a record are never part of a batch. Only
// reads: the manifests as they are on disk.
QList<BatchCandidate> batchCandidates(const QString& base,
    const LongSessionTranscriptStore::Environment& environment,
    const LongSessionHistoryFolderName& folderName, const std::optional<QString>& folder)
{
    QList<BatchCandidate> kept;
    if (!folderName)
        return kept;
    for (const QString& directory :
        LongSessionTranscriptStore::historySessionDirectories(base, environment)) {
        const QString name = folderName(directory);
        if (name == LongSessionRecordArchive::untrackedFolderMarker())
            continue;
        if (folder && name != *folder)
            continue;
        bool note = false;
        QFile file(QDir(directory).filePath(LongSessionTranscriptStore::manifestFileName()));
        if (file.open(QIODevice::ReadOnly)) {
            if (const auto manifest = LongSessionTranscriptStore::Manifest::decode(file.readAll()))
                note = manifest->isManualNote.value_or(false);
        }
        kept.push_back({ directory, note });
    }
    return kept;
}

} // namespace

LongSessionFolderInsightBatch::LongSessionFolderInsightBatch(LongSessionScreenWriter& viewModel,
    AppSettings& settings, Clock& clock, const LongSessionTranscriptStore::Environment& storeEnvironment,
    LongSessionHistoryFolderName historyFolderName, LongSessionPostMeetingAnalysis* postMeetingAnalysis,
    LongSessionInsightsHost& host, const Insights& insights)
    : m_viewModel(viewModel)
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

LongSessionFolderInsightBatch::FolderInsightBatchScope LongSessionFolderInsightBatch::scope(
    const std::optional<QString>& folder) const
{
    FolderInsightBatchScope scope;
    for (const BatchCandidate& candidate : batchCandidates(
             m_viewModel.historyBaseDirectory(), m_storeEnvironment, m_historyFolderName, folder)) {
        ++scope.records;
        if (candidate.isNote)
            ++scope.notes;
    }
    return scope;
}

void LongSessionFolderInsightBatch::start(const std::optional<QString>& folder, bool includeNotes)
{
    if (m_task || m_insights.hasCloudFinalInsightJobs() || m_viewModel.isLiveActive()
        || m_viewModel.insightGenerationInFlight())
        return;
    const AppLanguage lang = m_settings.appLanguage();
    const QString label = folder ? *folder : localizedLiteral(lang, "全部文件", "全部檔案", "All records");
    m_viewModel.setFolderInsightBatch(Progress::started(label, m_clock.wallNow(), lang));
    m_task = spawnTask([self = QPointer(this), folder, includeNotes, lang](CancellationToken cancel) {
        return run(self, folder, includeNotes, lang, cancel);
    });
}

void LongSessionFolderInsightBatch::stop()
{
    if (m_task)
        m_task->cancel();
    // Before the first batch there is nothing to note the stop on.
    Progress progress = m_viewModel.insights().folderInsightBatch();
    if (progress.outcome != u"notStarted") {
        progress.notes.push_back(stopRequested(m_settings.appLanguage()));
        m_viewModel.setFolderInsightBatch(std::move(progress));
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
    LongSessionScreenWriter& screen = c.m_viewModel;
    const auto edit = [&](const auto& change) {
        Progress progress = screen.insights().folderInsightBatch();
        change(progress);
        screen.setFolderInsightBatch(std::move(progress));
    };
    const auto reloadHistory = [&] { (void)screen.requestHistoryCatalogLoad(screen.historyBaseDirectory()); };

    const LongSessionTranscriptStore::Environment* environment = &c.m_storeEnvironment;
    const QString base = c.m_viewModel.historyBaseDirectory();
    const LongSessionHistoryFolderName folderName = c.m_historyFolderName;
    auto list = [environment, base, folderName, folder, includeNotes] {
        QStringList kept;
        // A note a person wrote is theirs: it is taken only when they chose so.
        for (const BatchCandidate& candidate : batchCandidates(base, *environment, folderName, folder)) {
            if (!candidate.isNote || includeNotes)
                kept.push_back(candidate.directory);
        }
        return kept;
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
        auto read = [directory, environment] {
            return LongSessionTranscriptStore::historyItem(directory, true, true, *environment);
        };
        const std::optional<LongSessionTranscriptStore::HistoryItem> item
            = co_await runBlocking(std::move(read));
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
        const LongSessionTranscriptStore::Manifest& manifest = item->manifest;
        const QString title = LongSessionTranscriptStore::resolvedHistoryDisplayTitle(
            manifest, lang, std::nullopt, Calendar::current(c.m_clock));
        std::optional<LongSessionPromptPurpose> purpose;
        if (manifest.isManualNote == true)
            purpose = LongSessionPromptPurpose::personal;
        else if (manifest.insights && manifest.insights->promptPurposeSelectedByUser == true)
            purpose = manifest.insights->promptPurpose;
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
        if (!purpose || TextTrimming::isBlank(item->rawText)) {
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

        Analysis::RunRequest request;
        request.sessionDirectory = directory;
        request.rawText = item->rawText;
        if (const std::optional<LongSessionLanguage> detected = detectLongSessionLanguage(item->rawText))
            request.transcriptLanguageHint = toString(*detected);
        request.purpose = *purpose;
        request.pipeline = c.m_insights.makeInsightPipeline();
        auto onProgress = [self, i](const Analysis::ExtractionProgress& progress) {
            if (!self)
                return;
            Progress batch = self->m_viewModel.insights().folderInsightBatch();
            if (i >= batch.entries.size())
                return;
            if (batch.entries[i].runID != progress.runID)
                batch.entries[i].runID = progress.runID;
            batch.segmentDone = progress.completedWindowCount;
            batch.segmentTotal = progress.totalWindowCount;
            self->m_viewModel.setFolderInsightBatch(std::move(batch));
        };
        Result<Analysis::Outcome> outcome = std::unexpected(Analysis::unavailableError());
        if (c.m_postMeetingAnalysis)
            outcome
                = co_await c.m_postMeetingAnalysis->run(std::move(request), c.m_settings, onProgress, cancel);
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
        if (outcome->kind == Analysis::Outcome::Kind::partial) {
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
            p.entries[i].overviewStatus = outcome->artifact.overview
                ? std::optional<QString>(
                    LongSessionOverviewState::toString(outcome->artifact.overview->status))
                : std::nullopt;
        });
        Result<Analysis::Activation> activation = std::unexpected(Analysis::unavailableError());
        if (c.m_postMeetingAnalysis)
            activation = c.m_postMeetingAnalysis->activateCompletedRun(directory, outcome->runID);
        if (!activation) {
            if (cancel.isCancelled())
                break;
            markFailure(activation.error());
        } else {
            c.m_host.publishDerivedArchiveIfNeeded(directory);
            std::optional<QString> reason;
            if (const std::optional<LongSessionAnalysisRun> run
                = c.m_insights.loadAnalysisRun(directory, outcome->runID)) {
                const qint64 dropped = run->droppedCandidateTotal();
                const qint64 uncovered = run->status == LongSessionAnalysisRunStatus::completed
                    ? run->failedWindowIDs.size()
                    : 0;
                if (dropped > 0 || uncovered > 0)
                    reason = QStringLiteral("evidence-gate-dropped:") + QString::number(dropped)
                        + QStringLiteral(";uncovered-windows:") + QString::number(uncovered);
            }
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
