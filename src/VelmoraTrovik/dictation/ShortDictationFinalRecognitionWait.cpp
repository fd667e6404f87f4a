// Which text a delivery request delivers: the raw-delivery wait, the bounded
// wait for the final recognition, the fallbacks, and the structure step's
// input, which may wait for the final recognition.

#include "VelmoraTrovik/dictation/ShortDictationFinalRecognition.h"

#include "VelmoraBase/concurrency/SleepFor.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/dictation/DeliverableRequestState.h"
#include "VelmoraTrovik/dictation/DeliveryRequestRules.h"

#include <algorithm>
#include <chrono>

namespace velmora {

namespace {

using Rules = DeliveryRequestRules;

// Clamps at zero, so a remaining time that has already gone negative, such as -0.2, becomes an
// empty wait rather than a negative duration. The cast drops whatever is finer than the clock's
// own tick.
Clock::Duration seconds(double value)
{
    return std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(std::max(value, 0.0)));
}

} // namespace

// The pointer is borrowed from the shared state in the table and does not keep it alive. Pruning
// in `add` can drop the entry, so code that suspends should hold the `shared_ptr` from
// `requestState` instead.
const DeliverableRequestState* ShortDictationFinalRecognition::deliverableRequest(
    const QString& requestID) const
{
    return m_requests.find(requestID).get();
}

std::shared_ptr<DeliverableRequestState> ShortDictationFinalRecognition::requestState(
    const std::optional<QString>& requestID) const
{
    return m_requests.find(requestID);
}

// ---- Choosing the deliverable text

QCoro::Task<QString> ShortDictationFinalRecognition::deliverableText(
    std::optional<ObservationContext> observation, QString fallback)
{
    assertMainThread();
    // The object can be destroyed while this coroutine is suspended, so `self` is checked after
    // each wait before a member is used. The arguments are taken by value for the same reason:
    // they live in the coroutine frame.
    QPointer<ShortDictationFinalRecognition> self(this);
    if (!observation || !observation->requestID)
        co_return fallback;
    const ObservationContext context = *observation;
    const QString requestID = *context.requestID;
    // Holding the shared state keeps it readable across the waits below even if the table prunes
    // the request meanwhile.
    std::shared_ptr<DeliverableRequestState> state = requestState(requestID);
    // The ID alone is not enough: the whole observation must equal the one stored with the
    // request. Otherwise the caller gets its own fallback back and no decision is committed here.
    if (!state || !(state->observation == context)) {
        TROVLOG_ERROR(Trovlog::general, "Coordinator: rejected delivery context mismatch request=%{public}s",
            requestID);
        co_return fallback;
    }
    const PostDictationAction action = context.postDictationAction.value_or(PostDictationAction::pasteRaw);
    // One reading serves both as "now" for the plan and as the start of the measured wait, so the
    // two cannot disagree.
    const double waitStarted = uptime();

    Rules::DeliverableFacts facts;
    facts.hasDecision = state->decision.has_value();
    // A candidate of nothing but whitespace counts as absent, so blank text is never planned as a
    // finished result.
    facts.hasCandidate = state->candidate && !TextTrimming::isBlank(*state->candidate);
    facts.recognitionCompletedAtUptime = state->recognitionCompletedAtUptime;
    facts.recognitionRunning = state->task.has_value();
    facts.rawDeliveryDeadlineUptime = state->rawDeliveryDeadlineUptime;

    std::optional<RecognitionOutcome> outcome;
    // The plan must agree with the facts: `returnDecision` and `commitCandidate` dereference their
    // optionals directly, so they may be chosen only when `hasDecision` or `hasCandidate` is true.
    switch (Rules::planDeliverable(facts, action, fallback, waitStarted)) {
    case Rules::DeliverableStep::returnDecision:
        co_return state->decision->text;
    case Rules::DeliverableStep::commitCandidate:
        co_return commitDeliveryDecision(DeliverySource::selectedModel,
            DeliveryDecisionReason::selectedModelCompleted, *state->candidate, context, 0);
    case Rules::DeliverableStep::rawWaitExpired:
        co_return selectRawWaitExpired(requestID, action, fallback, context, waitStarted);
    case Rules::DeliverableStep::waitWithinRawDeadline:
        outcome = co_await recognitionOutcomeBeforeRawDeadline(requestID, state->rawDeliveryDeadlineUptime);
        if (!self)
            co_return fallback;
        // Empty covers a missed deadline, a failed sleep and a request that has left the table;
        // all of them deliver the fallback as an expired wait.
        if (!outcome)
            co_return selectRawWaitExpired(
                requestID, PostDictationAction::structureThenPaste, fallback, context, waitStarted);
        break;
    case Rules::DeliverableStep::waitForRecognition:
        outcome = co_await finalRecognitionOutcome(requestID);
        if (!self)
            co_return fallback;
        // The wait has a bound: a recogniser that never answers counts as
        // one that timed out.
        if (!outcome)
            outcome = RecognitionOutcome::timeout();
        break;
    case Rules::DeliverableStep::commitRecordedFallback:
        co_return commitFallback(requestID, state->fallbackUsedSource, fallback, context, 0);
    }

    const qint64 waitMs = Rules::wholeMilliseconds(uptime() - waitStarted);
    if (Rules::isDeliverableText(*outcome)) {
        co_return commitDeliveryDecision(DeliverySource::selectedModel,
            DeliveryDecisionReason::selectedModelCompleted, outcome->text, context, waitMs);
    }
    // Relies on `fallbackFor` giving a value for each outcome that `isDeliverableText` rejects; a
    // new kind of outcome needs both rules kept in step.
    co_return commitFallback(requestID, *Rules::fallbackFor(*outcome), fallback, context, waitMs);
}

