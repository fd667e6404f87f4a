/*
 * Requests wait in m_queue and pass one at a time through m_running to the heavy-task scheduler.
 * Both entry points, runUser and submitWarmup, go through enqueue, which announces the newcomer,
 * arms its deadlines and calls startNextIfIdle. That hands the chosen request to the coroutine
 * driveWorker, whose result comes back as a queued call to workerFinished; this empties m_running
 * and starts the next one. Deadline and cancel calls find a request by its ID: a waiting one
 * leaves the queue, while a running one is answered early and its worker told to stop. The flag
 * callerTerminalDelivered keeps such a request from being answered again when its worker ends.
 */
#include "VelmoraTrovik/llm/LocalStructureInferenceCoordinator.h"

#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraTrovik/llm/StructureWarmup.h"
#include "VelmoraTrovik/resources/LocalHeavyTaskScheduler.h"

#include <QMetaObject>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace velmora {

// The scheduler and the clock are held by reference and must outlive the lane. The scheduler is
// also used by driveWorker, which can still be under way when the lane is destroyed.
LocalStructureInferenceCoordinator::LocalStructureInferenceCoordinator(
    LocalHeavyTaskScheduler& scheduler, Clock& clock, LanguageProvider interfaceLanguage)
    : m_scheduler(scheduler), m_clock(clock), m_interfaceLanguage(std::move(interfaceLanguage))
{
}

LocalStructureInferenceCoordinator::~LocalStructureInferenceCoordinator()
{
    // Callers still waiting learn that their request will never end.
    for (Pending& pending : m_queue) {
        // Warm-ups carry no continuation, so only requests from runUser are answered here.
        // Observers are not called during destruction.
        if (pending.continuation)
            pending.continuation->fulfil(
                std::unexpected(StructureError::of(StructureError::Kind::cancelled)));
    }
    if (m_running && m_running->pending.continuation && !m_running->callerTerminalDelivered)
        m_running->pending.continuation->fulfil(
            std::unexpected(StructureError::of(StructureError::Kind::cancelled)));
    // The worker has its own copy of the request and a QPointer to the lane, so it can wind down
    // after the lane is gone and then skips its report.
    if (m_running)
        m_running->task.cancel();
}

// Keeps one remembered length per resource. With 8192 remembered and not yet expired, a request
// for 4096 gets 8192 and leaves the expiry as it was. A request for 8192 or 16384 is returned as
// asked, replaces the entry and starts a new expiry period.
qint64 LocalStructureInferenceCoordinator::effectiveResidentNumCtx(
    qint64 requested, const QString& resourceKey, double ttlSeconds, const QDateTime& now)
{
    const QDateTime expiresAt = now.addMSecs(qint64(std::llround(ttlSeconds * 1000.0)));
    auto found = m_residentNumCtxByResource.find(resourceKey);
    if (found != m_residentNumCtxByResource.end()) {
        // An entry whose expiry equals `now` already counts as expired; it is erased, and the
        // request is then treated as the first for this resource.
        if (found->expiresAt > now) {
            if (requested < found->numCtx)
                return found->numCtx;
            *found = ResidentNumCtx { requested, expiresAt };
            return requested;
        }
        m_residentNumCtxByResource.erase(found);
    }
    // The comparison is strict: 4096 itself is not stored, 4097 is. The replacement above needs no
    // such test, since it only happens when the request is at least as large as an entry that
    // passed this one.
    if (requested > kRememberedNumCtxFloor)
        m_residentNumCtxByResource.insert(resourceKey, ResidentNumCtx { requested, expiresAt });
    return requested;
}

