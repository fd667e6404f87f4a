#pragma once

#include "VelmoraBase/concurrency/CancellationToken.h"
#include "VelmoraBase/concurrency/OneShot.h"
#include "VelmoraBase/concurrency/TaskHandle.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/core/Error.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace velmora {

// The kind of heavy local work; the raw value is the priority, higher first.
enum class LocalHeavyWorkload { warmup = 0, userStructure = 1, longSessionASR = 2, deliveryASR = 3 };

inline constexpr int rawValue(LocalHeavyWorkload workload)
{
    return static_cast<int>(workload);
}
// Nothing for a value outside 0...3.
std::optional<LocalHeavyWorkload> localHeavyWorkloadFromRaw(int raw);
QString toString(LocalHeavyWorkload workload);

// How eagerly the worker of a workload runs; informative on this platform,
// where every worker is a coroutine on the scheduler's thread.
enum class LocalHeavyTaskPriority { utility, medium, userInitiated };
LocalHeavyTaskPriority workerPriority(LocalHeavyWorkload workload);

// Both counted in seconds from admission; absent means no such deadline.
struct LocalHeavyTaskDeadlines {
    std::optional<double> queueSeconds;
    std::optional<double> totalSeconds;
    bool operator==(const LocalHeavyTaskDeadlines&) const = default;
};

enum class LocalHeavyTaskInterruptionPolicy { preemptible, finishCurrent };

struct LocalHeavyTaskDescriptor {
    QUuid requestID;
    LocalHeavyWorkload workload = LocalHeavyWorkload::warmup;
    quint64 sequence = 0;
    bool cancellationRequested = false;
    bool operator==(const LocalHeavyTaskDescriptor&) const = default;
};

struct LocalHeavyTaskSchedulerSnapshot {
    std::optional<LocalHeavyTaskDescriptor> running;
    std::vector<LocalHeavyTaskDescriptor> queued;
    bool operator==(const LocalHeavyTaskSchedulerSnapshot&) const = default;
};

struct LocalHeavyTaskSchedulerEventKind {
    enum class Kind {
        cancellationRequested,
        queued,
        running,
        queueDeadline,
        totalDeadline,
        callerCancelled,
        workerFinished
    };
    Kind kind = Kind::queued;
    // Only for cancellationRequested: the newcomer that asked for the stop.
    std::optional<LocalHeavyWorkload> by;

    static LocalHeavyTaskSchedulerEventKind cancellationRequestedBy(LocalHeavyWorkload workload)
    {
        return { Kind::cancellationRequested, workload };
    }
    bool operator==(const LocalHeavyTaskSchedulerEventKind&) const = default;
};

struct LocalHeavyTaskSchedulerEvent {
    LocalHeavyTaskSchedulerEventKind kind;
    LocalHeavyTaskDescriptor request;
    LocalHeavyTaskSchedulerSnapshot state;
    bool operator==(const LocalHeavyTaskSchedulerEvent&) const = default;
};

// The scheduler's own failures. They carry no user text: each submitter
// turns them into its own message.
struct LocalHeavyTaskSchedulerError {
    enum class Kind { preempted, queueDeadline, totalDeadline, cancelled, duplicateRequestID };
    Kind kind = Kind::cancelled;
    // Only for preempted.
    std::optional<LocalHeavyWorkload> preemptedBy;

    static LocalHeavyTaskSchedulerError preempted(LocalHeavyWorkload by) { return { Kind::preempted, by }; }
    static LocalHeavyTaskSchedulerError queueDeadline() { return { Kind::queueDeadline, {} }; }
    static LocalHeavyTaskSchedulerError totalDeadline() { return { Kind::totalDeadline, {} }; }
    static LocalHeavyTaskSchedulerError cancelled() { return { Kind::cancelled, {} }; }
    static LocalHeavyTaskSchedulerError duplicateRequestID() { return { Kind::duplicateRequestID, {} }; }
    bool operator==(const LocalHeavyTaskSchedulerError&) const = default;
};

QString errorDomain(const LocalHeavyTaskSchedulerError& error);
int errorCode(const LocalHeavyTaskSchedulerError& error);
// The case name only; never shown to the user as it is.
QString errorMessage(const LocalHeavyTaskSchedulerError& error, AppLanguage language);
bool errorIsCancellation(const LocalHeavyTaskSchedulerError& error);

// The one lane for heavy local work (model warm-ups, local recognition,
// local structure inference): at most one request runs, the others wait in a
// queue ordered by workload priority, then by submission order.
//
// Thread rule: the scheduler lives on one thread (the main thread for the
// application's) and every call is made there; operations that block hop
// to a worker pool themselves and return. A scheduler that goes first answers
// every submission still waiting with `cancelled` and cancels the running one.
//
// Not re-entrant: an operation must never submit to the lane it runs on and
// await the answer, since its own request holds the lane until it returns.
// Such a nested submission (made while the operation starts, or with the
// operation's own token as the caller's token) aborts debug builds and is
// refused with `cancelled` in release builds.
class LocalHeavyTaskScheduler final : public QObject {
public:
    using Observer = std::function<void(const LocalHeavyTaskSchedulerEvent&)>;
    template <class T> using Operation = std::function<QCoro::Task<Result<T>>(CancellationToken)>;

    explicit LocalHeavyTaskScheduler(Clock& clock, Observer stateObserver = {});
    ~LocalHeavyTaskScheduler() override;

    LocalHeavyTaskSchedulerSnapshot snapshot() const;

