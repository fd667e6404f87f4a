// What an interrupted post-meeting analysis of a reopened session left:
// the failed state of a pending cloud personal run, or the insights an
// interrupted extraction had already produced.

#include "VelmoraTrovik/longsession/LongSessionFinalInsights.h"

#include "VelmoraTrovik/sessions/insights/LongSessionInsightPhase.h"
#include "VelmoraBase/hash/LongSessionStableSHA256.h"
#include "VelmoraTrovik/longsession/LongSessionInsightScreen.h"
#include "VelmoraTrovik/longsession/LongSessionScreenWriter.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingAnalysis.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRun.h"
#include "VelmoraTrovik/sessions/store/InsightPublishability.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"

namespace velmora {

namespace {

using Analysis = LongSessionPostMeetingAnalysis;

// The items whose evidence still holds in `rawText`.
QList<LongSessionInsightItem> evidenceBacked(
    const QList<LongSessionInsightItem>& items, const QString& rawText)
{
    QList<LongSessionInsightItem> kept;
    for (const LongSessionInsightItem& item : items) {
        if (LongSessionInsightService::isPublishableInsightItem(item, rawText))
            kept.push_back(item);
    }
    return kept;
}

} // namespace

void LongSessionFinalInsights::restorePendingPostMeetingProgressIfNeeded(
    const QString& sessionDirectory, const QString& rawText)
{
    const LongSessionViewModel::ChangeBatch screenChange(m_viewModel);
    const AppLanguage lang = appLanguage();
    const QString genericFailure = LongSessionInsightRun::insightFailureMessage(std::nullopt, lang);
    const auto pendingProgress = [&]() -> std::optional<Analysis::ExtractionProgress> {
        if (!m_postMeetingAnalysis)
            return std::nullopt;
        auto progress = m_postMeetingAnalysis->recoverPendingExtractionProgress(sessionDirectory, rawText);
        return progress ? *progress : std::nullopt;
    };

    // A pending cloud personal run that was interrupted or failed.
    if (const auto manifest = LongSessionTranscriptStore(sessionDirectory, m_storeEnvironment).load();
        manifest && manifest->pendingAnalysisRunID
        && manifest->pendingAnalysisRunID != manifest->activeAnalysisRunID) {
        const std::optional<LongSessionAnalysisRun> run
            = loadAnalysisRun(sessionDirectory, *manifest->pendingAnalysisRunID);
        if (run && run->kind == LongSessionAnalysisRunKind::postPersonal
            && run->providerGroup == QLatin1String("cloud") && run->sessionID == manifest->sessionID
            && run->sourceRevisionSHA256 == LongSessionStableSHA256::hexDigest(rawText)
            && (run->status == LongSessionAnalysisRunStatus::running
                || run->status == LongSessionAnalysisRunStatus::partial
                || run->status == LongSessionAnalysisRunStatus::failed)) {
            m_viewModel.setInsightPromptPurpose(LongSessionPromptPurpose::personal);
            m_viewModel.setInsightPromptPurposeSelectedByUser(true);
            m_viewModel.setInsightPhase(LongSessionInsightPhase::failed);
            m_viewModel.setInsightError(
                run->providerErrorMessage ? *run->providerErrorMessage : genericFailure);
            if (m_viewModel.restorePreviousInsightPresentationAfterFailure()) {
                m_viewModel.setInsightFallbackNotice(
                    LongSessionMessage::of<&LongSessionL10n::insightRestoredPreviousResult>());
                return;
            }
            if (const std::optional<Analysis::ExtractionProgress> progress = pendingProgress()) {
                m_viewModel.setInsightStreamingItems(evidenceBacked(progress->items, rawText));
                m_viewModel.bumpInsightDisplayVersion();
                m_viewModel.verifiedStreamingCache().reset();
                m_viewModel.setInsightProgressCurrent(int(progress->completedWindowCount));
                m_viewModel.setInsightProgressTotal(int(progress->totalWindowCount));
            }
            m_viewModel.setInsightFallbackNotice(genericFailure);
            return;
        }
    }

    // The insights an interrupted extraction had produced.
    if (m_viewModel.insights().insightFinalNotesGenerated())
        return;
    const std::optional<Analysis::ExtractionProgress> progress = pendingProgress();
    if (!progress)
        return;
    QList<LongSessionInsightItem> items = evidenceBacked(progress->items, rawText);
    if (items.isEmpty())
        return;
    m_viewModel.setInsightStreamingItems(std::move(items));
    m_viewModel.bumpInsightDisplayVersion();
    m_viewModel.verifiedStreamingCache().reset();
    m_viewModel.setInsightProgressCurrent(int(progress->completedWindowCount));
    m_viewModel.setInsightProgressTotal(int(progress->totalWindowCount));
    m_viewModel.setInsightPhase(LongSessionInsightPhase::failed);
    m_viewModel.setInsightError(std::nullopt);
    const qint64 completed = progress->completedWindowCount;
    // The same words in every interface language.
    if (progress->runStatus == LongSessionAnalysisRunStatus::running) {
        m_viewModel.setInsightFallbackNotice(QStringLiteral("上次整理中断，已恢复 ")
            + QString::number(completed) + QStringLiteral(" 段成功内容。"));
    } else {
        const qint64 remaining = std::max(
            progress->totalWindowCount - progress->completedWindowCount, progress->failedWindowCount);
        m_viewModel.setInsightFallbackNotice(QStringLiteral("已恢复 ") + QString::number(completed)
            + QStringLiteral(" 段成功内容，还有 ") + QString::number(remaining)
            + QStringLiteral(" 段未完成。"));
    }
}

} // namespace velmora