// The parameters are taken by value because the coroutine suspends, and references to the caller's
// arguments might not last until it resumes.
QCoro::Task<LocalStructureInferenceCoordinator::Answer> LocalStructureInferenceCoordinator::runUser(
    QUuid requestID, QString resourceKey, StructureInferenceTaskKind taskKind, StructureDeadlineBudget budget,
    Observer observer, Operation operation, CancellationToken caller)
{
    // A caller that gave up before asking gets its answer without a trace.
    if (caller.isCancelled())
        co_return std::unexpected(StructureError::of(StructureError::Kind::cancelled));

    // The queue gets a copy of this one-shot while the original is awaited below, so both must
    // share one state. The answer can even be there before the wait begins: with an idle lane and
    // a total budget of 0, startNextIfIdle ends the request inside enqueue.
    OneShot<Answer> answer;
    enqueue(requestID, std::move(resourceKey), taskKind, budget, std::move(observer), answer,
        std::move(operation));

    // The caller's cancel reaches the lane as a call of its own, as when it
    // comes from another thread.
    auto hook = caller.onCancel([self = QPointer(this), requestID] {
        QMetaObject::invokeMethod(
            self.data(),
            [self, requestID] {
                if (self)
                    self->cancel(requestID);
            },
            Qt::QueuedConnection);
    });
    auto waiting = answer.wait();
    Answer result = co_await std::move(waiting);
    co_return result;
}

bool LocalStructureInferenceCoordinator::submitWarmup(
    QUuid requestID, QString resourceKey, double totalSeconds, Observer observer, Operation operation)
{
    // A merged warm-up never enters the queue. It gets a single `coalesced` snapshot, stored under
    // its own ID and naming the leader; its observer hears nothing of how the leader ends.
    if (const std::optional<QUuid> leader = warmupLeader(resourceKey)) {
        Pending merged;
        merged.requestID = requestID;
        merged.resourceKey = resourceKey;
        merged.taskKind = StructureInferenceTaskKind::warmup;
        merged.observer = std::move(observer);
        StructurePhaseSnapshot snapshot = makeSnapshot(merged, StructureInferencePhase::coalesced);
        snapshot.busyBy = StructureInferenceTaskKind::warmup;
        snapshot.warmupLeaderRequestID = *leader;
        record(merged, snapshot);
        return false;
    }
    // The floor of 10 ms gives a warm-up with a zero or negative budget a chance to start. Without
    // it, startNextIfIdle would end the request at once, because 0 ms waited already meets a
    // budget of 0 ms.
    const double seconds = std::max(totalSeconds, 0.01);
    enqueue(requestID, std::move(resourceKey), StructureInferenceTaskKind::warmup,
        StructureDeadlineBudget { seconds, seconds }, std::move(observer), std::nullopt,
        std::move(operation));
    return true;
}

// Request IDs must be unique. Cancels, deadline timers, worker reports and histories are all
// matched by ID alone, so a reused ID could be ended by the timer of an earlier request.
void LocalStructureInferenceCoordinator::enqueue(QUuid requestID, QString resourceKey,
    StructureInferenceTaskKind taskKind, StructureDeadlineBudget budget, Observer observer,
    std::optional<OneShot<Answer>> continuation, Operation operation)
{
    Pending pending;
    pending.requestID = requestID;
    pending.resourceKey = std::move(resourceKey);
    pending.taskKind = taskKind;
    pending.sequence = ++m_nextSequence;
    pending.submittedAt = m_clock.monotonicNow();
    pending.budget = budget;
    pending.operation = std::move(operation);
    pending.observer = std::move(observer);
    pending.continuation = std::move(continuation);
    m_queue.push_back(std::move(pending));

    // Only the newcomer is announced; those already waiting keep their last
    // reported place until the next refresh.
    const std::optional<StructureInferenceTaskKind> busyBy
        = m_running ? std::optional(m_running->pending.taskKind) : std::nullopt;
    // The newcomer is last in m_queue but not necessarily last in start order. If two warm-ups are
    // waiting and a short delivery arrives, its index is 2 and its reported position is 1.
    for (const StructureInferencePhase phase :
        { StructureInferencePhase::admissionWaiting, StructureInferencePhase::queued }) {
        const std::vector<std::size_t> order = orderedQueueIndices();
        const std::size_t index = m_queue.size() - 1;
        const auto place = std::find(order.begin(), order.end(), index);
        const Pending& admitted = m_queue.back();
        StructurePhaseSnapshot snapshot = makeSnapshot(admitted, phase);
        snapshot.queuePosition = qint64(place - order.begin()) + 1;
        snapshot.busyBy = busyBy;
        snapshot.totalMs = millisecondsSince(admitted.submittedAt);
        record(admitted, snapshot);
    }

    // This must come before startNextIfIdle, which may move the new entry out of the queue, so
    // that back() would no longer be this request.
    scheduleDeadlines(m_queue.back());
    // Preemption only asks the running warm-up to stop. The newcomer stays queued until
    // workerFinished reports that the lane is free.
    if (taskKind != StructureInferenceTaskKind::warmup)
        preemptWarmupIfNeeded();
    startNextIfIdle();
}

