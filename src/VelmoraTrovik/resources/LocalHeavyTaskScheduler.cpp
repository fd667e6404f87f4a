/*
 * Runs heavy jobs one at a time by moving each request from a sorted queue into a single running
 * slot. A request is checked, queued, given its timers, may ask the running job to stop, and
 * starts once the slot is empty; the end of a worker frees the slot and pulls in the next.
 * Stopping is cooperative: preemption, cancellation and the total deadline cancel the worker's
 * handle, but the slot stays taken until that worker reports back. The queue, the slot and the
 * timer map are shared by these steps without a lock, and a request ID ties their entries
 * together.
 */
#include "VelmoraTrovik/resources/LocalHeavyTaskScheduler.h"

#include "VelmoraBase/log/Trovlog.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmora {

namespace {

// The scheduler whose operation is making its first, synchronous stretch on
// this thread, if any.
thread_local const LocalHeavyTaskScheduler* t_startingWorkerOf = nullptr;

} // namespace

std::optional<LocalHeavyWorkload> localHeavyWorkloadFromRaw(int raw)
{
    // The upper bound is the highest enumerator, so a new workload needs it raised: 3 gives
    // deliveryASR, 4 gives nothing.
    if (raw < 0 || raw > 3)
        return std::nullopt;
    return static_cast<LocalHeavyWorkload>(raw);
}

QString toString(LocalHeavyWorkload workload)
{
    switch (workload) {
    case LocalHeavyWorkload::warmup:
        return QStringLiteral("warmup");
    case LocalHeavyWorkload::userStructure:
        return QStringLiteral("userStructure");
    case LocalHeavyWorkload::longSessionASR:
        return QStringLiteral("longSessionASR");
    case LocalHeavyWorkload::deliveryASR:
        return QStringLiteral("deliveryASR");
    }
    return {};
}

// Queue order and preemption use the raw value, not this result, so the two recognition workloads
// share a priority here yet still rank 3 over 2 in the lane.
LocalHeavyTaskPriority workerPriority(LocalHeavyWorkload workload)
{
    switch (workload) {
    case LocalHeavyWorkload::warmup:
        return LocalHeavyTaskPriority::utility;
    case LocalHeavyWorkload::userStructure:
        return LocalHeavyTaskPriority::medium;
    case LocalHeavyWorkload::longSessionASR:
    case LocalHeavyWorkload::deliveryASR:
        return LocalHeavyTaskPriority::userInitiated;
    }
    return LocalHeavyTaskPriority::utility;
}

QString errorDomain(const LocalHeavyTaskSchedulerError&)
{
    return QStringLiteral("Velmora.LocalHeavyTaskScheduler");
}

// Codes follow the declaration order of Kind, from 1 for preempted to 5 for duplicateRequestID;
// reordering the enumerators would change them.
int errorCode(const LocalHeavyTaskSchedulerError& error)
{
    return static_cast<int>(error.kind) + 1;
}

// The text is the same for every language. A preemption also names the newcomer, as in
// "preempted(by: deliveryASR)".
QString errorMessage(const LocalHeavyTaskSchedulerError& error, AppLanguage)
{
    switch (error.kind) {
    case LocalHeavyTaskSchedulerError::Kind::preempted:
        return QStringLiteral("preempted(by: %1)")
            .arg(error.preemptedBy ? toString(*error.preemptedBy) : QString());
    case LocalHeavyTaskSchedulerError::Kind::queueDeadline:
        return QStringLiteral("queueDeadline");
    case LocalHeavyTaskSchedulerError::Kind::totalDeadline:
        return QStringLiteral("totalDeadline");
    case LocalHeavyTaskSchedulerError::Kind::cancelled:
        return QStringLiteral("cancelled");
    case LocalHeavyTaskSchedulerError::Kind::duplicateRequestID:
        return QStringLiteral("duplicateRequestID");
    }
    return {};
}

// Preemption and both deadlines do not count as cancellation here, even where they cancelled the
// worker too.
bool errorIsCancellation(const LocalHeavyTaskSchedulerError& error)
{
    return error.kind == LocalHeavyTaskSchedulerError::Kind::cancelled;
}

LocalHeavyTaskScheduler::WorkerScope::WorkerScope(const LocalHeavyTaskScheduler* scheduler)
    : previous(t_startingWorkerOf)
{
    t_startingWorkerOf = scheduler;
}

// Runs twice in driveWorker: explicitly before the operation is awaited, then from the destructor.
// The flag makes the second call do nothing, so it cannot overwrite a marker set since. Were the
// marker kept across the await, unrelated submissions on this thread would be refused as nested.
void LocalHeavyTaskScheduler::WorkerScope::leave()
{
    if (!active)
        return;
    active = false;
    t_startingWorkerOf = previous;
}

