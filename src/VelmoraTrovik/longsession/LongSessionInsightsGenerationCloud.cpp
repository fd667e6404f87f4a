// Rolling insights of a live recording on a cloud provider: a durable
// schedule of windows kept in the session's insight state. Each window's
// outcome, a success, a window the model could not handle or a paused
// request, is written first and shown only once written; a window cut short
// by the input budget has its remainder taken next, and an edit of the
// already scheduled text stops live extraction.

#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/longsession/LongSessionInsightsRoad.h"

#include "VelmoraTrovik/sessions/insights/LongSessionInsightPhase.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/sessions/insights/InsightCloudLiveInput.h"
#include "VelmoraTrovik/sessions/insights/InsightGenerationModes.h"
#include "VelmoraTrovik/sessions/insights/InsightMerging.h"
#include "VelmoraTrovik/sessions/insights/LongSessionInsightService.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"

#include "VelmoraBase/concurrency/LifetimeGuard.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/TextTrimming.h"

namespace velmora {

namespace Service = LongSessionInsightService;
using Progress = LongSessionCloudRollingProgress;

// Moves the cloud schedule on by at most one window per call. The start comes from the schedule,
// the end from a pending remainder or a new window, and the prepared input may end earlier still.
// Outcomes are built as a Progress value and go through commitCloudRollingState together with the
// context whose prefix they cover. That prefix's digest is what the next call compares with the
// transcript, so position and digest have to move together.
QCoro::Task<> LongSessionInsightsRoad::performCloudLiveRollingGeneration(
    const AppSettings& settings, QUuid runID, LongSessionPromptPurpose purpose)
{
    const AppLanguage lang = appLanguage();
    const GraphemeIndex& raw = rawTextIndex();
    // Once a schedule exists it alone decides the start; the digested count serves just the first
    // window.
    const qint64 start
        = m_cloudRollingProgress ? m_cloudRollingProgress->scheduledThroughChar : m_insightDigestedCharCount;
    const qint64 count = raw.count();
    if (start >= count)
        co_return;
    // The digest covers the text before start, and start is the schedule's own position, so the
    // comparison below sets equal prefixes against each other. Text added after start does not
    // affect it.
    const std::optional<QString> startDigest = Service::rawPrefixDigest(raw, start);
    if (!startDigest)
        co_return;

    std::optional<qint64> plannedEnd;
    if (m_cloudRollingProgress) {
        if (m_cloudRollingProgress->sourcePrefixSHA256 != *startDigest) {
            // The scheduled text changed since the last commit.
            m_insightsState.cloudScheduleTextChanged();
            co_return;
        }
        // A remainder goes before a new window: if 0 to 1500 was cut at 1100, scheduled is 1100
        // and pending 1500, so this call takes 1100 to 1500. The minimum keeps the end inside the
        // transcript.
        if (start < m_cloudRollingProgress->pendingThroughChar)
            plannedEnd = std::min(m_cloudRollingProgress->pendingThroughChar, count);
    }
    if (!plannedEnd) {
        if (const auto bounds = Service::rollingWindowFrom(raw, start))
            plannedEnd = bounds->end;
    }
    if (!plannedEnd || start >= *plannedEnd)
        co_return;
    const qint64 end = *plannedEnd;
    const std::optional<QString> window = sliceRawText(start, end);
    if (!window)
        co_return;

    // This first context covers the whole planned window. It serves a blank window and a failed
    // preparation, and is made again once the real end is known.
    std::optional<InsightGenerationContext> context = makeInsightGenerationContext(runID, end);
    if (!context) {
        m_insightsState.cloudWindowNotSaved();
        co_return;
    }
    // Without a schedule, scheduled and pending both begin at start, with no unresolved windows
    // and no outcome.
    const Progress base
        = m_cloudRollingProgress.value_or(Progress { start, *startDigest, start, {}, std::nullopt });
    const QList<LongSessionInsightItem> published = m_sessionModel.insightItems();

    // A blank window is committed as scheduled without a model call; otherwise the next call would
    // start at the same blank stretch again. Earlier unresolved windows are carried over.
    if (TextTrimming::isBlank(*window)) {
        const Progress skipped { end, context->rawPrefixSHA256, end, base.unresolvedWindows,
            Progress::Outcome::skippedWhitespace };
        (void)co_await commitCloudRollingState(skipped, published, *context, std::nullopt);
        co_return;
    }

    const CancellationToken cancel = currentInsightTaskToken();
    // Every failure after the first context: a window the model could not
    // handle is skipped as a gap, any other failure leaves the schedule
    // where it was with a paused gap.
    const auto fail = [&](const Error& error, qint64 effectiveEnd) -> QCoro::Task<> {
        // A cancelled or outdated round writes nothing, not even a gap.
        if (cancel.isCancelled() || !isCurrentInsightGenerationContext(*context))
            co_return;
        Progress progress = base;
        // Rejected content moves the schedule past the window. With 3000 to 4500 planned and cut
        // at 4000, the gap is 3000 to 4000, scheduled becomes 4000 and pending stays 4500, so the
        // rest is still taken next.
        if (Service::isRejectedContent(error)) {
            progress.unresolvedWindows.append(
                { start, effectiveEnd, runID, context->rawPrefixSHA256, QStringLiteral("content-rejected") });
            progress.scheduledThroughChar = effectiveEnd;
            progress.sourcePrefixSHA256 = context->rawPrefixSHA256;
            progress.pendingThroughChar = std::max(effectiveEnd, end);
            progress.lastOutcome = Progress::Outcome::partial;
            (void)co_await commitCloudRollingState(progress, m_sessionModel.insightItems(), *context, std::nullopt);
            co_return;
        }
        TROVLOG_ERROR(Trovlog::general, "LongSessionInsight: cloud rolling paused: %s", error.message(lang));
        // Position and digest stay those of base, so the next call begins at the same start. This
        // is the one commit that passes a failure text along.
        progress.unresolvedWindows.append(
            { start, effectiveEnd, runID, context->rawPrefixSHA256, QStringLiteral("request-paused") });
        progress.lastOutcome = Progress::Outcome::paused;
        (void)co_await commitCloudRollingState(
            progress, m_sessionModel.insightItems(), *context, rollingFailureText(error));
    };

    const std::optional<QString> background = insightBackgroundText(start, end - start);
    const auto prepared
        = Service::prepareCloudLiveRollingInput(m_sessionModel.rawText(), start, end, background, published);
    if (!prepared) {
        // The failure handler is a coroutine that takes the error by reference, so the error lives
        // in a local until the handler is done. No cut was settled, so the gap runs to the planned
        // end.
        const Error error(prepared.error());
        co_await fail(error, end);
        co_return;
    }
    const qint64 preparedEnd = prepared->endChar;
    // The digest must end where the schedule will end. If 1500 was planned and 1100 prepared,
    // storing the digest through 1500 beside position 1100 would look like an edit on the next
    // call. The failure handler captures context by reference, so later failures use this one too.
    context = makeInsightGenerationContext(runID, preparedEnd);
    if (!context)
        co_return;

    const std::shared_ptr<StructurePipeline> pipeline = makeInsightPipeline();
    Result<Service::InsightCallEnvironment> environment = insightCallEnvironment(*context, *pipeline, cancel);
    if (!environment) {
        co_await fail(environment.error(), preparedEnd);
        co_return;
    }
    Service::RollingWindowRequest request;
    request.window = prepared->window;
    request.background = background;
    request.firstSeq = Service::nextInsightSeq(published);
    request.startChar = prepared->startChar;
    request.endChar = prepared->endChar;
    request.transcriptLanguageHint = insightLanguageHint();
    request.existingItems = published;
    request.purpose = purpose;
    request.preparedCloudLiveInput = *prepared;

    // The object may be gone when the model answers. The guard is tested before any member is
    // used, and before the failure handler, which uses members as well.
    const LifetimeGuard<LongSessionInsightsRoad> alive(this);
    const Service::InsightGenerationContract contract = Service::insightGenerationContract(settings, purpose);
    const Result<Service::RollingGeneration> generation
        = co_await generateWindow(std::move(request), *environment, *context, contract.rollingMode, cancel);
    if (!alive)
        co_return;
    if (!generation) {
        co_await fail(generation.error(), preparedEnd);
        co_return;
    }
    // An answer that is no longer current is dropped uncommitted, and the schedule stays where it
    // was.
    if (cancel.isCancelled() || !isCurrentInsightGenerationContext(*context))
        co_return;

    const auto [accepted, dropped] = filterNearDuplicateInsightItems(generation->items);
    Progress progress = base;
    // Rejected sources mark the window as a gap, yet the accepted items are still committed and
    // the schedule moves on.
    if (generation->rejectedSourceCount >= 1) {
        progress.unresolvedWindows.append({ start, preparedEnd, runID, context->rawPrefixSHA256,
            QStringLiteral("partial-source-rejection") });
        progress.lastOutcome = Progress::Outcome::partial;
    } else {
        // No new point can also mean that the model gave items and the duplicate filter dropped
        // them all.
        progress.lastOutcome
            = accepted.isEmpty() ? Progress::Outcome::noNewPoint : Progress::Outcome::published;
    }
    progress.scheduledThroughChar = preparedEnd;
    progress.sourcePrefixSHA256 = context->rawPrefixSHA256;
    // For a window cut at 1100 of 1500 this keeps 1500 pending; for a full window pending equals
    // scheduled, and the next call plans a new window.
    progress.pendingThroughChar = std::max(preparedEnd, end);
    // The list is read again rather than taken from the earlier copy, since it may have changed
    // during the model call.
    QList<LongSessionInsightItem> items = m_sessionModel.insightItems();
    items.append(accepted);
    if (co_await commitCloudRollingState(progress, items, *context, std::nullopt))
        TROVLOG_INFO(Trovlog::general,
            "LongSessionInsight: cloud +%ld new dedupDrop=%ld scheduled=%ld pending=%ld",
            qint64(accepted.size()), qint64(dropped), preparedEnd, progress.pendingThroughChar);
}

} // namespace velmora