// Forecasts the whole start order without changing any state. startNextIfIdle uses just the first
// index; the rest supply the reported positions. With the counter at 0 and S1, S2, S3, U1, W1
// waiting (short deliveries, a user structure, a warm-up), the order is S1, S2, U1, S3, W1.
std::vector<std::size_t> LocalStructureInferenceCoordinator::orderedQueueIndices() const
{
    std::vector<std::size_t> shortDeliveries;
    std::vector<std::size_t> userStructures;
    std::vector<std::size_t> warmups;
    for (std::size_t i = 0; i < m_queue.size(); ++i) {
        // Each index has to land in one of the three lists, because the loop below runs until
        // `order` is as long as the queue.
        switch (m_queue[i].taskKind) {
        case StructureInferenceTaskKind::shortDelivery:
            shortDeliveries.push_back(i);
            break;
        case StructureInferenceTaskKind::userStructure:
            userStructures.push_back(i);
            break;
        case StructureInferenceTaskKind::warmup:
            warmups.push_back(i);
            break;
        }
    }
    // The queue is in admission order, so each list is sorted by sequence.
    auto takeFirst = [](std::vector<std::size_t>& list) {
        const std::size_t first = list.front();
        list.erase(list.begin());
        return first;
    };
    std::vector<std::size_t> order;
    // Starts from the real counter, so a burst already begun counts. The steps below must change
    // it by the same rule as startNextIfIdle, or the reported positions would drift from the
    // actual starts.
    int burst = m_consecutiveShortDeliveryStarts;
    while (order.size() < m_queue.size()) {
        if (!shortDeliveries.empty() && !userStructures.empty()) {
            if (burst >= kShortDeliveryBurstLimit) {
                order.push_back(takeFirst(userStructures));
                burst = 0;
            } else {
                order.push_back(takeFirst(shortDeliveries));
                ++burst;
            }
        } else if (!shortDeliveries.empty()) {
            order.push_back(takeFirst(shortDeliveries));
            burst = 0;
        } else if (!userStructures.empty()) {
            order.push_back(takeFirst(userStructures));
            burst = 0;
        } else {
            // Reached only when both other lists are empty. As `order` is still shorter than the
            // queue, a warm-up must be left to take.
            order.push_back(takeFirst(warmups));
            burst = 0;
        }
    }
    return order;
}

// Looks at the running request first, then at the queue. Since submitWarmup merges whenever this
// finds a leader, at most one warm-up per resource is waiting.
std::optional<QUuid> LocalStructureInferenceCoordinator::warmupLeader(const QString& resourceKey) const
{
    if (m_running && m_running->pending.taskKind == StructureInferenceTaskKind::warmup
        && m_running->pending.resourceKey == resourceKey)
        return m_running->pending.requestID;
    for (const Pending& pending : m_queue) {
        if (pending.taskKind == StructureInferenceTaskKind::warmup && pending.resourceKey == resourceKey)
            return pending.requestID;
    }
    return std::nullopt;
}

// callerTerminalDelivered stays false here, so the warm-up's end is still reported by
// workerFinished: as cancelled if it gave way, or as completed if it finished first.
void LocalStructureInferenceCoordinator::preemptWarmupIfNeeded()
{
    if (!m_running || m_running->pending.taskKind != StructureInferenceTaskKind::warmup
        || m_running->preemptionRequested)
        return;
    m_running->preemptionRequested = true;
    m_running->task.cancel();
}

