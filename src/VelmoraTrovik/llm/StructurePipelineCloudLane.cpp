/*
 * Runs one cloud call against its time limits and the caller's cancel. runWithoutLocalLane starts
 * a worker, which awaits the provider operation, and a monitor, which watches the clock; these two
 * and the caller's cancel compete to fill one gate, and the caller receives what filled it first.
 * The operation's progress reaches the monitor through a CloudStreamActivity that both sides share
 * under its lock. Both tasks start before their handles are attached to the cancellation object,
 * so that object copes with a worker that ends, or a cancel that comes, before then.
 */
#include "VelmoraTrovik/llm/StructurePipeline.h"

#include "VelmoraBase/concurrency/OneShot.h"
#include "VelmoraBase/concurrency/SleepFor.h"
#include "VelmoraBase/concurrency/TaskHandle.h"

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

using LaneAnswer = std::expected<StructureScheduledCompletion, StructureError>;

constexpr std::chrono::seconds kMonitorTick { 1 };
// Lower bound of a pause, so that a limit about to fall due does not make the monitor spin.
constexpr std::chrono::milliseconds kMonitorMinimumTick { 10 };
// Unless a short delivery asks for its own, shorter limit.
constexpr std::chrono::seconds kFirstResponseFloor { 180 };
constexpr std::chrono::seconds kIdleFloor { 1 };
constexpr std::chrono::seconds kOverallDeadline { 300 };

// The single resume in front of the caller: the first outcome wins.
using CompletionGate = OneShot<LaneAnswer>;

// Ties the caller's cancel to the call's two tasks.
class WithoutLocalLaneCancellation {
public:
    explicit WithoutLocalLaneCancellation(CompletionGate gate) : m_gate(std::move(gate)) { }

    // The worker may have run to its end before this call, when markWorkerFinished found no
    // deadline handle to cancel. The flag it left behind makes this method stop the monitor
    // instead.
    void attach(TaskHandle worker, TaskHandle deadline)
    {
        bool workerFinished = false;
        {
            std::lock_guard guard(m_lock);
            m_worker = worker;
            m_deadline = deadline;
            workerFinished = m_workerFinished;
        }
        // Handles are cancelled outside the lock: a cancel that resumed the worker in place could
        // reach markWorkerFinished, which takes the same non-recursive mutex.
        if (workerFinished)
            deadline.cancel();
    }

    // The worker's last step: the monitor has nothing left to watch.
    void markWorkerFinished()
    {
        std::optional<TaskHandle> deadline;
        {
            std::lock_guard guard(m_lock);
            m_workerFinished = true;
            deadline = m_deadline;
        }
        if (deadline)
            deadline->cancel();
    }

    // Before attach both handles are empty and only the gate is filled, so runWithoutLocalLane
    // calls this again once they are attached. A repeated call is harmless to the answer, since
    // the gate keeps its first outcome.
    void cancel()
    {
        std::optional<TaskHandle> worker;
        std::optional<TaskHandle> deadline;
        {
            std::lock_guard guard(m_lock);
            worker = m_worker;
            deadline = m_deadline;
        }
        if (worker)
            worker->cancel();
        if (deadline)
            deadline->cancel();
        // Filled here rather than left to the worker, so the caller need not wait for an operation
        // that is slow to notice its token.
        m_gate.fulfil(std::unexpected(StructureError::of(StructureError::Kind::cancelled)));
    }

private:
    std::mutex m_lock;
    CompletionGate m_gate;
    std::optional<TaskHandle> m_worker;
    std::optional<TaskHandle> m_deadline;
    bool m_workerFinished = false;
};

// The order matters: a StructureError keeps its own kind, a plain cancel becomes the cancelled
// kind, and only the rest is reduced to message text in the given language.
StructureError laneError(const Error& error, AppLanguage language)
{
    if (const auto* structureError = error.as<StructureError>())
        return *structureError;
    if (error.isCancelled())
        return StructureError::of(StructureError::Kind::cancelled);
    return StructureError::underlying(error.message(language));
}

