// One rolling window of the local road: the next stretch of about 1,500
// characters after what was digested (or after a window the model could
// not handle), its background, the cards the model may revise, one model
// call (once more with a larger budget when the answer was cut off), and
// the result merged and stored while the generation is still current. The
// cloud schedule of a live recording takes over where it applies.

#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/longsession/LongSessionInsightsRoad.h"

#include "VelmoraTrovik/sessions/insights/LongSessionInsightPhase.h"

#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/sessions/insights/InsightGenerationModes.h"
#include "VelmoraTrovik/sessions/insights/InsightMerging.h"
#include "VelmoraTrovik/sessions/insights/LongSessionInsightService.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"

#include "VelmoraBase/concurrency/LifetimeGuard.h"
#include "VelmoraBase/log/Trovlog.h"

#include <set>

namespace velmora {

namespace Service = LongSessionInsightService;

// Takes the local road through one window and supplies the model call that the cloud schedule
// shares. performLocalRollingGeneration cuts the window, chooses the revisable cards, awaits
// generateWindow, then hands the cards to m_insightsState, moves the digested count and persists.
// The count moves on success alone, so a failure leaves it in place. Since members can change or
// the object can go during the call, liveness and context are checked before the answer is used.
QCoro::Task<Result<LongSessionInsightService::RollingGeneration>> LongSessionInsightsRoad::generateWindow(
    LongSessionInsightService::RollingWindowRequest request,
    LongSessionInsightService::InsightCallEnvironment environment, const InsightGenerationContext& context,
    const StructureMode& rollingMode, CancellationToken cancel)
{
    const LifetimeGuard<LongSessionInsightsRoad> alive(this);
    // The request is copied for the first attempt because a second one may need it; the second
    // attempt moves it.
    Result<Service::RollingGeneration> generation
        = co_await Service::generateRollingPoints(request, environment);
    // Null for a success and for any error of another type, and both are returned as they are. The
    // condition below tests liveness first, because the context check reads members.
    const StructureError* cutOff = generation ? nullptr : generation.error().as<StructureError>();
    // One more attempt with a larger budget, unless the mode answers in a
    // fixed shape or the window no longer matters.
    if (!alive || !cutOff || cutOff->kind != StructureError::Kind::outputTruncated
        || rollingMode.localMeetingResponseShape || cancel.isCancelled()
        || !isCurrentInsightGenerationContext(context))
        co_return generation;
    request.maxOutputTokens = Service::truncationRetryOutputTokens(rollingMode);
    // There is no loop: whatever the second attempt gives is the result, even another truncated
    // answer.
    request.attempt = 2;
    co_return co_await Service::generateRollingPoints(std::move(request), std::move(environment));
}

QCoro::Task<> LongSessionInsightsRoad::performLocalRollingGeneration(
    const AppSettings& settings, QUuid runID, LongSessionPromptPurpose purpose)
{
    // A rejected window is stepped over without counting as digested. With 3000 digested and 3000
    // to 4500 rejected, the next round starts at 4500; if 4500 to 6000 succeeds, the digested
    // count becomes 6000 and passes over the gap.
    const qint64 start = m_insightRejectedWindowEnd.value_or(m_insightDigestedCharCount);
    const std::optional<Service::RollingWindowBounds> bounds
        = Service::rollingWindowFrom(rawTextIndex(), start);
    if (!bounds)
        co_return;
    const qint64 end = bounds->end;
    const std::optional<QString> window = sliceRawText(start, end);
    if (!window || window->isEmpty())
        co_return;

    const std::optional<InsightGenerationContext> context = makeInsightGenerationContext(runID, end);
    if (!context) {
        m_insightsState.roundFoundNoStore();
        co_return;
    }
    const std::optional<QString> background = insightBackgroundText(start, end - start);
    const std::shared_ptr<StructurePipeline> pipeline = makeInsightPipeline();
    const Service::InsightGenerationContract contract = Service::insightGenerationContract(settings, purpose);
    // This choice decides three things below: which cards may be revised, whether a failure moves
    // the start, and how new cards are merged.
    const bool localMeetingDirect = purpose == LongSessionPromptPurpose::meeting
        && contract.evidencePolicy == LongSessionInsightEvidencePolicy::localDirectV10;

    QList<LongSessionInsightItem> revisable;
    for (const LongSessionInsightItem& item : m_sessionModel.insightItems()) {
        // Cards that reach past the start of this window are not offered for revision.
        if (item.endChar > start)
            continue;
        // The direct meeting road offers the earlier cards except those the user wrote. Otherwise
        // a card must be unrevised and begin in the last window or later: with that window
        // starting at 1500, a card at 1600 qualifies and one at 800 does not. Before a first
        // digested window none does.
        if (localMeetingDirect) {
            if (item.evidencePolicy != LongSessionInsightEvidencePolicy::userAuthoredRecordV1)
                revisable.append(item);
        } else if (!item.revised && m_insightLastWindowStartChar
            && item.startChar >= *m_insightLastWindowStartChar) {
            revisable.append(item);
        }
    }
    // The numbers of the offered cards go to applyRevisions along with the model's revisions.
    std::set<qint64> revisableSeqs;
    for (const LongSessionInsightItem& item : revisable)
        revisableSeqs.insert(item.seq);

    const LifetimeGuard<LongSessionInsightsRoad> alive(this);
    const auto fail = [&](const Error& error) {
        // A failure of an outdated round leaves state and store alone.
        if (!isCurrentInsightGenerationContext(*context))
            return;
        if (localMeetingDirect) {
            if (error.as<StructureError>()) {
                // Rejected content makes the next round start after this window. Another
                // StructureError clears the mark, so the next round returns to the digested count:
                // from a failure at 4500 back to 3000, if that was digested. Errors of other types
                // leave the mark as it is.
                if (Service::isRejectedContent(error)) {
                    m_insightRejectedWindowEnd = int(end);
                    m_insightHasUnprocessedWindows = true;
                } else {
                    m_insightRejectedWindowEnd.reset();
                }
            }
        }
        m_insightsState.roundFailed(rollingFailureText(error));
        TROVLOG_ERROR(Trovlog::general, "LongSessionInsight: rolling failed: %s",
            error.message(appLanguage()));
        // Not waited for: the writer keeps the order of the writes asked of it.
        (void)persistInsights(*context);
    };

    const CancellationToken cancel = currentInsightTaskToken();
    Result<Service::InsightCallEnvironment> environment = insightCallEnvironment(*context, *pipeline, cancel);
    if (!environment) {
        fail(environment.error());
        co_return;
    }
    Service::RollingWindowRequest request;
    request.window = *window;
    request.background = background;
    request.revisableItems = revisable;
    request.firstSeq = Service::nextInsightSeq(m_sessionModel.insightItems());
    request.startChar = start;
    request.endChar = end;
    request.transcriptLanguageHint = insightLanguageHint();
    request.existingItems = m_sessionModel.insightItems();
    request.purpose = purpose;

    const Result<Service::RollingGeneration> generation
        = co_await generateWindow(std::move(request), *environment, *context, contract.rollingMode, cancel);
    // This comes before the failure handler too, since the handler works on members.
    if (!alive)
        co_return;
    // Checked before the error is looked at, so that a cancelled call is not recorded as a failed
    // round.
    if (cancel.isCancelled() || !isCurrentInsightGenerationContext(*context))
        co_return;
    if (!generation) {
        fail(generation.error());
        co_return;
    }

    const auto [accepted, dropped] = localMeetingDirect ? mergeExactLocalMeetingItems(generation->items)
                                                        : filterNearDuplicateInsightItems(generation->items);
    // An empty answer is still a success: the code after this block marks the window digested, so
    // it is not asked for again.
    if (accepted.isEmpty() && generation->topicUpdates.isEmpty() && generation->revisions.isEmpty()) {
        TROVLOG_INFO(
            Trovlog::general, "LongSessionInsight: empty window skipped start=%ld end=%ld", start, end);
    } else {
        // Revisions are applied to a copy, which is handed over with the new cards in one call.
        // With topic updates alone the copy goes over unchanged; with neither, no list is passed.
        std::optional<QList<LongSessionInsightItem>> revised;
        if (!generation->topicUpdates.isEmpty() || !generation->revisions.isEmpty()) {
            revised = m_sessionModel.insightItems();
            if (!generation->revisions.isEmpty())
                Service::applyRevisions(generation->revisions, *revised, revisableSeqs, m_clock);
        }
        m_insightsState.windowCardsAccepted(std::move(revised), accepted);
        TROVLOG_INFO(Trovlog::general,
            "LongSessionInsight: +%ld new ~%ld topicUpdates dedupDrop=%ld total=%ld end=%ld",
            qint64(accepted.size()), qint64(generation->topicUpdates.size()), qint64(dropped),
            qint64(m_sessionModel.insightItems().size()), end);
    }
    m_insightsState.windowDigested(m_insightHasUnprocessedWindows);
    // The mark has to go once a window is digested; a leftover 4500 would override the new count
    // of 6000 as the next start.
    m_insightRejectedWindowEnd.reset();
    // The next round uses this start to choose the cards it may revise.
    m_insightLastWindowStartChar = int(start);
    m_insightDigestedCharCount = int(end);
    // Persisting comes after the counters have moved, and is awaited here, unlike in the failure
    // handler.
    co_await persistInsights(*context);
}

} // namespace velmora