// Does nothing while a request runs or a maintenance hold is set, so it can be called after any
// change that might have freed the lane. It loops only to get past requests whose time has run
// out; the first one still in time is started.
void LocalStructureInferenceCoordinator::startNextIfIdle()
{
    while (!m_running && !m_idleMaintenance && !m_queue.empty()) {
        const std::size_t index = orderedQueueIndices().front();
        Pending next = std::move(m_queue[index]);
        m_queue.erase(m_queue.begin() + std::ptrdiff_t(index));

        // The deadline timer is a separate call and may not have fired yet, so the elapsed time is
        // checked here as well. A total budget of 0.0015 s counts as 1 ms, and a request that has
        // waited 1 ms is ended, not started.
        const qint64 waited = millisecondsSince(next.submittedAt);
        if (waited >= wholeMilliseconds(next.budget.totalSeconds)) {
            endWaitingAtDeadline(next, StructureError::Kind::totalDeadline);
            continue;
        }

        // Checked after `next` has left the queue, so it tells whether a user structure is really
        // being passed over. A short delivery that starts with none waiting sets the counter back
        // to 0.
        const bool userStructureWaits
            = std::any_of(m_queue.begin(), m_queue.end(), [](const Pending& pending) {
                  return pending.taskKind == StructureInferenceTaskKind::userStructure;
              });
        if (next.taskKind == StructureInferenceTaskKind::shortDelivery && userStructureWaits)
            ++m_consecutiveShortDeliveryStarts;
        else
            m_consecutiveShortDeliveryStarts = 0;

        // With `next` out of the queue, those left move up and are told their new places.
        refreshQueuePositions();

        Running running;
        running.startedAt = m_clock.monotonicNow();
        running.pending = std::move(next);
        m_running = std::move(running);

        // The request is reported as started only when the heavy-task lane
        // runs it (operationStarted), after whatever recognition was ahead.
        // The worker reports back as a call of its own, after this returns.
        (void)driveWorker(QPointer(this), m_scheduler, m_running->pending, m_running->task);
        return;
    }
}

// Static and given copies, so it depends on neither the lane nor m_running once it has suspended.
// The handle is a copy too: cancelling m_running->task has to reach the token passed to the
// scheduler.
QCoro::Task<> LocalStructureInferenceCoordinator::driveWorker(
    QPointer<LocalStructureInferenceCoordinator> self, LocalHeavyTaskScheduler& scheduler, Pending pending,
    TaskHandle handle)
{
    const bool warmup = pending.taskKind == StructureInferenceTaskKind::warmup;
    // A short delivery is filed under the userStructure workload; only its interruption policy
    // sets it apart from a user structure in the scheduler.
    const LocalHeavyWorkload workload
        = warmup ? LocalHeavyWorkload::warmup : LocalHeavyWorkload::userStructure;
    // A recognition never waits on the model: it stops a warm-up, and the
    // clean-up of a short dictation, whose text is then pasted as dictated.
    const bool yieldsToRecognition = warmup || pending.taskKind == StructureInferenceTaskKind::shortDelivery;
    const LocalHeavyTaskInterruptionPolicy policy = yieldsToRecognition
        ? LocalHeavyTaskInterruptionPolicy::preemptible
        : LocalHeavyTaskInterruptionPolicy::finishCurrent;
    const QUuid startedID = pending.requestID;
    // The wrapper tells the lane about the start just before the real operation begins. It calls
    // straight into the lane, so the scheduler has to invoke it on the lane's thread.
    Operation operation = [self, startedID, inner = pending.operation](CancellationToken token) {
        if (self)
            self->operationStarted(startedID);
        return inner(std::move(token));
    };
    auto work = scheduler.run<LLMCompletion>(pending.requestID, workload, LocalHeavyTaskDeadlines {}, policy,
        {}, std::move(operation), handle.token());
    Result<LLMCompletion> result = co_await std::move(work);

    // Gives the different forms of cancellation one type, so workerFinished sees
    // StructureError::cancelled for them. Other scheduler errors pass unchanged and get their text
    // later in normalize.
    if (!result) {
        const Error& error = result.error();
        const auto* schedulerError = error.as<LocalHeavyTaskSchedulerError>();
        const bool schedulerStopped = schedulerError
            && (schedulerError->kind == LocalHeavyTaskSchedulerError::Kind::preempted
                || schedulerError->kind == LocalHeavyTaskSchedulerError::Kind::cancelled);
        // A plain cancellation (the worker's own, or a network request's) is
        // the lane's; a suppressed warm-up keeps its type for the finish.
        const bool plainCancel = !schedulerError && !error.as<StructureError>()
            && !error.as<StructureWarmup::Suppressed>() && error.isCancelled();
        if (schedulerStopped || plainCancel)
            result = std::unexpected(Error(StructureError::of(StructureError::Kind::cancelled)));
    }
    // Done before the check for the lane, so the handle is marked finished even when the lane no
    // longer exists.
    handle.markFinished();
    if (!self)
        co_return;
    const QUuid requestID = pending.requestID;
    QMetaObject::invokeMethod(
        self.data(),
        [self, requestID, result = std::move(result)]() mutable {
            if (self)
                self->workerFinished(requestID, std::move(result));
        },
        Qt::QueuedConnection);
}