// The clock is held by reference and used again in the destructor, so it must outlive the
// scheduler.
LocalHeavyTaskScheduler::LocalHeavyTaskScheduler(Clock& clock, Observer stateObserver)
    : m_clock(clock), m_stateObserver(std::move(stateObserver))
{
}

LocalHeavyTaskScheduler::~LocalHeavyTaskScheduler()
{
    for (const auto& [id, tasks] : m_deadlineTasks) {
        if (tasks.queue)
            m_clock.cancel(*tasks.queue);
        if (tasks.total)
            m_clock.cancel(*tasks.total);
    }
    // Nothing runs the lane any more: every caller still waiting gets its
    // answer, and the running work is told to stop (its end reaches no one).
    std::vector<Pending> queued = std::move(m_queue);
    m_queue.clear();
    for (const Pending& pending : queued)
        pending.failConsumer(LocalHeavyTaskSchedulerError::cancelled());
    if (m_running) {
        if (!m_running->consumerResolved)
            m_running->pending.failConsumer(LocalHeavyTaskSchedulerError::cancelled());
        m_running->worker.cancel();
    }
}

LocalHeavyTaskSchedulerSnapshot LocalHeavyTaskScheduler::snapshot() const
{
    return makeSnapshot();
}

quint64 LocalHeavyTaskScheduler::nanoseconds(double seconds)
{
    if (!std::isfinite(seconds))
        return std::numeric_limits<quint64>::max();
    if (seconds < 0)
        return 0;
    // The cap keeps the product inside 64 bits: 18446744073 s times 1e9 is about 1.84467440730e19,
    // just under 2^64 at about 1.84467440737e19. A usual value such as 0.25 gives 250000000.
    const double capped = std::min(seconds, 18446744073.0);
    return static_cast<quint64>(capped * 1e9);
}

// All refusals come before any state changes, so a refused request takes no sequence number, arms
// no timer and emits no event. Its answer is given before false is returned, which is why run can
// still await it.
bool LocalHeavyTaskScheduler::enqueue(Submission submission)
{
    // The marker catches a submission made before the operation first suspends; the token
    // comparison catches later ones that pass on the operation's own token.
    const bool nested
        = t_startingWorkerOf == this || (m_running && submission.callerToken == m_running->worker.token());
    if (nested) {
        TROVLOG_ERROR(
            Trovlog::general(), "LocalHeavyTaskScheduler: nested submission from a running job refused");
        Q_ASSERT_X(false, "LocalHeavyTaskScheduler::run",
            "a running job submitted to its own lane and would wait on itself");
        submission.failConsumer(LocalHeavyTaskSchedulerError::cancelled());
        return false;
    }
    // IDs are compared with queued and running requests alone, so an ID can be used again once its
    // earlier request has left the lane.
    if (contains(submission.requestID)) {
        submission.failConsumer(LocalHeavyTaskSchedulerError::duplicateRequestID());
        return false;
    }
    if (submission.callerToken.isCancelled()) {
        submission.failConsumer(LocalHeavyTaskSchedulerError::cancelled());
        return false;
    }
    Pending pending;
    pending.requestID = submission.requestID;
    pending.workload = submission.workload;
    pending.sequence = ++m_nextSequence;
    pending.submittedAt = m_clock.monotonicNow();
    pending.deadlines = submission.deadlines;
    pending.interruptionPolicy = submission.interruptionPolicy;
    pending.observer = std::move(submission.observer);
    pending.makeWorker = std::move(submission.makeWorker);
    pending.failConsumer = std::move(submission.failConsumer);

    // Stored as a copy because the local record is still read by the calls below, after sorting
    // may have moved the queued one.
    m_queue.push_back(pending);
    // Higher rank first; within a rank, earlier submission first.
    std::stable_sort(m_queue.begin(), m_queue.end(), [](const Pending& a, const Pending& b) {
        if (a.workload != b.workload)
            return rawValue(a.workload) > rawValue(b.workload);
        return a.sequence < b.sequence;
    });
    // The timers must exist before startNextIfIdle, which looks up the queue timer and cancels it
    // when this request starts at once.
    scheduleDeadlines(pending);
    emitEvent({ LocalHeavyTaskSchedulerEventKind::Kind::queued, {} }, pending);
    requestPreemption(pending.workload);
    startNextIfIdle();
    return true;
}

bool LocalHeavyTaskScheduler::contains(const QUuid& requestID) const
{
    if (m_running && m_running->pending.requestID == requestID)
        return true;
    return std::any_of(
        m_queue.begin(), m_queue.end(), [&](const Pending& p) { return p.requestID == requestID; });
}

