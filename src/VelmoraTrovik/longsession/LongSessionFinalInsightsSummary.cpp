// The final insights of a session: the post-meeting analysis run for the
// session's purpose, its progress and outcome landed in the manifest and,
// while the run may still change the screen, on the insight panel; the
// user's request for final insights and its local task.

#include "VelmoraTrovik/longsession/LongSessionFinalInsights.h"

#include "VelmoraTrovik/longsession/LongSessionInsightsHost.h"
#include "VelmoraTrovik/sessions/insights/LongSessionInsightPhase.h"

#include "VelmoraBase/concurrency/SpawnTask.h"
#include "VelmoraBase/core/LocalizedLiteral.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/llm/StructureRuntimeSettings.h"
#include "VelmoraTrovik/longsession/LongSessionInsightScreen.h"
#include "VelmoraTrovik/longsession/LongSessionScreenWriter.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingAnalysis.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRepository.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/values/LongSessionLanguage.h"

#include <QDir>
#include <QPointer>

#include <cmath>

namespace velmora {

namespace {

using Analysis = LongSessionPostMeetingAnalysis;

QString restoredPreviousResultText(AppLanguage lang)
{
    return LongSessionL10n::insightRestoredPreviousResult(lang);
}

QString incompleteInsightsText(AppLanguage lang)
{
    return localizedLiteral(lang, "观点整理未完成，原文和已有内容已保留。可稍后重新整理。",
        "觀點整理未完成，原文和已有內容已保留。可稍後重新整理。",
        "Insights are incomplete. The transcript and existing content are preserved. You can try organizing "
        "them again later.");
}

QString generationFailedText(AppLanguage lang)
{
    return localizedLiteral(lang, "生成失败", "產生失敗", "Generation failed");
}

// The same words in every interface language.
const QString kKeptOnPageSuffix = QStringLiteral("已生成的内容保留在页面，可重试补齐。");
const QString kNothingCompletedNotice = QStringLiteral("本次整理未完成，原文和已有内容已保留，可稍后重试。");

} // namespace

LongSessionFinalInsights::LongSessionFinalInsights(LongSessionScreenWriter& viewModel, AppSettings& settings,
    const LongSessionTranscriptStore::Environment& storeEnvironment,
    LongSessionPostMeetingAnalysis* postMeetingAnalysis, LongSessionAnalysisRunTable* analysisRuns,
    LongSessionInsightsHost& host, LongSessionInsightRun& run)
    : m_viewModel(viewModel)
    , m_settings(settings)
    , m_storeEnvironment(storeEnvironment)
    , m_postMeetingAnalysis(postMeetingAnalysis)
    , m_analysisRuns(analysisRuns)
    , m_host(host)
    , m_run(run)
{
}

LongSessionFinalInsights::~LongSessionFinalInsights() = default;

AppLanguage LongSessionFinalInsights::appLanguage() const
{
    return m_settings.appLanguage();
}

bool LongSessionFinalInsights::isVisibleFinalInsightContext(const InsightGenerationContext& context) const
{
    const auto job = m_cloudFinalInsightJobs.find(QDir::cleanPath(context.storeDirectory));
    if (job != m_cloudFinalInsightJobs.end() && job->second.context.runID == context.runID) {
        if (job->second.task && job->second.task->isCancelled())
            return false;
        if (!m_viewModel.isActiveSessionDirectory(context.storeDirectory))
            return false;
        if (m_viewModel.insightPromptPurpose() != context.purpose)
            return false;
        return m_viewModel.rawText() == job->second.rawText;
    }
    return m_run.isCurrentInsightGenerationContext(context);
}

std::optional<LongSessionAnalysisRun> LongSessionFinalInsights::loadAnalysisRun(
    const QString& directory, const QUuid& runID) const
{
    if (!m_analysisRuns)
        return std::nullopt;
    auto run = LongSessionAnalysisRepository(*m_analysisRuns, directory).loadRun(runID);
    if (!run)
        return std::nullopt;
    return std::move(*run);
}

LongSessionMessage LongSessionFinalInsights::analysisFailureText(const Error& error) const
{
    const StructureError* structure = error.as<StructureError>();
    return LongSessionInsightRun::insightFailureMessage(
        structure ? std::optional<StructureError>(*structure) : std::nullopt,
        longSessionStructureRuntimeConfig(m_settings).cloudAPIKey);
}

QCoro::Task<> LongSessionFinalInsights::runInsightSummaryMerge(const AppSettings& settings,
    InsightGenerationContext context, LongSessionPromptPurpose purpose, bool userInitiated,
    bool userInitiatedContinuation, std::optional<QString> frozenRawText, CancellationToken cancel)
{
    const QString directory = QDir::cleanPath(context.storeDirectory);
    {
        const auto job = m_cloudFinalInsightJobs.find(directory);
        const bool ownJob
            = job != m_cloudFinalInsightJobs.end() && job->second.context.runID == context.runID;
        if (!ownJob && !m_run.isCurrentInsightGenerationContext(context))
            co_return;
    }
    const QString text = frozenRawText ? *frozenRawText : m_viewModel.rawText();

    bool keepRollingPreview = false;
    if (!userInitiated) {
        if (m_run.insightTranscriptIsIncomplete()) {
            m_run.finishInsightsForIncompleteTranscription();
            co_return;
        }
        if (purpose == LongSessionPromptPurpose::meeting)
            keepRollingPreview = !m_viewModel.insights().insightFinalNotesGenerated()
                && !m_viewModel.insightItems().isEmpty();
    }
    if (isVisibleFinalInsightContext(context))
        m_viewModel.beginFinalInsightPresentation(keepRollingPreview);

    const LongSessionTranscriptStore store(context.storeDirectory, m_storeEnvironment);
    const Result<LongSessionTranscriptStore::Manifest> manifest = store.load();
    if (!manifest) {
        applyFinalInsightFailure(context, manifest.error());
        co_return;
    }

    Analysis::RunRequest request;
    request.sessionDirectory = context.storeDirectory;
    request.rawText = text;
    if (!userInitiated || userInitiatedContinuation)
        request.preferredResumeRunID = manifest->pendingAnalysisRunID;
    if (const std::optional<LongSessionLanguage> detected = detectLongSessionLanguage(text)) {
        request.transcriptLanguageHint = toString(*detected);
    } else if (!frozenRawText) {
        const QString& chosen = m_viewModel.recognitionLanguageRaw();
        request.transcriptLanguageHint = chosen == QLatin1String("zh") || chosen == QLatin1String("en")
            ? chosen
            : QStringLiteral("mixed");
    }
    request.purpose = purpose;
    request.userInitiatedContinuation = userInitiatedContinuation;
    request.pipeline = m_run.makeInsightPipeline();

    QPointer<LongSessionFinalInsights> self(this);
    auto onProgress = [self, context, purpose](const Analysis::ExtractionProgress& progress) {
        if (self)
            self->applyFinalInsightProgress(context, purpose, progress);
    };
    Result<Analysis::Outcome> outcome = std::unexpected(Analysis::unavailableError());
    if (m_postMeetingAnalysis)
        outcome = co_await m_postMeetingAnalysis->run(
            std::move(request), settings, std::move(onProgress), cancel);
    if (!self)
        co_return;
    if (!outcome) {
        applyFinalInsightFailure(context, outcome.error());
        co_return;
    }
    if (cancel.isCancelled()) {
        applyFinalInsightFailure(context, Error::cancelled());
        co_return;
    }
    if (outcome->kind == Analysis::Outcome::Kind::completed)
        applyCompletedFinalInsightOutcome(context, *outcome);
    else
        applyPartialFinalInsightOutcome(context, *outcome);
}

void LongSessionFinalInsights::applyFinalInsightProgress(const InsightGenerationContext& context,
    LongSessionPromptPurpose purpose, const Analysis::ExtractionProgress& progress)
{
    const auto job = m_cloudFinalInsightJobs.find(QDir::cleanPath(context.storeDirectory));
    if (job != m_cloudFinalInsightJobs.end() && job->second.context.runID == context.runID)
        job->second.progress = progress;
    if (!isVisibleFinalInsightContext(context))
        return;
    m_viewModel.setInsightProgressCurrent(int(progress.completedWindowCount));
    m_viewModel.setInsightProgressTotal(int(progress.totalWindowCount));
    if (purpose == LongSessionPromptPurpose::meeting) {
        std::optional<QString> stage;
        if (progress.meetingStage)
            stage = LongSessionL10n::meetingStageProgressLabel(
                appLanguage(), *progress.meetingStage);
        m_viewModel.updateProgressiveMeetingPresentation(progress.items, stage);
    } else {
        // Personal runs stream nothing.
        m_viewModel.clearStreamingPreview();
        m_viewModel.setInsightStageStatusText(std::nullopt);
    }
}

void LongSessionFinalInsights::applyCompletedFinalInsightOutcome(
    const InsightGenerationContext& context, const Analysis::Outcome& outcome)
{
    Result<Analysis::Activation> activation = m_postMeetingAnalysis
        ? m_postMeetingAnalysis->activateCompletedRun(context.storeDirectory, outcome.runID)
        : Result<Analysis::Activation>(std::unexpected(Analysis::unavailableError()));
    if (!activation) {
        applyFinalInsightFailure(context, activation.error());
        return;
    }
    m_host.publishDerivedArchiveIfNeeded(context.storeDirectory);

    const AppLanguage lang = appLanguage();
    std::optional<QString> notice;
    if (const std::optional<LongSessionAnalysisRun> run
        = loadAnalysisRun(context.storeDirectory, outcome.runID)) {
        if (run->providerErrorMessage) {
            notice = run->providerErrorMessage;
        } else {
            const QStringList failed = run->status == LongSessionAnalysisRunStatus::completed
                ? run->failedWindowIDs
                : QStringList();
            const qint64 dropped = run->droppedCandidateTotal();
            if (dropped > 0 || !failed.isEmpty()) {
                const QSet<QString> failedSet(failed.begin(), failed.end());
                const qint64 percent = qint64(std::round(run->uncoveredCharacterFraction(failedSet) * 100.0));
                notice = LongSessionL10n::insightSomeCandidatesSkipped(lang, dropped, failed.size(), percent);
            }
        }
    }
    if (!isVisibleFinalInsightContext(context))
        return;
    m_viewModel.restoreInsightsFailClosed(activation->state, m_viewModel.rawText(), false);
    m_viewModel.setInsightFallbackNotice(notice);
    m_viewModel.setInsightPhase(LongSessionInsightPhase::completed);
    m_viewModel.setInsightError(std::nullopt);
    m_viewModel.clearStreamingPreview();
    m_viewModel.setInsightStageStatusText(std::nullopt);
    m_viewModel.setInsightProgressCurrent(0);
    m_viewModel.setInsightProgressTotal(0);
    m_run.adoptFinalInsightState(activation->state);
    if (activation->displayTitle && !activation->displayTitle->isEmpty())
        m_viewModel.setSessionTitle(*activation->displayTitle);
}

void LongSessionFinalInsights::applyPartialFinalInsightOutcome(
    const InsightGenerationContext& context, const Analysis::Outcome& outcome)
{
    if (!isVisibleFinalInsightContext(context))
        return;
    const AppLanguage lang = appLanguage();
    m_viewModel.setInsightStageStatusText(std::nullopt);
    m_viewModel.dropStreamingPlaceholders();

    const std::optional<LongSessionAnalysisRun> run = loadAnalysisRun(context.storeDirectory, outcome.runID);
    const qint64 completed = run ? run->completedWindowIDs.size() : 0;
    const QString runError
        = run && run->error ? TextTrimming::trimmedWhitespacesAndNewlines(*run->error) : QString();
    if (const auto manifest = LongSessionTranscriptStore(context.storeDirectory, m_storeEnvironment).load();
        manifest && manifest->displayTitle)
        m_viewModel.setSessionTitle(*manifest->displayTitle);

    const bool restored = m_viewModel.restorePreviousInsightPresentationAfterFailure();
    const QString suffix = restored ? restoredPreviousResultText(lang) : kKeptOnPageSuffix;
    QString notice;
    if (!outcome.failedWindowIDs.isEmpty() && completed > 0)
        notice = QStringLiteral("本次完成 ") + QString::number(completed) + QStringLiteral(" 段，还有 ")
            + QString::number(outcome.failedWindowIDs.size()) + QStringLiteral(" 段未完成，") + suffix;
    else if (!outcome.failedWindowIDs.isEmpty())
        notice = restored ? suffix : kNothingCompletedNotice;
    else
        notice = restored ? suffix : incompleteInsightsText(lang);
    if (!runError.isEmpty())
        TROVLOG_ERROR(Trovlog::general, "LongSessionInsight: final incomplete: %s", runError);
    m_viewModel.setInsightFallbackNotice(notice);
    m_viewModel.setInsightError(run && run->providerErrorMessage
            ? LongSessionMessage(*run->providerErrorMessage)
            : LongSessionMessage::of<&generationFailedText>());
    m_viewModel.setInsightPhase(LongSessionInsightPhase::failed);
}

void LongSessionFinalInsights::applyFinalInsightFailure(
    const InsightGenerationContext& context, const Error& error)
{
    if (!isVisibleFinalInsightContext(context))
        return;
    const AppLanguage lang = appLanguage();
    m_viewModel.setInsightStageStatusText(std::nullopt);
    m_viewModel.dropStreamingPlaceholders();
    m_viewModel.setInsightPhase(LongSessionInsightPhase::failed);
    m_viewModel.setInsightError(analysisFailureText(error));
    TROVLOG_ERROR(Trovlog::general, "LongSessionInsight: final failed: %s", error.message(lang));
    m_viewModel.setInsightFallbackNotice(m_viewModel.restorePreviousInsightPresentationAfterFailure()
            ? LongSessionMessage::of<&restoredPreviousResultText>()
            : LongSessionMessage::of<&incompleteInsightsText>());
}

void LongSessionFinalInsights::runFinalInsightSummary(
    const AppSettings& settings, bool force, bool continuingPending)
{
    const LongSessionViewModel::ChangeBatch screenChange(m_viewModel);
    std::optional<LongSessionPromptPurpose> purpose = m_run.effectiveInsightPromptPurpose();
    if (m_viewModel.isDeletingSession() || m_run.isFolderInsightBatchRunning()
        || !m_viewModel.insights().canRunFinalInsights() || !purpose)
        return;
    if (m_viewModel.isManualNote()) {
        m_viewModel.setInsightPromptPurpose(LongSessionPromptPurpose::personal);
        m_viewModel.setInsightPromptPurposeSelectedByUser(true);
        purpose = LongSessionPromptPurpose::personal;
    }
    if (const std::optional<QString>& directory = m_viewModel.activeSessionDirectory()) {
        const auto job = m_cloudFinalInsightJobs.find(QDir::cleanPath(*directory));
        if (job != m_cloudFinalInsightJobs.end() && (!job->second.task || !job->second.task->isCancelled()))
            return;
    }
    if (!force && m_viewModel.insights().insightFinalNotesGenerated())
        return;

    const QUuid runID = m_run.renewInsightRun(true);
    m_viewModel.beginFinalInsightPresentation(false);
    m_viewModel.setInsightPhase(LongSessionInsightPhase::running);
    m_viewModel.setInsightError(std::nullopt);
    m_viewModel.setInsightFallbackNotice(std::nullopt);
    m_viewModel.setInsightGenerationInFlight(true);
    m_viewModel.bumpInsightDisplayVersion();

    const std::optional<InsightGenerationContext> context = m_run.wholeTranscriptContext(runID);
    if (!context) {
        m_viewModel.setInsightPhase(LongSessionInsightPhase::failed);
        m_viewModel.setInsightError(LongSessionL10n::insightStoreBindingMissing());
        m_viewModel.setInsightGenerationInFlight(false);
        m_viewModel.bumpInsightDisplayVersion();
        if (m_viewModel.restorePreviousInsightPresentationAfterFailure())
            m_viewModel.setInsightFallbackNotice(LongSessionMessage::of<&restoredPreviousResultText>());
        return;
    }
    if (settings.effectiveLongSessionStructureProvider() == StructureProviderKind::cloud) {
        startCloudFinalInsightJob(*context, settings, *purpose,
            *purpose == LongSessionPromptPurpose::personal && continuingPending);
        return;
    }
    const LongSessionPromptPurpose chosen = *purpose;
    m_run.adoptInsightTask(
        spawnTask([self = QPointer(this), &settings, runID, chosen](CancellationToken cancel) {
            return runLocalFinalInsightSummary(self, settings, runID, chosen, cancel);
        }));
}

QCoro::Task<> LongSessionFinalInsights::runLocalFinalInsightSummary(QPointer<LongSessionFinalInsights> self,
    const AppSettings& settings, QUuid runID, LongSessionPromptPurpose purpose, CancellationToken cancel)
{
    if (!self)
        co_return;
    if (const std::optional<InsightGenerationContext> context = self->m_run.wholeTranscriptContext(runID)) {
        co_await self->runInsightSummaryMerge(settings, *context, purpose, true, false, std::nullopt, cancel);
        if (!self)
            co_return;
        if (!self->m_viewModel.isDeletingSession())
            (void)self->m_viewModel.requestHistoryCatalogLoad(self->m_viewModel.historyBaseDirectory());
    }
    if (self->m_run.insightRunID() != runID)
        co_return;
    self->m_viewModel.setInsightGenerationInFlight(false);
    self->m_viewModel.bumpInsightDisplayVersion();
    self->m_run.releaseInsightTask();
}

void LongSessionFinalInsights::continueFinalInsightSummary()
{
    if (m_settings.effectiveLongSessionStructureProvider() != StructureProviderKind::cloud
        || m_run.effectiveInsightPromptPurpose() != LongSessionPromptPurpose::personal)
        return;
    runFinalInsightSummary(m_settings, true, true);
}

} // namespace velmora