void LocalStructureInferenceCoordinator::operationStarted(const QUuid& requestID)
{
    // A late start is ignored if the lane has moved on, or if the caller already has its answer
    // and should see no phase after the final one.
    if (!m_running || m_running->pending.requestID != requestID || m_running->callerTerminalDelivered)
        return;
    // Replaces the time at which the lane took the request, so the wait inside the scheduler
    // counts as queueing. Submitted at 0 ms, taken at 20 and begun at 150, a request that
    // completes at 950 reports queueMs 150, providerRunMs 800 and totalMs 950.
    m_running->startedAt = m_clock.monotonicNow();
    m_running->operationStarted = true;
    StructurePhaseSnapshot snapshot
        = makeSnapshot(m_running->pending, StructureInferencePhase::loadingOrStarting);
    snapshot.queueMs = queueTime(*m_running);
    snapshot.totalMs = millisecondsSince(m_running->pending.submittedAt);
    record(m_running->pending, snapshot);
}

void LocalStructureInferenceCoordinator::cancelWarmups()
{
    // The IDs are collected first because cancel erases from m_queue, which would invalidate the
    // iteration.
    std::vector<QUuid> waiting;
    for (const Pending& pending : m_queue) {
        if (pending.taskKind == StructureInferenceTaskKind::warmup)
            waiting.push_back(pending.requestID);
    }
    for (const QUuid& requestID : waiting)
        cancel(requestID);
    if (m_running && m_running->pending.taskKind == StructureInferenceTaskKind::warmup)
        cancel(m_running->pending.requestID);
}

// The one place where the lane is released after a run. That also holds for a request whose caller
// was answered earlier: its outcome is not reported, but the lane is freed and the next request
// started.
void LocalStructureInferenceCoordinator::workerFinished(const QUuid& requestID, Result<LLMCompletion> result)
{
    if (!m_running || m_running->pending.requestID != requestID)
        return;
    // The request is moved out and the lane emptied before anyone is notified, so isBusy and
    // currentSnapshot no longer count it. `pending` refers to the local copy and stays valid.
    Running finished = std::move(*m_running);
    m_running.reset();
    const Pending& pending = finished.pending;

    // Failures and cancellations also set the completion time, even for a request answered early.
    // Only a suppressed warm-up leaves the earlier time in place.
    const bool suppressed = !result && result.error().as<StructureWarmup::Suppressed>();
    if (!suppressed)
        m_lastCompletionByResource.insert(pending.resourceKey, m_clock.wallNow());

    if (!finished.callerTerminalDelivered) {
        const qint64 queueMs = queueTime(finished);
        const qint64 runMs = millisecondsSince(finished.startedAt);
        const qint64 totalMs = millisecondsSince(pending.submittedAt);
        if (result) {
            StructurePhaseSnapshot snapshot = makeSnapshot(pending, StructureInferencePhase::completed);
            snapshot.queueMs = queueMs;
            snapshot.totalMs = totalMs;
            record(pending, snapshot);
            if (pending.continuation) {
                StructureScheduledCompletion completion;
                completion.completion = std::move(*result);
                completion.queueMs = queueMs;
                completion.providerRunMs = runMs;
                completion.totalMs = totalMs;
                // Copied after the `completed` snapshot was recorded, so the caller's list of
                // phases includes it.
                completion.phases = m_histories[pending.requestID];
                pending.continuation->fulfil(std::move(completion));
            }
        } else {
            const StructureError error = normalize(result.error());
            const bool cancelled = error.kind == StructureError::Kind::cancelled;
            StructurePhaseSnapshot snapshot = makeSnapshot(
                pending, cancelled ? StructureInferencePhase::cancelled : StructureInferencePhase::failed);
            snapshot.queueMs = queueMs;
            snapshot.totalMs = totalMs;
            snapshot.failureKind = error.failureKind();
            record(pending, snapshot);
            if (pending.continuation)
                pending.continuation->fulfil(std::unexpected(error));
        }
    }
    // Comes last, so the finished request is reported before its successor makes any report.
    startNextIfIdle();
}

