// What an incomplete post-meeting analysis leaves on the insight panel: a
// run that ended partial or failed keeps what it produced (or the earlier
// result), and a reopened session brings back the failed state of a pending
// cloud personal run, or the insights an interrupted extraction had already
// produced.

#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/longsession/LongSessionFinalInsights.h"

#include "VelmoraTrovik/longsession/LongSessionTranscript.h"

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

// Takes just the language, the shape in which LongSessionMessage::of is given its texts here.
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

} // namespace

// The context and outcome are taken by value because the coroutine suspends while the title is
// read. Nothing is changed on the panel before that read, and a run that is no longer visible
// leaves no trace there.
QCoro::Task<> LongSessionFinalInsights::applyPartialFinalInsightOutcome(
    InsightGenerationContext context, Analysis::Outcome outcome)
{
    if (!isVisibleFinalInsightContext(context))
        co_return;
    QPointer<LongSessionFinalInsights> self(this);
    const std::optional<QString> title = co_await storedDisplayTitle(context.storeDirectory);
    // Checked again, as the user may have opened another session or the owner may be gone after
    // the wait.
    if (!self || !isVisibleFinalInsightContext(context))
        co_return;
    m_insightsState.finalRunEndedPartial();

    const PartialRunFacts run = partialRunFacts(context.storeDirectory, outcome.runID);
    const qint64 completed = run.completed;
    const QString& runError = run.runError;
    if (title)
        m_transcript.titleShown(*title);

    // The notice as worded when the earlier result comes back, and when not.
    const auto notice = [&](bool restored) -> LongSessionMessage {
        // The first matching case wins. With 5 windows completed and 2 failed, the text names 5
        // and 2 whether or not a result is restored. With 0 completed and 2 failed, it speaks of
        // the restored result, or else of nothing completed. With no failed window and nothing
        // restored, the general incomplete text remains.
        if (!outcome.failedWindowIDs.isEmpty() && completed > 0)
            return LongSessionMessage::of<&LongSessionL10n::insightPartlyCompleted>(
                completed, qint64(outcome.failedWindowIDs.size()), restored);
        if (restored)
            return LongSessionMessage::of<&LongSessionL10n::insightRestoredPreviousResult>();
        if (!outcome.failedWindowIDs.isEmpty())
            return LongSessionMessage::of<&LongSessionL10n::insightNothingCompleted>();
        return LongSessionMessage::of<&incompleteInsightsText>();
    };
    if (!runError.isEmpty())
        TROVLOG_ERROR(Trovlog::general, "LongSessionInsight: final incomplete: %s", runError);
    // Both wordings are passed along, because this method does not know whether an earlier result
    // will come back. The failure text falls back to the general one when the provider left no
    // message.
    m_insightsState.partialOutcomeShown(notice(true), notice(false),
        run.providerErrorMessage ? LongSessionMessage(*run.providerErrorMessage)
                                 : LongSessionMessage::of<&generationFailedText>());
}

// Also reached when a completed run cannot be activated. For a context that is no longer visible
// the error is neither shown nor logged.
void LongSessionFinalInsights::applyFinalInsightFailure(
    const InsightGenerationContext& context, const Error& error)
{
    if (!isVisibleFinalInsightContext(context))
        return;
    const AppLanguage lang = appLanguage();
    TROVLOG_ERROR(Trovlog::general, "LongSessionInsight: final failed: %s", error.message(lang));
    m_insightsState.finalRunFailed(
        analysisFailureText(error), LongSessionMessage::of<&incompleteInsightsText>());
}

// A failed pending cloud personal run is looked for first and ends the method on every path. Only
// without one are the leftovers of an interrupted extraction considered.
void LongSessionFinalInsights::restorePendingPostMeetingProgressIfNeeded(
    const QString& sessionDirectory, const QString& rawText)
{
    const LongSessionSessionModel::ChangeBatch screenChange(m_sessionModel);
    const AppLanguage lang = appLanguage();
    const QString genericFailure = LongSessionInsightRun::insightFailureMessage(std::nullopt, lang);
    // A lambda, so that the recovery is attempted only on the paths that need it. A missing
    // analysis object, an error and an absent progress all come out as an empty optional.
    const auto pendingProgress = [&]() -> std::optional<Analysis::ExtractionProgress> {
        if (!m_postMeetingAnalysis)
            return std::nullopt;
        auto progress = m_postMeetingAnalysis->recoverPendingExtractionProgress(sessionDirectory, rawText);
        return progress ? *progress : std::nullopt;
    };

    // A pending cloud personal run that was interrupted or failed.
    if (const std::optional<PendingCloudRunFailure> run
        = pendingCloudPersonalRunFailure(sessionDirectory, rawText)) {
        // When this returns true the method is done, and the extraction progress is not read at
        // all.
        if (m_insightsState.pendingCloudRunFoundFailed(
                run->providerErrorMessage ? *run->providerErrorMessage : genericFailure))
            return;
        // Stays empty when no progress is found; the failure is shown either way. Unlike the path
        // below, an item list that the evidence check empties is still passed on with its window
        // counts.
        std::optional<LongSessionInsights::RecoveredExtraction> left;
        if (const std::optional<Analysis::ExtractionProgress> progress = pendingProgress())
            left = LongSessionInsights::RecoveredExtraction { evidenceBacked(progress->items, rawText),
                int(progress->completedWindowCount), int(progress->totalWindowCount) };
        m_insightsState.pendingCloudRunFailureShown(left, genericFailure);
        return;
    }

    // The insights an interrupted extraction had produced.
    if (m_sessionModel.insights().insightFinalNotesGenerated())
        return;
    const std::optional<Analysis::ExtractionProgress> progress = pendingProgress();
    if (!progress)
        return;
    // The items are checked against the transcript given for the reopened session. If none is
    // left, the panel is not touched and no notice appears.
    QList<LongSessionInsightItem> items = evidenceBacked(progress->items, rawText);
    if (items.isEmpty())
        return;
    const qint64 completed = progress->completedWindowCount;
    LongSessionMessage notice;
    // A stored status of running means that the run never recorded an end, so the notice speaks of
    // an interruption and gives only the completed count.
    if (progress->runStatus == LongSessionAnalysisRunStatus::running) {
        notice = LongSessionMessage::of<&LongSessionL10n::insightInterruptedRecovered>(completed);
    } else {
        // The larger figure counts. With 10 windows, 7 completed and 2 failed, 3 remain; with 10
        // completed and 1 failed, the difference is 0 and the failed count gives 1.
        const qint64 remaining = std::max(
            progress->totalWindowCount - progress->completedWindowCount, progress->failedWindowCount);
        notice = LongSessionMessage::of<&LongSessionL10n::insightRecoveredWithRemaining>(completed, remaining);
    }
    m_insightsState.interruptedExtractionRecovered(
        { std::move(items), int(progress->completedWindowCount), int(progress->totalWindowCount) }, notice);
}

} // namespace velmora