StructurePhaseSnapshot laneSnapshot(const QUuid& requestID, StructureInferenceTaskKind taskKind,
    StructureInferencePhase phase, qint64 totalMs)
{
    StructurePhaseSnapshot snapshot;
    snapshot.requestID = requestID;
    snapshot.taskKind = taskKind;
    snapshot.phase = phase;
    snapshot.queueMs = 0;
    snapshot.totalMs = totalMs;
    return snapshot;
}

// Apart from the clock, the arguments are taken by value, because the worker can outlive the
// caller's wait when a deadline or cancel wins. The clock must stay valid until the worker is done
// with it.
QCoro::Task<> runWorker(Clock& clock, AppLanguage language, Clock::TimePoint start, QUuid requestID,
    StructureInferenceTaskKind taskKind, StructurePipeline::PhaseObserver observer,
    std::function<QCoro::Task<Result<LLMCompletion>>(CancellationToken)> operation, TaskHandle handle,
    CompletionGate gate, std::shared_ptr<WithoutLocalLaneCancellation> cancellation)
{
    const StructurePhaseSnapshot started
        = laneSnapshot(requestID, taskKind, StructureInferencePhase::loadingOrStarting, 0);
    if (observer)
        observer(started);
    auto call = operation(handle.token());
    Result<LLMCompletion> result = co_await std::move(call);
    // An answer that comes after a deadline or the caller's cancel is dropped
    // without a report: the observer already saw the call end.
    if (!gate.isFulfilled()) {
        if (result) {
            // Counted from the start taken in runWithoutLocalLane. With no queue time, the same
            // value serves as provider time and total time.
            const qint64 elapsed = nonNegativeMilliseconds(
                start.time_since_epoch().count(), clock.monotonicNow().time_since_epoch().count());
            const StructurePhaseSnapshot completed
                = laneSnapshot(requestID, taskKind, StructureInferencePhase::completed, elapsed);
            if (observer)
                observer(completed);
            StructureScheduledCompletion completion;
            completion.completion = std::move(*result);
            completion.queueMs = 0;
            completion.providerRunMs = elapsed;
            completion.totalMs = elapsed;
            completion.phases = { started, completed };
            gate.fulfil(std::move(completion));
        } else {
            // A failure reaches the caller through the gate alone; the observer gets no completed
            // phase for it.
            gate.fulfil(std::unexpected(laneError(result.error(), language)));
        }
    }
    handle.markFinished();
    cancellation->markWorkerFinished();
}

// Checks, at least once a tick and again when a limit falls due, whether the
// call has gone quiet for too long or run past the overall limit; a deadline
// that wins the gate stops the worker. A short delivery's overall limit is
// its own time-out, so a trickling stream cannot outlast it.
QCoro::Task<> runMonitor(Clock& clock, double timeoutSeconds,
    std::shared_ptr<StructurePipeline::CloudStreamActivity> activity, TaskHandle handle, TaskHandle worker,
    CompletionGate gate)
{
    using Seconds = std::chrono::duration<double>;
    // Infinity and not-a-number become 1e9 seconds, which the duration casts below can take; a
    // negative time-out becomes 0.
    const Seconds timeout(std::isfinite(timeoutSeconds) ? std::max(timeoutSeconds, 0.0) : 1e9);
    const Seconds overall = activity->obeysCallerFirstResponseTimeout
        ? std::min(timeout, Seconds(kOverallDeadline))
        : Seconds(kOverallDeadline);
    // With a time-out of 60 s the first response may take 180 s, or 60 s for a short delivery;
    // after the first activity the limit is 60 s for both. With 0.4 s, a stream that has begun
    // still gets 1 s between activities.
    const auto quietLimit = [&](const StructurePipeline::CloudStreamActivity::Reading& reading) {
        if (reading.hasObservedActivity)
            return std::max(timeout, Seconds(kIdleFloor));
        if (!activity->obeysCallerFirstResponseTimeout)
            return std::max(timeout, Seconds(kFirstResponseFloor));
        return timeout;
    };
    Clock::Duration pause = kMonitorTick;
    for (;;) {
        if (handle.isCancelled())
            break;
        auto tick = sleepFor(clock, pause, handle.token());
        const Result<void> slept = co_await std::move(tick);
        // The sleep ends early when the handle is cancelled, as it is once the worker finishes;
        // the monitor then leaves without touching the gate.
        if (!slept)
            break;
        const StructurePipeline::CloudStreamActivity::Reading reading = activity->read();
        const Seconds limit = quietLimit(reading);
        // Taken after the reading, so on a monotonic clock neither difference below is negative.
        const Clock::TimePoint now = clock.monotonicNow();
        std::optional<StructureError::Kind> expired;
        // Tested before the overall limit because both can fall due together: a short delivery of
        // 60 s with no activity reaches both at 60 s and is reported as a first-response time-out.
        if (now - reading.lastActivityAt >= limit)
            expired = reading.hasObservedActivity ? StructureError::Kind::cloudResponseIdleTimeout
                                                  : StructureError::Kind::cloudFirstResponseTimeout;
        else if (now - reading.startedAt >= overall)
            expired = StructureError::Kind::cloudResponseDeadline;
        const auto untilDue = std::min(std::chrono::duration_cast<Clock::Duration>(limit)
                - (now - reading.lastActivityAt),
            std::chrono::duration_cast<Clock::Duration>(overall) - (now - reading.startedAt));
        // With 20 s left the pause is 1 s, with 300 ms left it is 300 ms, and with 4 ms left it is
        // 10 ms. Activity during the pause moves the idle limit, which the next round works out
        // afresh.
        pause = std::clamp<Clock::Duration>(untilDue, kMonitorMinimumTick, kMonitorTick);
        if (expired) {
            // The gate is filled before the worker is cancelled, so the worker's own cancelled
            // error cannot replace the time-out.
            if (gate.fulfil(std::unexpected(StructureError::of(*expired))))
                worker.cancel();
            break;
        }
    }
    handle.markFinished();
}

} // namespace