// The order matters: a StructureError keeps its exact kind, cancellations and suppressed warm-ups
// become `cancelled`, and only what is left is turned into text. The interface language is asked
// for at that moment, so the message follows the current setting.
StructureError LocalStructureInferenceCoordinator::normalize(const Error& error) const
{
    if (const auto* structureError = error.as<StructureError>())
        return *structureError;
    if (error.isCancelled() || error.as<StructureWarmup::Suppressed>())
        return StructureError::of(StructureError::Kind::cancelled);
    return StructureError::underlying(error.message(m_interfaceLanguage()));
}

// Both timers run from submission and are not withdrawn when the request ends. One that fires late
// finds no request with its ID, or one already answered, and does nothing.
void LocalStructureInferenceCoordinator::scheduleDeadlines(const Pending& pending)
{
    const QUuid requestID = pending.requestID;
    auto after = [this](double seconds, std::function<void()> fire) {
        // Delays are raised to at least 1 ms, so a zero or negative budget still gives a valid
        // timer.
        const auto delay
            = std::chrono::nanoseconds(LocalHeavyTaskScheduler::nanoseconds(std::max(seconds, 0.001)));
        m_clock.callAfter(delay, this, std::move(fire));
    };
    if (pending.budget.queueSeconds)
        after(*pending.budget.queueSeconds, [this, requestID] { expireQueue(requestID); });
    after(pending.budget.totalSeconds, [this, requestID] { expireTotal(requestID); });
}

// The request must already be out of m_queue; otherwise the refresh at the end would report a
// place for it again. The stage is `queue` even for a total deadline, since the operation never
// began, and so queueMs and totalMs are equal.
void LocalStructureInferenceCoordinator::endWaitingAtDeadline(Pending& pending, StructureError::Kind error)
{
    const StructureError failure = StructureError::of(error);
    const qint64 waited = millisecondsSince(pending.submittedAt);
    StructurePhaseSnapshot snapshot = makeSnapshot(pending, StructureInferencePhase::deadline);
    snapshot.queueMs = waited;
    snapshot.totalMs = waited;
    snapshot.failureKind = failure.failureKind();
    snapshot.deadlineStage = StructureDeadlineStage::queue;
    record(pending, snapshot);
    if (pending.continuation)
        pending.continuation->fulfil(std::unexpected(failure));
    refreshQueuePositions();
}

// Ownership passes to the caller, which must then answer the request. Once taken, it can't be
// found by another deadline or cancel, so it isn't answered twice.
std::optional<LocalStructureInferenceCoordinator::Pending> LocalStructureInferenceCoordinator::takeWaiting(
    const QUuid& requestID)
{
    const std::optional<std::size_t> index = queueIndex(requestID);
    if (!index)
        return std::nullopt;
    Pending pending = std::move(m_queue[*index]);
    m_queue.erase(m_queue.begin() + std::ptrdiff_t(*index));
    return pending;
}

void LocalStructureInferenceCoordinator::expireQueue(const QUuid& requestID)
{
    // A running or finished request is past its queue deadline's reach.
    if (std::optional<Pending> expired = takeWaiting(requestID))
        endWaitingAtDeadline(*expired, StructureError::Kind::queueDeadline);
}

