// What becomes of validated rolling cards: numbered after the cards on
// screen (or, on the local meeting road, folded into an exact repeat), and
// the insight state written into the session's manifest only while the
// generation that produced it is current, as jobs on the store's writer. The
// cloud road writes first and shows only what was written.

#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/longsession/LongSessionInsightsRoad.h"

#include "VelmoraTrovik/longsession/LongSessionBoundSessionView.h"
#include "VelmoraTrovik/sessions/insights/LongSessionInsightPhase.h"

#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/sessions/insights/InsightMerging.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreWriter.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include "VelmoraBase/concurrency/LifetimeGuard.h"
#include "VelmoraBase/log/Trovlog.h"

namespace velmora {

namespace Service = LongSessionInsightService;

// Incoming cards are compared with the cards in m_sessionModel, and the result goes back as a
// pair: the accepted cards and how many were dropped. Saving captures the insight state before the
// first wait, then a job given to m_storeWriter puts it into the manifest. Both saving paths check
// the generation context before queueing and look again after a failed write, since a reset or a
// change of session can come in between. The cloud path repeats the check after a successful write
// too, before it moves progress and cards on screen.
std::pair<QList<LongSessionInsightItem>, qsizetype> LongSessionInsightsRoad::filterNearDuplicateInsightItems(
    QList<LongSessionInsightItem> items) const
{
    Service::AcceptedInsightItems accepted
        = Service::numberedAfterPublished(m_sessionModel.insightItems(), std::move(items));
    return { std::move(accepted.accepted), accepted.droppedCount };
}

std::pair<QList<LongSessionInsightItem>, qsizetype> LongSessionInsightsRoad::mergeExactLocalMeetingItems(
    const QList<LongSessionInsightItem>& items)
{
    Service::ExactLocalMeetingMerge merge
        = Service::mergedExactLocalMeetingItems(m_sessionModel.insightItems(), items);
    // A batch that changed nothing announces nothing. Only the published list is moved away here,
    // so the accepted cards and the count are still intact for the return.
    if (merge.published != m_sessionModel.insightItems())
        m_insightsState.localMeetingCardsMerged(std::move(merge.published));
    return { std::move(merge.accepted), merge.droppedCount };
}

namespace {

// Writes `state` as the manifest's insights under the store's transaction,
// the manifest read again inside it; stored final notes stay.
Result<LongSessionTranscriptStore::Manifest> writeInsightState(
    const LongSessionTranscriptStore& store, LongSessionInsightState state, const QDateTime& now)
{
    return store.updateManifest([&](LongSessionTranscriptStore::Manifest& manifest)
                                    -> Result<LongSessionTranscriptStore::ManifestChange> {
        // The caller's state may hold older final notes than the manifest, so the manifest's pair
        // wins, even where its values are unset. With no insights stored yet, the final notes in
        // `state` are written as they came.
        if (manifest.insights) {
            state.finalItems = manifest.insights->finalItems;
            state.finalNotesGenerated = manifest.insights->finalNotesGenerated;
        }
        manifest.insights = std::move(state);
        manifest.insightsSourceStale = false;
        manifest.updatedAt = now;
        return LongSessionTranscriptStore::ManifestChange::write;
    });
}

} // namespace

QCoro::Task<> LongSessionInsightsRoad::persistInsights()
{
    if (const std::optional<InsightGenerationContext> context
        = makeInsightGenerationContext(m_insightRunID, rawTextIndex().count())) {
        QCoro::Task<> persisting = persistInsights(*context);
        co_await std::move(persisting);
    }
}

QCoro::Task<> LongSessionInsightsRoad::persistInsights(InsightGenerationContext context)
{
    // The state is read from the road as it is now, but the directory comes from the context. With
    // an outdated context, the present cards could land in another session's manifest.
    if (m_session.isContinuationRecording() || !isCurrentInsightGenerationContext(context))
        co_return;
    const LifetimeGuard<LongSessionInsightsRoad> alive(this);
    // State and time are taken before the first suspension. A QCoro task runs eagerly up to there,
    // so a caller that does not wait, like selectInsightPromptPurpose, still saves what held at
    // the call.
    auto write = [store = LongSessionTranscriptStore(context.storeDirectory, m_storeEnvironment),
                     state = currentInsightState(), now = m_clock.wallNow()]() mutable {
        return writeInsightState(store, std::move(state), now);
    };
    const auto written = co_await m_storeWriter.run(std::move(write));
    if (written)
        co_return;
    TROVLOG_ERROR(Trovlog::session(), "LongSession: insight state not saved: %s", written.error().typeName());
    if (!alive || !isCurrentInsightGenerationContext(context))
        co_return;
    m_insightsState.insightStateNotSaved();
}

QCoro::Task<bool> LongSessionInsightsRoad::commitCloudRollingState(LongSessionCloudRollingProgress progress,
    QList<LongSessionInsightItem> items, InsightGenerationContext context, std::optional<LongSessionMessage> error)
{
    if (currentInsightTaskToken().isCancelled() || !isCurrentInsightGenerationContext(context))
        co_return false;
    LongSessionInsightState state = currentInsightState();
    // The given items replace the rolling list instead of being added to it, so they must be the
    // full list. Fields not set here carry on from the current state.
    state.items = items;
    state.rollingProgress = progress;
    state.digestedCharCount = progress.contiguousSuccessfulEnd();
    // An error does not stop the commit: cards and progress are saved with the failed phase, and
    // the method can still return true.
    state.phase = error ? toString(LongSessionInsightPhase::failed) : toString(m_sessionModel.insightPhase());
    // The manifest keeps the words; the screen keeps the message.
    state.error = error ? std::optional<QString>(error->text(appLanguage())) : std::nullopt;
    // Kept aside because `state` is moved into the job, and the phase shown later must be the one
    // that was stored.
    const QString phaseText = state.phase;

    // Taken before the wait, because afterwards the current token may belong to a newer task.
    const CancellationToken cancel = currentInsightTaskToken();
    const LifetimeGuard<LongSessionInsightsRoad> alive(this);
    auto write = [store = LongSessionTranscriptStore(context.storeDirectory, m_storeEnvironment),
                     state = std::move(state), now = m_clock.wallNow()]() mutable {
        return writeInsightState(store, std::move(state), now);
    };
    const auto written = co_await m_storeWriter.run(std::move(write));
    if (!alive)
        co_return false;
    if (!written) {
        TROVLOG_ERROR(Trovlog::session(), "LongSession: cloud insight window not saved: %s",
            written.error().typeName());
        if (cancel.isCancelled() || !isCurrentInsightGenerationContext(context))
            co_return false;
        m_insightsState.cloudWindowNotSaved();
        co_return false;
    }
    // Stored for the run it was made for; shown only while that run and its
    // session are the ones on screen.
    if (cancel.isCancelled() || !isCurrentInsightGenerationContext(context))
        co_return false;
    // Must run before the progress is replaced. If the old progress was scheduled through 4000 and
    // the new one through 6000, the last window starts at 4000.
    m_insightLastWindowStartChar = int(
        m_cloudRollingProgress ? m_cloudRollingProgress->scheduledThroughChar : m_insightDigestedCharCount);
    m_cloudRollingProgress = progress;
    m_insightDigestedCharCount = int(progress.contiguousSuccessfulEnd());
    m_insightsState.cloudWindowCommitted(progress, std::move(items),
        longSessionInsightPhaseFromString(phaseText).value_or(LongSessionInsightPhase::failed),
        std::move(error));
    co_return true;
}

} // namespace velmora