// Only a strictly higher rank interrupts: deliveryASR (3) stops a preemptible userStructure (1),
// while a second longSessionASR waits behind the first. The caller of the stopped job gets its
// answer later, in workerCompleted.
void LocalHeavyTaskScheduler::requestPreemption(LocalHeavyWorkload workload)
{
    if (!m_running || m_running->pending.interruptionPolicy != LocalHeavyTaskInterruptionPolicy::preemptible
        || rawValue(m_running->pending.workload) >= rawValue(workload))
        return;
    // Keeps the highest rank that asked. If a warmup is interrupted by deliveryASR and then
    // longSessionASR arrives, the error still names deliveryASR, though the second event names
    // longSessionASR.
    if (!m_running->preemptedBy || rawValue(*m_running->preemptedBy) < rawValue(workload))
        m_running->preemptedBy = workload;
    m_running->cancellationRequested = true;
    m_running->worker.cancel();
    emitEvent(LocalHeavyTaskSchedulerEventKind::cancellationRequestedBy(workload), m_running->pending);
}

void LocalHeavyTaskScheduler::startNextIfIdle()
{
    if (m_running || m_queue.empty())
        return;
    Pending head = std::move(m_queue.front());
    m_queue.erase(m_queue.begin());
    // The queue deadline covers waiting time alone; the total timer keeps running from admission.
    cancelQueueDeadline(head.requestID);
    TaskHandle worker;
    // The worker starts from the event loop, so its completion can never be
    // handled before its running record exists, even when it does not suspend.
    QMetaObject::invokeMethod(
        this, [make = head.makeWorker, worker] { make(worker); }, Qt::QueuedConnection);
    // The lambda above has already copied makeWorker, so the record can be moved from here.
    m_running = Running { std::move(head), worker, false, false, std::nullopt };
    emitEvent({ LocalHeavyTaskSchedulerEventKind::Kind::running, {} }, m_running->pending);
}

void LocalHeavyTaskScheduler::workerCompleted(const QUuid& requestID, Deliver deliver)
{
    // A completion that does not match the running request is dropped, so it cannot free a slot
    // held by another.
    if (!m_running || m_running->pending.requestID != requestID)
        return;
    // The slot is emptied before the event goes out, so the workerFinished snapshot shows no
    // running job.
    Running finished = std::move(*m_running);
    m_running.reset();
    cancelDeadlines(requestID);
    emitEvent({ LocalHeavyTaskSchedulerEventKind::Kind::workerFinished, {} }, finished.pending);
    // A caller already answered by a cancel or the total deadline is not answered again. Otherwise
    // a recorded preemption wins over the outcome, even if the operation finished with a result.
    if (!finished.consumerResolved) {
        if (finished.preemptedBy)
            finished.pending.failConsumer(LocalHeavyTaskSchedulerError::preempted(*finished.preemptedBy));
        else
            deliver();
    }
    startNextIfIdle();
}

std::optional<Clock::CallId> LocalHeavyTaskScheduler::startTimer(double seconds, std::function<void()> fire)
{
    const quint64 ns = nanoseconds(seconds);
    // Beyond what the monotonic clock can add without overflow the timer
    // would fire only after centuries: treat it as never.
    constexpr quint64 kLongest = quint64(100) * 365 * 24 * 3600 * 1000000000ull;
    // A hundred years is about 3.15e18 ns, which fits the signed cast below. An infinite or NaN
    // deadline arrives as the largest value and so gets no timer.
    if (ns > kLongest)
        return std::nullopt;
    return m_clock.callAfter(Clock::Duration(static_cast<qint64>(ns)), this, std::move(fire));
}

// Both timers start together. With 5 s for the queue and 30 s in total, a request that starts
// after 3 s loses the first timer and has 27 s left to run.
void LocalHeavyTaskScheduler::scheduleDeadlines(const Pending& pending)
{
    DeadlineTasks tasks;
    const QUuid id = pending.requestID;
    if (pending.deadlines.queueSeconds)
        tasks.queue = startTimer(*pending.deadlines.queueSeconds, [this, id] { expireQueue(id); });
    if (pending.deadlines.totalSeconds)
        tasks.total = startTimer(*pending.deadlines.totalSeconds, [this, id] { expireTotal(id); });
    m_deadlineTasks[id] = tasks;
}