// Both times start equal, so the first-response limit runs from the construction of this object,
// which comes before the worker starts.
StructurePipeline::CloudStreamActivity::CloudStreamActivity(
    Clock& clock, bool obeysCallerFirstResponseTimeout)
    : obeysCallerFirstResponseTimeout(obeysCallerFirstResponseTimeout), m_clock(clock)
{
    m_reading.startedAt = clock.monotonicNow();
    m_reading.lastActivityAt = m_reading.startedAt;
}

// Restarts the quiet period and switches the monitor from the first-response limit to the idle
// one. The start time stays, so activity never extends the overall limit.
void StructurePipeline::CloudStreamActivity::recordActivity()
{
    const Clock::TimePoint now = m_clock.monotonicNow();
    std::lock_guard guard(m_lock);
    m_reading.lastActivityAt = now;
    m_reading.hasObservedActivity = true;
}

StructurePipeline::CloudStreamActivity::Reading StructurePipeline::CloudStreamActivity::read() const
{
    // Copies the whole reading under the lock, so its flag and times belong together.
    std::lock_guard guard(m_lock);
    return m_reading;
}

QCoro::Task<StructurePipeline::LaneAnswer> StructurePipeline::runWithoutLocalLane(Clock& clock,
    AppLanguage language, QUuid requestID, double timeoutSeconds, StructureInferenceTaskKind taskKind,
    std::shared_ptr<CloudStreamActivity> activity, PhaseObserver observer, CloudOperation operation,
    CancellationToken caller)
{
    CompletionGate gate;
    auto cancellation = std::make_shared<WithoutLocalLaneCancellation>(gate);
    // Registered before the tasks start, so a cancel during their start still fills the gate. The
    // callback shares ownership of the cancellation object.
    auto hook = caller.onCancel([cancellation] { cancellation->cancel(); });

    const Clock::TimePoint start = clock.monotonicNow();
    TaskHandle worker;
    TaskHandle deadline;
    (void)runWorker(clock, language, start, requestID, taskKind, std::move(observer), std::move(operation),
        worker, gate, cancellation);
    (void)runMonitor(clock, timeoutSeconds, std::move(activity), deadline, worker, gate);
    // Only now can a cancel reach the tasks. The check that follows catches one that fired
    // earlier, when there were no handles to cancel.
    cancellation->attach(worker, deadline);
    if (caller.isCancelled())
        cancellation->cancel();

    auto outcome = gate.wait();
    LaneAnswer answer = co_await std::move(outcome);
    // Held until the answer is in, since the caller's cancel must work throughout the wait.
    hook.reset();
    co_return answer;
}

} // namespace velmora