    // Admits one request and resolves with the operation's result, the
    // operation's own error, or a LocalHeavyTaskSchedulerError. The operation
    // runs in a coroutine of its own, started from the event loop, and is
    // handed a token that is cancelled on preemption, on the caller's
    // cancellation and on the total deadline; it must end soon after.
    // Cancelling `caller` cancels the request.
    template <class T>
    QCoro::Task<Result<T>> run(QUuid requestID, LocalHeavyWorkload workload,
        LocalHeavyTaskDeadlines deadlines, LocalHeavyTaskInterruptionPolicy interruptionPolicy,
        Observer observer, Operation<T> operation, CancellationToken caller = {})
    {
        OneShot<Result<T>> answer;
        Submission submission;
        submission.requestID = requestID;
        submission.workload = workload;
        submission.deadlines = deadlines;
        submission.interruptionPolicy = interruptionPolicy;
        submission.observer = std::move(observer);
        submission.callerToken = caller;
        submission.failConsumer
            = [answer](LocalHeavyTaskSchedulerError error) { answer.fulfil(std::unexpected(Error(error))); };
        submission.makeWorker
            = [self = QPointer(this), requestID, answer, operation = std::move(operation)](
                  TaskHandle handle) { (void)driveWorker<T>(self, requestID, handle, operation, answer); };
        if (!enqueue(std::move(submission)))
            co_return co_await answer.wait();

        // The cancel reaches the scheduler as a call of its own, as when it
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
        Result<T> result = co_await answer.wait();
        co_return result;
    }

    // Cancels a queued or running request; an unknown ID is ignored.
    void cancel(const QUuid& requestID);

private:
    using Deliver = std::move_only_function<void()>;

    struct Submission {
        QUuid requestID;
        LocalHeavyWorkload workload = LocalHeavyWorkload::warmup;
        LocalHeavyTaskDeadlines deadlines;
        LocalHeavyTaskInterruptionPolicy interruptionPolicy = LocalHeavyTaskInterruptionPolicy::finishCurrent;
        Observer observer;
        CancellationToken callerToken;
        std::function<void(TaskHandle)> makeWorker;
        std::function<void(LocalHeavyTaskSchedulerError)> failConsumer;
    };

    struct Pending {
        QUuid requestID;
        LocalHeavyWorkload workload = LocalHeavyWorkload::warmup;
        quint64 sequence = 0;
        Clock::TimePoint submittedAt;
        LocalHeavyTaskDeadlines deadlines;
        LocalHeavyTaskInterruptionPolicy interruptionPolicy = LocalHeavyTaskInterruptionPolicy::finishCurrent;
        Observer observer;
        std::function<void(TaskHandle)> makeWorker;
        std::function<void(LocalHeavyTaskSchedulerError)> failConsumer;
    };

    struct Running {
        Pending pending;
        TaskHandle worker;
        bool consumerResolved = false;
        bool cancellationRequested = false;
        std::optional<LocalHeavyWorkload> preemptedBy;
    };

    struct DeadlineTasks {
        std::optional<Clock::CallId> queue;
        std::optional<Clock::CallId> total;
    };

    template <class T>
    static QCoro::Task<> driveWorker(QPointer<LocalHeavyTaskScheduler> self, QUuid requestID,
        TaskHandle handle, Operation<T> operation, OneShot<Result<T>> answer)
    {
        Result<T> outcome = std::unexpected(Error::cancelled());
        {
            // Marks the operation's first, synchronous stretch, where a nested
            // submission would otherwise wait on itself.
            WorkerScope scope(self.data());
            auto work = operation(handle.token());
            scope.leave();
            outcome = co_await std::move(work);
        }
        handle.markFinished();
        if (!self)
            co_return;
        self->workerCompleted(requestID,
            [answer, outcome = std::move(outcome)]() mutable { answer.fulfil(std::move(outcome)); });
    }

    struct WorkerScope {
        explicit WorkerScope(const LocalHeavyTaskScheduler* scheduler);
        ~WorkerScope() { leave(); }
        void leave();
        const LocalHeavyTaskScheduler* previous = nullptr;
        bool active = true;
    };

    // False when the request was refused at once (its answer is already given).
    bool enqueue(Submission submission);
    bool contains(const QUuid& requestID) const;
    void requestPreemption(LocalHeavyWorkload workload);
    void startNextIfIdle();
    void workerCompleted(const QUuid& requestID, Deliver deliver);
    void scheduleDeadlines(const Pending& pending);
    // Fails and drops a request still waiting in the queue; false when it is not queued.
    bool failQueued(
        const QUuid& requestID, LocalHeavyTaskSchedulerError error, LocalHeavyTaskSchedulerEventKind::Kind event);
    void expireQueue(const QUuid& requestID);
    void expireTotal(const QUuid& requestID);
    void cancelQueueDeadline(const QUuid& requestID);
    void cancelDeadlines(const QUuid& requestID);
    void emitEvent(LocalHeavyTaskSchedulerEventKind kind, const Pending& pending);
    LocalHeavyTaskSchedulerSnapshot makeSnapshot() const;
    std::optional<Clock::CallId> startTimer(double seconds, std::function<void()> fire);

    Clock& m_clock;
    quint64 m_nextSequence = 0;
    std::vector<Pending> m_queue;
    std::optional<Running> m_running;
    std::map<QUuid, DeadlineTasks> m_deadlineTasks;
    Observer m_stateObserver;

public:
    // Seconds to a timer duration: not finite gives the largest value, a
    // negative value 0, and anything else is capped at 18446744073 seconds.
    static quint64 nanoseconds(double seconds);
};

} // namespace velmora