// The request leaves the queue before its event is emitted, so the snapshot no longer lists it.
// The false result lets expireTotal and cancel go on to check the running slot.
bool LocalHeavyTaskScheduler::failQueued(
    const QUuid& requestID, LocalHeavyTaskSchedulerError error, LocalHeavyTaskSchedulerEventKind::Kind event)
{
    auto it = std::find_if(
        m_queue.begin(), m_queue.end(), [&](const Pending& p) { return p.requestID == requestID; });
    if (it == m_queue.end())
        return false;
    Pending pending = std::move(*it);
    m_queue.erase(it);
    cancelDeadlines(requestID);
    pending.failConsumer(std::move(error));
    emitEvent({ event, {} }, pending);
    return true;
}

// Does nothing if the request has already left the queue.
void LocalHeavyTaskScheduler::expireQueue(const QUuid& requestID)
{
    failQueued(
        requestID, LocalHeavyTaskSchedulerError::queueDeadline(), LocalHeavyTaskSchedulerEventKind::Kind::queueDeadline);
}

void LocalHeavyTaskScheduler::expireTotal(const QUuid& requestID)
{
    if (failQueued(requestID, LocalHeavyTaskSchedulerError::totalDeadline(),
            LocalHeavyTaskSchedulerEventKind::Kind::totalDeadline))
        return;
    if (m_running && m_running->pending.requestID == requestID && !m_running->consumerResolved) {
        // Set so that workerCompleted will not answer a second time. The caller is released now,
        // while the job holds the lane until its worker ends.
        m_running->consumerResolved = true;
        m_running->cancellationRequested = true;
        m_running->pending.failConsumer(LocalHeavyTaskSchedulerError::totalDeadline());
        m_running->worker.cancel();
        cancelDeadlines(requestID);
        emitEvent({ LocalHeavyTaskSchedulerEventKind::Kind::totalDeadline, {} }, m_running->pending);
    }
}

void LocalHeavyTaskScheduler::cancel(const QUuid& requestID)
{
    if (failQueued(requestID, LocalHeavyTaskSchedulerError::cancelled(),
            LocalHeavyTaskSchedulerEventKind::Kind::callerCancelled))
        return;
    if (m_running && m_running->pending.requestID == requestID) {
        // The total deadline may have answered this caller already; the worker is still cancelled
        // and the event still emitted.
        if (!m_running->consumerResolved) {
            m_running->consumerResolved = true;
            m_running->pending.failConsumer(LocalHeavyTaskSchedulerError::cancelled());
        }
        m_running->cancellationRequested = true;
        m_running->worker.cancel();
        cancelDeadlines(requestID);
        emitEvent({ LocalHeavyTaskSchedulerEventKind::Kind::callerCancelled, {} }, m_running->pending);
    }
}

void LocalHeavyTaskScheduler::cancelQueueDeadline(const QUuid& requestID)
{
    auto it = m_deadlineTasks.find(requestID);
    if (it == m_deadlineTasks.end())
        return;
    if (it->second.queue)
        m_clock.cancel(*it->second.queue);
    // The entry stays for the total timer; clearing this half keeps cancelDeadlines from
    // cancelling the same call again.
    it->second.queue.reset();
}

void LocalHeavyTaskScheduler::cancelDeadlines(const QUuid& requestID)
{
    auto it = m_deadlineTasks.find(requestID);
    if (it == m_deadlineTasks.end())
        return;
    if (it->second.queue)
        m_clock.cancel(*it->second.queue);
    if (it->second.total)
        m_clock.cancel(*it->second.total);
    m_deadlineTasks.erase(it);
}

// The request's own observer is told first, then the scheduler-wide one, both with the same event.
// The cancellation flag comes from the running slot, so queued requests and workerFinished events
// carry false.
void LocalHeavyTaskScheduler::emitEvent(LocalHeavyTaskSchedulerEventKind kind, const Pending& pending)
{
    LocalHeavyTaskDescriptor descriptor { pending.requestID, pending.workload, pending.sequence, false };
    if (m_running && m_running->pending.requestID == pending.requestID)
        descriptor.cancellationRequested = m_running->cancellationRequested;
    const LocalHeavyTaskSchedulerEvent event { kind, descriptor, makeSnapshot() };
    if (pending.observer)
        pending.observer(event);
    if (m_stateObserver)
        m_stateObserver(event);
}

// Queued entries keep the queue's order, so the first one listed is the next to start unless a
// higher rank arrives.
LocalHeavyTaskSchedulerSnapshot LocalHeavyTaskScheduler::makeSnapshot() const
{
    LocalHeavyTaskSchedulerSnapshot snapshot;
    if (m_running) {
        const Pending& p = m_running->pending;
        snapshot.running = LocalHeavyTaskDescriptor { p.requestID, p.workload, p.sequence,
            m_running->cancellationRequested };
    }
    for (const Pending& p : m_queue)
        snapshot.queued.push_back({ p.requestID, p.workload, p.sequence, false });
    return snapshot;
}

} // namespace velmora