// Polls the request's recorded outcome instead of awaiting the task, so giving up here leaves the
// recognition running for later callers.
QCoro::Task<std::optional<RecognitionOutcome>>
ShortDictationFinalRecognition::recognitionOutcomeBeforeRawDeadline(QString requestID, double deadlineUptime)
{
    QPointer<ShortDictationFinalRecognition> self(this);
    for (;;) {
        if (!self)
            co_return std::nullopt;
        // The request is looked up afresh on each pass, and the outcome is examined before the
        // remaining time. A result recorded during the last sleep is therefore still judged by its
        // completion time, not dismissed because the poll woke late.
        if (const auto state = requestState(requestID); state && state->recognitionOutcome) {
            if (Rules::completedWithinDeadline(state->recognitionCompletedAtUptime, deadlineUptime, uptime()))
                co_return state->recognitionOutcome;
            co_return std::nullopt;
        }
        const double remaining = deadlineUptime - uptime();
        if (remaining <= 0)
            co_return std::nullopt;
        // Sleeps 10 ms at most, and less near the end: with a deadline of 103.0 and a clock at
        // 102.996, it sleeps about 4 ms.
        const Result<void> slept = co_await velmora::sleepFor(clock(), seconds(std::min(remaining, 0.01)));
        if (!slept)
            co_return std::nullopt;
    }
}

QCoro::Task<std::optional<RecognitionOutcome>> ShortDictationFinalRecognition::finalRecognitionOutcome(
    QString requestID)
{
    QPointer<ShortDictationFinalRecognition> self(this);
    std::shared_ptr<DeliverableRequestState> state = requestState(requestID);
    if (!state)
        co_return std::nullopt;
    // With no task there is nothing to wait for, so the recorded outcome is returned as it is,
    // possibly empty.
    if (!state->task)
        co_return state->recognitionOutcome;
    // Copied out before the loop, so later waits do not depend on `state->task` still being set.
    const OneShot<RecognitionOutcome> result = state->task->result;
    double deadline = state->finalRecognitionWaitDeadlineUptime;
    for (;;) {
        const double remaining = deadline - uptime();
        if (remaining <= 0) {
            TROVLOG_ERROR(Trovlog::general,
                "Coordinator: final recognition wait expired request=%{public}s recognizer=%{public}s",
                requestID, state->recognizerID);
            co_return std::nullopt;
        }
        // Waits in slices of one second at most so that a moved deadline is noticed. With a
        // deadline of 120 and a clock at 119.4, the slice is 0.6 s; if the deadline has become 150
        // by then, the loop carries on instead of expiring.
        const std::optional<RecognitionOutcome> outcome
            = co_await result.waitFor(clock(), seconds(std::min(remaining, 1.0)));
        // Comes before the `self` check because handing back the outcome touches no member; only
        // another pass needs the object.
        if (outcome)
            co_return outcome;
        if (!self)
            co_return std::nullopt;
        // The deadline moves once the recognition has built its request.
        deadline = state->finalRecognitionWaitDeadlineUptime;
    }
}

QString ShortDictationFinalRecognition::selectRawWaitExpired(const QString& requestID,
    PostDictationAction action, const QString& fallback, const ObservationContext& context,
    double waitStarted)
{
    // The event records the configured wait, while the decision gets the measured one. With the
    // default of 3.0 the journal says 3000, yet `waitMs` may be near 0 if the deadline had passed
    // before the call.
    journalEmit(QStringLiteral("delivery.raw_wait.expired"), requestID, context.sampleDirectory,
        JsonObject { { QStringLiteral("postDictationAction"), toString(action) },
            { QStringLiteral("recognizerCancelled"), false },
            { QStringLiteral("rawWaitMs"), Rules::wholeMilliseconds(m_settings.rawDeliveryWaitSeconds) } });
    const qint64 waitMs = Rules::wholeMilliseconds(uptime() - waitStarted);
    // The recognition runs on: the structure step still waits for its text.
    return commitFallback(requestID, DeliveryFallback::rawWaitExpired, fallback, context, waitMs);
}