// Unlike the queue deadline, this one also applies to a running request. Its stage is then
// `provider`, even if the operation is still waiting in the scheduler.
void LocalStructureInferenceCoordinator::expireTotal(const QUuid& requestID)
{
    if (std::optional<Pending> expired = takeWaiting(requestID)) {
        endWaitingAtDeadline(*expired, StructureError::Kind::totalDeadline);
        return;
    }
    if (!m_running || m_running->pending.requestID != requestID || m_running->callerTerminalDelivered)
        return;
    // The caller hears at once; the lane stays held until the worker ends.
    m_running->callerTerminalDelivered = true;
    const Pending& pending = m_running->pending;
    StructurePhaseSnapshot snapshot = makeSnapshot(pending, StructureInferencePhase::deadline);
    snapshot.queueMs = queueTime(*m_running);
    snapshot.totalMs = millisecondsSince(pending.submittedAt);
    snapshot.failureKind = StructureFailureKind::totalDeadline;
    snapshot.deadlineStage = StructureDeadlineStage::provider;
    record(pending, snapshot);
    if (pending.continuation)
        pending.continuation->fulfil(
            std::unexpected(StructureError::of(StructureError::Kind::totalDeadline)));
    // `pending` refers into m_running, so the worker is told to stop only after the report and the
    // answer have gone out.
    m_running->task.cancel();
}

// A waiting request is removed and answered at once, and the others move up. A running one is
// answered at once too, but keeps the lane until workerFinished.
void LocalStructureInferenceCoordinator::cancel(const QUuid& requestID)
{
    if (std::optional<Pending> waiting = takeWaiting(requestID)) {
        Pending& cancelled = *waiting;
        if (cancelled.continuation)
            cancelled.continuation->fulfil(
                std::unexpected(StructureError::of(StructureError::Kind::cancelled)));
        StructurePhaseSnapshot snapshot = makeSnapshot(cancelled, StructureInferencePhase::cancelled);
        snapshot.totalMs = millisecondsSince(cancelled.submittedAt);
        snapshot.failureKind = StructureFailureKind::cancelled;
        record(cancelled, snapshot);
        refreshQueuePositions();
        return;
    }
    if (!m_running || m_running->pending.requestID != requestID)
        return;
    if (!m_running->callerTerminalDelivered) {
        m_running->callerTerminalDelivered = true;
        const Pending& pending = m_running->pending;
        if (pending.continuation)
            pending.continuation->fulfil(
                std::unexpected(StructureError::of(StructureError::Kind::cancelled)));
        StructurePhaseSnapshot snapshot = makeSnapshot(pending, StructureInferencePhase::cancelled);
        snapshot.queueMs = queueTime(*m_running);
        snapshot.totalMs = millisecondsSince(pending.submittedAt);
        snapshot.failureKind = StructureFailureKind::cancelled;
        record(pending, snapshot);
    }
    // Also reached when the caller already has its answer, for instance after the total deadline;
    // then only the stop signal is repeated.
    m_running->task.cancel();
}

// Adds a `queued` snapshot to the history of each waiting request, including those whose place has
// not changed.
void LocalStructureInferenceCoordinator::refreshQueuePositions()
{
    const std::optional<StructureInferenceTaskKind> busyBy
        = m_running ? std::optional(m_running->pending.taskKind) : std::nullopt;
    const std::vector<std::size_t> order = orderedQueueIndices();
    for (std::size_t place = 0; place < order.size(); ++place) {
        const Pending& waiting = m_queue[order[place]];
        StructurePhaseSnapshot snapshot = makeSnapshot(waiting, StructureInferencePhase::queued);
        snapshot.queuePosition = qint64(place) + 1;
        snapshot.busyBy = busyBy;
        snapshot.totalMs = millisecondsSince(waiting.submittedAt);
        record(waiting, snapshot);
    }
}

bool LocalStructureInferenceCoordinator::isBusy() const
{
    return m_running || !m_queue.empty() || m_idleMaintenance;
}

