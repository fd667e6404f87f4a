// What an incomplete post-meeting analysis leaves on the insight panel: a
// run that ended partial or failed keeps what it produced (or the earlier
// result), and a reopened session brings back the failed state of a pending
// cloud personal run, or the insights an interrupted extraction had already
// produced.

#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/longsession/LongSessionFinalInsights.h"

#include "VelmoraTrovik/longsession/LongSessionTranscript.h"

#include "VelmoraTrovik/sessions/insights/LongSessionInsightPhase.h"

#include "VelmoraBase/core/LocalizedLiteral.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/longsession/LongSessionInsightScreen.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingAnalysis.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"

#include <QPointer>

namespace velmora {

namespace {

using Analysis = LongSessionPostMeetingAnalysis;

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

QCoro::Task<> LongSessionFinalInsights::applyPartialFinalInsightOutcome(
    InsightGenerationContext context, Analysis::Outcome outcome)
{
    if (!isVisibleFinalInsightContext(context))
        co_return;
    QPointer<LongSessionFinalInsights> self(this);
    const std::optional<QString> title = co_await storedDisplayTitle(context.storeDirectory);
    if (!self || !isVisibleFinalInsightContext(context))
        co_return;
    const AppLanguage lang = appLanguage();
    m_insightsState.setInsightStageStatusText(std::nullopt);
    m_insightsState.dropStreamingPlaceholders();

    const PartialRunFacts run = partialRunFacts(context.storeDirectory, outcome.runID);
    const qint64 completed = run.completed;
    const QString& runError = run.runError;
    if (title)
        m_transcript.titleShown(*title);

    const bool restored = m_insightsState.restorePreviousInsightPresentationAfterFailure();
    const QString suffix = restored ? LongSessionL10n::insightRestoredPreviousResult(lang) : kKeptOnPageSuffix;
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
    m_insightsState.setInsightFallbackNotice(notice);
    m_insightsState.setInsightError(run.providerErrorMessage
            ? LongSessionMessage(*run.providerErrorMessage)
            : LongSessionMessage::of<&generationFailedText>());
    m_insightsState.setInsightPhase(LongSessionInsightPhase::failed);
}

void LongSessionFinalInsights::applyFinalInsightFailure(
    const InsightGenerationContext& context, const Error& error)
{
    if (!isVisibleFinalInsightContext(context))
        return;
    const AppLanguage lang = appLanguage();
    m_insightsState.setInsightStageStatusText(std::nullopt);
    m_insightsState.dropStreamingPlaceholders();
    m_insightsState.setInsightPhase(LongSessionInsightPhase::failed);
    m_insightsState.setInsightError(analysisFailureText(error));
    TROVLOG_ERROR(Trovlog::general, "LongSessionInsight: final failed: %s", error.message(lang));
    m_insightsState.setInsightFallbackNotice(m_insightsState.restorePreviousInsightPresentationAfterFailure()
            ? LongSessionMessage::of<&LongSessionL10n::insightRestoredPreviousResult>()
            : LongSessionMessage::of<&incompleteInsightsText>());
}

void LongSessionFinalInsights::restorePendingPostMeetingProgressIfNeeded(
    const QString& sessionDirectory, const QString& rawText)
{
    const LongSessionSessionModel::ChangeBatch screenChange(m_sessionModel);
    const AppLanguage lang = appLanguage();
    const QString genericFailure = LongSessionInsightRun::insightFailureMessage(std::nullopt, lang);
    const auto pendingProgress = [&]() -> std::optional<Analysis::ExtractionProgress> {
        if (!m_postMeetingAnalysis)
            return std::nullopt;
        auto progress = m_postMeetingAnalysis->recoverPendingExtractionProgress(sessionDirectory, rawText);
        return progress ? *progress : std::nullopt;
    };

    // A pending cloud personal run that was interrupted or failed.
    if (const std::optional<PendingCloudRunFailure> run
        = pendingCloudPersonalRunFailure(sessionDirectory, rawText)) {
        m_insightsState.setInsightPromptPurpose(LongSessionPromptPurpose::personal);
        m_insightsState.setInsightPromptPurposeSelectedByUser(true);
        m_insightsState.setInsightPhase(LongSessionInsightPhase::failed);
        m_insightsState.setInsightError(
            run->providerErrorMessage ? *run->providerErrorMessage : genericFailure);
        if (m_insightsState.restorePreviousInsightPresentationAfterFailure()) {
            m_insightsState.setInsightFallbackNotice(
                LongSessionMessage::of<&LongSessionL10n::insightRestoredPreviousResult>());
            return;
        }
        if (const std::optional<Analysis::ExtractionProgress> progress = pendingProgress()) {
            m_insightsState.setInsightStreamingItems(evidenceBacked(progress->items, rawText));
            m_insightsState.bumpInsightDisplayVersion();
            m_insightsState.verifiedStreamingCache().reset();
            m_insightsState.setInsightProgressCurrent(int(progress->completedWindowCount));
            m_insightsState.setInsightProgressTotal(int(progress->totalWindowCount));
        }
        m_insightsState.setInsightFallbackNotice(genericFailure);
        return;
    }

    // The insights an interrupted extraction had produced.
    if (m_sessionModel.insights().insightFinalNotesGenerated())
        return;
    const std::optional<Analysis::ExtractionProgress> progress = pendingProgress();
    if (!progress)
        return;
    QList<LongSessionInsightItem> items = evidenceBacked(progress->items, rawText);
    if (items.isEmpty())
        return;
    m_insightsState.setInsightStreamingItems(std::move(items));
    m_insightsState.bumpInsightDisplayVersion();
    m_insightsState.verifiedStreamingCache().reset();
    m_insightsState.setInsightProgressCurrent(int(progress->completedWindowCount));
    m_insightsState.setInsightProgressTotal(int(progress->totalWindowCount));
    m_insightsState.setInsightPhase(LongSessionInsightPhase::failed);
    m_insightsState.setInsightError(std::nullopt);
    const qint64 completed = progress->completedWindowCount;
    // The same words in every interface language.
    if (progress->runStatus == LongSessionAnalysisRunStatus::running) {
        m_insightsState.setInsightFallbackNotice(QStringLiteral("上次整理中断，已恢复 ")
            + QString::number(completed) + QStringLiteral(" 段成功内容。"));
    } else {
        const qint64 remaining = std::max(
            progress->totalWindowCount - progress->completedWindowCount, progress->failedWindowCount);
        m_insightsState.setInsightFallbackNotice(QStringLiteral("已恢复 ") + QString::number(completed)
            + QStringLiteral(" 段成功内容，还有 ") + QString::number(remaining)
            + QStringLiteral(" 段未完成。"));
    }
}

} // namespace velmora