QString ShortDictationFinalRecognition::commitFallback(const QString& requestID,
    DeliveryFallback fallbackKind, const QString& fallback, const ObservationContext& context, qint64 waitMs)
{
    // The request may be unknown here; the source rule is then given no stored fallback source and
    // has only the text to go by.
    const std::shared_ptr<DeliverableRequestState> state = requestState(requestID);
    const DeliverySource source = Rules::fallbackSource(
        fallback, state ? std::optional<DeliverySource>(state->appleFallbackSource) : std::nullopt);
    return commitDeliveryDecision(source, Rules::fallbackReason(fallbackKind), fallback, context, waitMs);
}

void ShortDictationFinalRecognition::selectEarlyDeliveryFallback(
    const QString& requestID, DeliveryFallback usedSource)
{
    const std::shared_ptr<DeliverableRequestState> state = requestState(requestID);
    if (!state)
        return;
    // Uses the observation stored with the request, since the caller supplies only an ID. An
    // unknown ID commits nothing.
    const ObservationContext context = state->observation;
    (void)commitFallback(requestID, usedSource, state->frozenStreaming, context, 0);
}

void DeliverableRequests::add(const QString& requestID, std::shared_ptr<DeliverableRequestState> state,
    const QSet<QString>& protectedIDs)
{
    // Inserted before the size check, so the new request counts towards the limit and is itself
    // among the pruning entries. An existing entry with the same ID is replaced.
    m_requests[requestID] = std::move(state);
    if (m_requests.size() <= Rules::kRequestHistoryLimit)
        return;
    std::vector<Rules::PruneEntry> entries;
    entries.reserve(m_requests.size());
    // Sequence and running state go along with each ID so that the pruning rule can weigh age and
    // unfinished work; `protectedIDs` is consulted separately.
    for (const auto& [id, request] : m_requests)
        entries.push_back({ id, request->sequence, request->task.has_value() });
    const QStringList removed = Rules::requestsToPrune(
        std::move(entries), [&](const QString& id) { return protectedIDs.contains(id); });
    // Erasing releases only the table's reference; a coroutine already holding the state keeps it.
    for (const QString& id : removed)
        m_requests.erase(id);
}

std::shared_ptr<DeliverableRequestState> DeliverableRequests::find(const std::optional<QString>& requestID) const
{
    // An unset ID and an unknown one both give null, so callers need a single check.
    if (!requestID)
        return nullptr;
    const auto it = m_requests.find(*requestID);
    return it == m_requests.end() ? nullptr : it->second;
}

// ---- Input of the structure step

QCoro::Task<RecordingSessionState::StructureInputSnapshot>
ShortDictationFinalRecognition::finalDeliverableForStructure(
    std::optional<ObservationContext> observation, QString fallback)
{
    assertMainThread();
    QPointer<ShortDictationFinalRecognition> self(this);
    const QString deliverable = QStringLiteral("deliverable");
    const QString frozenStreaming = QStringLiteral("frozenStreaming");
    std::shared_ptr<DeliverableRequestState> state
        = observation ? requestState(observation->requestID) : nullptr;
    // A missing or mismatched request returns the caller's text for both text fields and carries
    // no request context into the snapshot.
    if (!state || !(state->observation == *observation))
        co_return RecordingSessionState::StructureInputSnapshot { frozenStreaming, fallback, fallback,
            std::nullopt };
    const ObservationContext context = *observation;

    // Sources are tried from the most settled to the least: the candidate, the recorded outcome, a
    // running recognition, then the fallback. The label passed along tells the structure step
    // whether it got recognised text or the live text.
    if (state->candidate && !TextTrimming::isBlank(*state->candidate))
        co_return contextualStructureInput(*state->candidate, deliverable, context);
    if (state->recognitionOutcome && Rules::isDeliverableText(*state->recognitionOutcome))
        co_return contextualStructureInput(state->recognitionOutcome->text, deliverable, context);
    if (state->task) {
        // Not the raw-delivery wait: the structure step wants the model's
        // text, within the recognition's own bound.
        const std::optional<RecognitionOutcome> outcome
            = co_await finalRecognitionOutcome(*context.requestID);
        if (!self)
            co_return RecordingSessionState::StructureInputSnapshot { frozenStreaming, fallback, fallback,
                std::nullopt };
        if (outcome && Rules::isDeliverableText(*outcome))
            co_return contextualStructureInput(outcome->text, deliverable, context);
    }
    // Reached when there is no task, the wait ran out, or the outcome held no deliverable text.
    co_return contextualStructureInput(fallback, frozenStreaming, context);
}

} // namespace velmora