// Requests can still be submitted during the hold. They queue up, their deadlines keep running,
// and they start when endIdleMaintenance is called with the token returned here.
std::optional<QUuid> LocalStructureInferenceCoordinator::beginIdleMaintenance()
{
    if (isBusy())
        return std::nullopt;
    m_idleMaintenance = QUuid::createUuid();
    return m_idleMaintenance;
}

void LocalStructureInferenceCoordinator::endIdleMaintenance(const QUuid& token)
{
    // A token from an earlier hold, or one passed when no hold is set, changes nothing.
    if (m_idleMaintenance != token)
        return;
    m_idleMaintenance.reset();
    startNextIfIdle();
}

std::optional<QDateTime> LocalStructureInferenceCoordinator::lastCompletion(const QString& resourceKey) const
{
    const auto found = m_lastCompletionByResource.constFind(resourceKey);
    if (found == m_lastCompletionByResource.constEnd())
        return std::nullopt;
    return *found;
}

// Histories are kept after a request ends, so this also answers for finished, cancelled and merged
// ones. An unknown ID gives an empty list.
QList<StructurePhaseSnapshot> LocalStructureInferenceCoordinator::snapshot(const QUuid& requestID) const
{
    const auto found = m_histories.find(requestID);
    return found == m_histories.end() ? QList<StructurePhaseSnapshot> {} : found->second;
}

// Before the operation starts this is usually the last `queued` report. After an early answer it
// is the deadline or cancelled snapshot, though the worker still holds the lane.
std::optional<StructurePhaseSnapshot> LocalStructureInferenceCoordinator::currentSnapshot() const
{
    if (!m_running)
        return std::nullopt;
    const auto found = m_histories.find(m_running->pending.requestID);
    if (found == m_histories.end() || found->second.isEmpty())
        return std::nullopt;
    return found->second.last();
}

// The history is updated first, so an observer that calls snapshot() finds the new entry.
// Observers run inside this call while callers hold references and indices into m_queue or
// m_running, so they must not submit or cancel requests directly.
void LocalStructureInferenceCoordinator::record(const Pending& pending, StructurePhaseSnapshot snapshot)
{
    m_histories[pending.requestID].append(snapshot);
    if (pending.observer)
        pending.observer(snapshot);
}

StructurePhaseSnapshot LocalStructureInferenceCoordinator::makeSnapshot(
    const Pending& pending, StructureInferencePhase phase) const
{
    StructurePhaseSnapshot snapshot;
    snapshot.requestID = pending.requestID;
    snapshot.taskKind = pending.taskKind;
    snapshot.phase = phase;
    return snapshot;
}

std::optional<std::size_t> LocalStructureInferenceCoordinator::queueIndex(const QUuid& requestID) const
{
    const auto found = std::find_if(m_queue.begin(), m_queue.end(),
        [&requestID](const Pending& pending) { return pending.requestID == requestID; });
    if (found == m_queue.end())
        return std::nullopt;
    return std::size_t(found - m_queue.begin());
}

qint64 LocalStructureInferenceCoordinator::queueTime(const Running& running) const
{
    if (!running.operationStarted)
        return millisecondsSince(running.pending.submittedAt);
    return nonNegativeMilliseconds(
        running.pending.submittedAt.time_since_epoch().count(), running.startedAt.time_since_epoch().count());
}

// Measured on the monotonic clock, so a change of the system time doesn't affect waits or
// deadlines. Wall time is used only for lastCompletion and the remembered context lengths.
qint64 LocalStructureInferenceCoordinator::millisecondsSince(Clock::TimePoint start) const
{
    return nonNegativeMilliseconds(
        start.time_since_epoch().count(), m_clock.monotonicNow().time_since_epoch().count());
}

qint64 LocalStructureInferenceCoordinator::wholeMilliseconds(double seconds)
{
    // An infinite budget becomes the largest qint64, which no wait reaches in practice. NaN and
    // negative infinity become 0, so such a request is ended instead of started.
    if (!std::isfinite(seconds))
        return seconds > 0 ? std::numeric_limits<qint64>::max() : 0;
    return qint64(std::trunc(seconds * 1000.0));
}

} // namespace velmora
