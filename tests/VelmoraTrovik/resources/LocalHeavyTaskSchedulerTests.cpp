/*
 * Drives the scheduler's single lane with jobs that end by hand on a fake clock, so start order,
 * preemption, deadlines and cancellation can be checked step by step. Most tests go through
 * submit(), which wraps a shared Job in a request, drains events and hands back the job, its id
 * and the pending answer. A test then fulfils the job, moves the clock or cancels, pumps, and
 * looks at answers, events or the snapshot. The caller's answer and the worker's end are separate
 * moments, and many checks sit between the two. The last test builds only without NDEBUG.
 */
#include "VelmoraTrovik/resources/LocalHeavyTaskScheduler.h"
#include "support/FakeClock.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace velmora;
using namespace std::chrono_literals;
using velmora::test::FakeClock;
using Kind = LocalHeavyTaskSchedulerEventKind::Kind;
using W = LocalHeavyWorkload;
using P = LocalHeavyTaskInterruptionPolicy;

namespace {

// Coroutines and signals continue through the event loop, so a check made after fulfil(),
// advance() or cancel() without this call may still see the old state.
void pump()
{
    velmora::test::drainEvents();
}

// One operation the test ends by hand; it also ends when its token is
// cancelled, unless told to ignore that.
struct Job {
    OneShot<Result<int>> finish;
    bool started = false;
    // Read when the cancellation arrives, not at submission, so a test can clear it after submit()
    // to model a worker that overruns its stop request.
    bool endOnCancel = true;
    // Shares its cancellation state with the token given to the operation, so a test can ask later
    // whether the worker was told to stop. It is a plain default token until the job starts.
    CancellationToken token;
    std::vector<LocalHeavyTaskSchedulerEvent> events;
};

// Runs `job`: records its start and token, and waits for its end.
LocalHeavyTaskScheduler::Operation<int> operationFor(std::shared_ptr<Job> job)
{
    return [job](CancellationToken token) -> QCoro::Task<Result<int>> {
        job->started = true;
        job->token = token;
        // Cancellation fulfils the same one-shot with an error, so the wait below has a single way
        // out whether the test or the token ends the job.
        auto hook = token.onCancel([job] {
            if (job->endOnCancel)
                job->finish.fulfil(std::unexpected(Error::cancelled()));
        });
        Result<int> result = co_await job->finish.wait();
        co_return result;
    };
}

struct Submitted {
    std::shared_ptr<Job> job;
    QUuid id;
    QCoro::Task<Result<int>> answer;
};

class SchedulerTest : public ::testing::Test {
protected:
    FakeClock clock;
    LocalHeavyTaskScheduler scheduler { clock };

    // Drains events before returning, so the caller sees a settled state: on an idle lane the job
    // has started, and a newcomer that preempts has already had the runner's token cancelled.
    // Deadlines are { queue, total } in seconds, with nullopt for none. Passing the id of a live
    // request provokes the duplicate refusal.
    Submitted submit(W workload, P policy = P::finishCurrent, LocalHeavyTaskDeadlines deadlines = {},
        CancellationToken caller = {}, QUuid id = QUuid::createUuid())
    {
        auto job = std::make_shared<Job>();
        LocalHeavyTaskScheduler::Operation<int> op = operationFor(job);
        auto observer = [job](const LocalHeavyTaskSchedulerEvent& e) { job->events.push_back(e); };
        auto task = scheduler.run<int>(id, workload, deadlines, policy, observer, op, caller);
        pump();
        return { job, id, std::move(task) };
    }

    // Empty when the lane is idle. A request stays here until its worker ends, even if its caller
    // was answered earlier.
    std::optional<QUuid> runningID() const
    {
        auto s = scheduler.snapshot();
        return s.running ? std::optional(s.running->requestID) : std::nullopt;
    }
};

std::vector<Kind> kinds(const Job& job)
{
    std::vector<Kind> out;
    for (const auto& e : job.events)
        out.push_back(e.kind.kind);
    return out;
}

// Null for a success and also for an error of another type. Use the pointer only while `r` lives;
// in the one-line checks the temporary result lasts until the comparison is done.
const LocalHeavyTaskSchedulerError* schedulerError(const Result<int>& r)
{
    return r ? nullptr : r.error().as<LocalHeavyTaskSchedulerError>();
}

} // namespace

TEST_F(SchedulerTest, QueueOrdersByPriorityThenSubmissionAndStartsInThatOrder)
{
    // The default finishCurrent policy keeps this blocker on the lane although a deliveryASR
    // request, which outranks it, joins the queue.
    auto blocker = submit(W::longSessionASR);
    ASSERT_TRUE(blocker.job->started);
    std::vector<Submitted> subs;
    for (W w : { W::warmup, W::longSessionASR, W::warmup, W::deliveryASR, W::longSessionASR })
        subs.push_back(submit(w));

    // Submissions 0 to 4 are warmup, long, warmup, delivery, long. Delivery (3) goes first, then
    // the long ones (1, 4), then the warmups (0, 2); equals keep their submission order.
    std::vector<QUuid> expected { subs[3].id, subs[1].id, subs[4].id, subs[0].id, subs[2].id };
    std::vector<QUuid> queued;
    for (const auto& d : scheduler.snapshot().queued)
        queued.push_back(d.requestID);
    EXPECT_EQ(queued, expected);

    blocker.job->finish.fulfil(7);
    pump();
    ASSERT_TRUE(blocker.answer.isReady());
    EXPECT_EQ(*QCoro::waitFor(blocker.answer), 7);
    // Ending one job must start exactly the next id of the snapshot taken earlier, so the queue as
    // shown and the real start order agree.
    for (const QUuid& id : expected) {
        ASSERT_EQ(runningID(), id);
        auto& sub = *std::find_if(subs.begin(), subs.end(), [&](const Submitted& s) { return s.id == id; });
        EXPECT_TRUE(sub.job->started);
        sub.job->finish.fulfil(1);
        pump();
        EXPECT_TRUE(sub.answer.isReady());
    }
    EXPECT_FALSE(runningID());
}

TEST_F(SchedulerTest, PreemptedWarmupGetsPreemptedEvenWhenItsOperationSucceedsAndTheLaneWaitsForIt)
{
    auto warm = submit(W::warmup, P::preemptible);
    // Without this the job would end as soon as the newcomer cancels it, and the state between
    // stop request and worker end could not be observed.
    warm.job->endOnCancel = false;
    ASSERT_TRUE(warm.job->started);
    auto delivery = submit(W::deliveryASR);

    EXPECT_TRUE(warm.job->token.isCancelled());
    ASSERT_FALSE(warm.job->events.empty());
    EXPECT_EQ(warm.job->events.back().kind,
        LocalHeavyTaskSchedulerEventKind::cancellationRequestedBy(W::deliveryASR));
    EXPECT_FALSE(delivery.job->started) << "the newcomer waits until the preempted worker ends";
    EXPECT_FALSE(warm.answer.isReady());

    // The worker succeeds with 42 after it was told to stop. The caller still gets the preempted
    // error, and only this end frees the lane for the newcomer.
    warm.job->finish.fulfil(42);
    pump();
    ASSERT_TRUE(warm.answer.isReady());
    // Kept in a local because `err` points into it and is used by later statements.
    const auto result = QCoro::waitFor(warm.answer);
    auto err = schedulerError(result);
    ASSERT_TRUE(err);
    EXPECT_EQ(*err, LocalHeavyTaskSchedulerError::preempted(W::deliveryASR));
    EXPECT_TRUE(delivery.job->started);
    delivery.job->finish.fulfil(1);
    pump();
}

TEST_F(SchedulerTest, TheHighestPreempterIsReportedAndEveryStopRequestIsAnEvent)
{
    auto warm = submit(W::warmup, P::preemptible);
    warm.job->endOnCancel = false;
    // Both newcomers outrank the warmup, so each one sends its own stop request while the worker
    // is still busy; the single answer names deliveryASR, the higher of the two.
    auto structure = submit(W::userStructure);
    auto delivery = submit(W::deliveryASR);
    int stops = 0;
    for (const auto& e : warm.job->events)
        stops += e.kind.kind == Kind::cancellationRequested;
    EXPECT_EQ(stops, 2);
    warm.job->finish.fulfil(1);
    pump();
    EXPECT_EQ(*schedulerError(QCoro::waitFor(warm.answer)),
        LocalHeavyTaskSchedulerError::preempted(W::deliveryASR));
    EXPECT_EQ(runningID(), delivery.id);
    delivery.job->finish.fulfil(1);
    pump();
    structure.job->finish.fulfil(1);
    pump();
}

TEST_F(SchedulerTest, OnlyStrictlyHigherRankStopsOnlyPreemptibleWork)
{
    struct Case {
        W running;
        P policy;
        W newcomer;
        bool preempts;
    };
    // The ranks, from low to high, are warmup, userStructure, longSessionASR, deliveryASR. The
    // first three rows fail to preempt for different reasons: equal rank, a finishCurrent runner,
    // and a newcomer of lower rank. Only the last row has both a preemptible runner and a higher
    // newcomer.
    const Case cases[] = {
        { W::userStructure, P::preemptible, W::userStructure, false },
        { W::warmup, P::finishCurrent, W::deliveryASR, false },
        { W::longSessionASR, P::preemptible, W::userStructure, false },
        { W::userStructure, P::preemptible, W::longSessionASR, true },
    };
    for (const Case& c : cases) {
        auto first = submit(c.running, c.policy);
        auto second = submit(c.newcomer);
        EXPECT_EQ(first.job->token.isCancelled(), c.preempts)
            << toString(c.running).toStdString() << " vs " << toString(c.newcomer).toStdString();
        if (!c.preempts) {
            ASSERT_EQ(scheduler.snapshot().queued.size(), 1u);
            EXPECT_EQ(scheduler.snapshot().queued.front().requestID, second.id);
        }
        // In the preempting row the job has already ended through its cancel hook, so this is a
        // second fulfil there. In the other rows it is what frees the lane for the second job.
        first.job->finish.fulfil(1);
        pump();
        second.job->finish.fulfil(1);
        pump();
        ASSERT_TRUE(first.answer.isReady() && second.answer.isReady());
    }
}

TEST_F(SchedulerTest, QueueDeadlineFailsAQueuedCallerButNeverOneThatStarted)
{
    // Both requests carry the same 2 s queue deadline, so the only difference when it passes is
    // that this one has left the queue by starting.
    auto running = submit(W::deliveryASR, P::finishCurrent, { 2.0, std::nullopt });
    auto waiting = submit(W::warmup, P::finishCurrent, { 2.0, std::nullopt });
    // Advancing by exactly 2 s is enough: the deadline counts as reached at its own instant, not
    // after it.
    clock.advance(2s);
    pump();
    ASSERT_TRUE(waiting.answer.isReady());
    EXPECT_EQ(*schedulerError(QCoro::waitFor(waiting.answer)), LocalHeavyTaskSchedulerError::queueDeadline());
    EXPECT_EQ(kinds(*waiting.job), (std::vector<Kind> { Kind::queued, Kind::queueDeadline }));
    EXPECT_TRUE(scheduler.snapshot().queued.empty());
    EXPECT_FALSE(waiting.job->started);

    EXPECT_FALSE(running.answer.isReady()) << "the started request keeps running";
    running.job->finish.fulfil(3);
    pump();
    EXPECT_EQ(*QCoro::waitFor(running.answer), 3);
}

TEST_F(SchedulerTest, TotalDeadlineAnswersAtOnceButTheLaneStaysBusyUntilTheWorkerEnds)
{
    auto running = submit(W::deliveryASR, P::finishCurrent, { std::nullopt, 1.0 });
    running.job->endOnCancel = false;
    // The total deadline also covers time spent waiting: this request expires at 0.5 s without
    // ever having started, while the runner has until 1.0 s.
    auto queued = submit(W::warmup, P::finishCurrent, { std::nullopt, 0.5 });

    clock.advance(500ms);
    pump();
    ASSERT_TRUE(queued.answer.isReady());
    EXPECT_EQ(*schedulerError(QCoro::waitFor(queued.answer)), LocalHeavyTaskSchedulerError::totalDeadline());

    // Queued at 0.5 s with no deadline, to show that the runner's expiry at 1.0 s does not let the
    // next request in.
    auto next = submit(W::warmup);
    clock.advance(500ms);
    pump();
    ASSERT_TRUE(running.answer.isReady());
    EXPECT_EQ(*schedulerError(QCoro::waitFor(running.answer)), LocalHeavyTaskSchedulerError::totalDeadline());
    EXPECT_TRUE(running.job->token.isCancelled());
    EXPECT_EQ(runningID(), running.id);
    EXPECT_FALSE(next.job->started);

    // The id stays taken as long as the worker occupies the lane, although its caller was
    // answered; reusing it is refused.
    auto again = submit(W::warmup, P::finishCurrent, {}, {}, running.id);
    ASSERT_TRUE(again.answer.isReady());
    EXPECT_EQ(
        *schedulerError(QCoro::waitFor(again.answer)), LocalHeavyTaskSchedulerError::duplicateRequestID());

    running.job->finish.fulfil(9); // dropped: the caller already has its answer
    pump();
    EXPECT_TRUE(next.job->started);
    next.job->finish.fulfil(1);
    pump();
}

TEST_F(SchedulerTest, ANonPositiveTotalDeadlineExpiresAtTheFirstOpportunity)
{
    // A negative limit is treated as zero, so the timer is due at once. Advancing by 0 ns moves no
    // time but lets due timers fire.
    auto running = submit(W::deliveryASR, P::finishCurrent, { std::nullopt, -3.0 });
    clock.advance(0ns);
    pump();
    ASSERT_TRUE(running.answer.isReady());
    EXPECT_EQ(*schedulerError(QCoro::waitFor(running.answer)), LocalHeavyTaskSchedulerError::totalDeadline());
    pump();
    EXPECT_FALSE(runningID()) << "the worker honoured its cancellation";
}

TEST_F(SchedulerTest, CancelledQueuedCallerLeavesTheQueue)
{
    auto running = submit(W::deliveryASR);
    CancellationToken caller;
    auto queued = submit(W::warmup, P::finishCurrent, {}, caller);
    caller.cancel();
    pump();
    ASSERT_TRUE(queued.answer.isReady());
    EXPECT_EQ(*schedulerError(QCoro::waitFor(queued.answer)), LocalHeavyTaskSchedulerError::cancelled());
    EXPECT_TRUE(scheduler.snapshot().queued.empty());
    ASSERT_EQ(kinds(*queued.job), (std::vector<Kind> { Kind::queued, Kind::callerCancelled }));
    // The flag describes a stop request to a worker. This request never had one, so it stays false
    // although the caller cancelled.
    EXPECT_FALSE(queued.job->events.back().request.cancellationRequested);
    running.job->finish.fulfil(1);
    pump();
    EXPECT_FALSE(queued.job->started);
}

TEST_F(SchedulerTest, CancellingTheRunningRequestAnswersOnceAndReportsEachCancel)
{
    auto running = submit(W::deliveryASR);
    running.job->endOnCancel = false;
    // The second cancel finds the caller already being answered: it adds another callerCancelled
    // event but no second answer, and the stubborn worker keeps the lane.
    scheduler.cancel(running.id);
    scheduler.cancel(running.id);
    pump();
    ASSERT_TRUE(running.answer.isReady());
    EXPECT_EQ(*schedulerError(QCoro::waitFor(running.answer)), LocalHeavyTaskSchedulerError::cancelled());
    EXPECT_EQ(kinds(*running.job),
        (std::vector<Kind> { Kind::queued, Kind::running, Kind::callerCancelled, Kind::callerCancelled }));
    EXPECT_TRUE(running.job->events.back().request.cancellationRequested);
    EXPECT_EQ(runningID(), running.id);

    running.job->finish.fulfil(5);
    pump();
    // The closing event describes the state after the end: the stop flag is cleared again and the
    // lane is shown as empty, though the request had been cancelled.
    const auto& finished = running.job->events.back();
    EXPECT_EQ(finished.kind.kind, Kind::workerFinished);
    EXPECT_FALSE(finished.request.cancellationRequested);
    EXPECT_FALSE(finished.state.running);
}

TEST_F(SchedulerTest, RefusedSubmissionsQueueNothingAndSendNoEvent)
{
    auto running = submit(W::deliveryASR);
    // Two ways to be refused: an id that is still running, and a token cancelled before
    // submission. Both are answered with an error, and neither observer is called.
    auto duplicate = submit(W::warmup, P::finishCurrent, {}, {}, running.id);
    CancellationToken cancelled;
    cancelled.cancel();
    auto late = submit(W::warmup, P::finishCurrent, {}, cancelled);

    EXPECT_EQ(*schedulerError(QCoro::waitFor(duplicate.answer)),
        LocalHeavyTaskSchedulerError::duplicateRequestID());
    EXPECT_EQ(*schedulerError(QCoro::waitFor(late.answer)), LocalHeavyTaskSchedulerError::cancelled());
    EXPECT_TRUE(duplicate.job->events.empty());
    EXPECT_TRUE(late.job->events.empty());
    EXPECT_TRUE(scheduler.snapshot().queued.empty());
    running.job->finish.fulfil(1);
    pump();
}

TEST_F(SchedulerTest, TheOperationsOwnErrorReachesTheCallerUnchanged)
{
    auto running = submit(W::userStructure);
    // Not a scheduler error, so schedulerError() would give null here; the whole Error is compared
    // to show that it arrives without being wrapped or replaced.
    const Error own(QStringLiteral("Test.Domain"), 17, LocalizedText {});
    running.job->finish.fulfil(std::unexpected(own));
    pump();
    auto result = QCoro::waitFor(running.answer);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), own);
    EXPECT_EQ(kinds(*running.job), (std::vector<Kind> { Kind::queued, Kind::running, Kind::workerFinished }));
}

TEST_F(SchedulerTest, AnIdleLaneStartsTheRequestWithinTheSubmissionSoItsQueueDeadlineNeverFires)
{
    // Calls run() directly because submit() pumps events, which would hide whether the start
    // happened inside the call itself.
    auto job = std::make_shared<Job>();
    LocalHeavyTaskScheduler::Operation<int> op
        = [job](CancellationToken) -> QCoro::Task<Result<int>> { co_return co_await job->finish.wait(); };
    auto task
        = scheduler.run<int>(QUuid::createUuid(), W::warmup, { 0.1, std::nullopt }, P::finishCurrent, {}, op);
    EXPECT_TRUE(scheduler.snapshot().running) << "running before the submitter's call returns";
    // Ten times the 0.1 s queue deadline; had the request counted as queued, it would have failed
    // by now.
    clock.advance(1s);
    pump();
    EXPECT_FALSE(task.isReady());
    job->finish.fulfil(2);
    pump();
    EXPECT_EQ(*QCoro::waitFor(task), 2);
}

TEST(LocalHeavyTaskSchedulerLifetime, AGoneSchedulerAnswersEveryCallerAndStopsItsRunningWork)
{
    FakeClock clock;
    // Held by pointer so the test can destroy it while one job runs and another waits. The clock
    // is declared first and outlives it, and the shared jobs stay readable afterwards.
    auto scheduler = std::make_unique<LocalHeavyTaskScheduler>(clock);
    const auto running = std::make_shared<Job>();
    const auto queued = std::make_shared<Job>();
    auto runningAnswer = scheduler->run<int>(
        QUuid::createUuid(), W::deliveryASR, {}, P::finishCurrent, {}, operationFor(running));
    auto queuedAnswer
        = scheduler->run<int>(QUuid::createUuid(), W::warmup, {}, P::finishCurrent, {}, operationFor(queued));
    pump();
    ASSERT_TRUE(running->started);
    ASSERT_FALSE(queuedAnswer.isReady());

    scheduler.reset();
    pump();
    EXPECT_TRUE(running->token.isCancelled()) << "the running work is asked to stop";
    ASSERT_TRUE(runningAnswer.isReady());
    ASSERT_TRUE(queuedAnswer.isReady());
    EXPECT_EQ(*schedulerError(QCoro::waitFor(runningAnswer)), LocalHeavyTaskSchedulerError::cancelled());
    EXPECT_EQ(*schedulerError(QCoro::waitFor(queuedAnswer)), LocalHeavyTaskSchedulerError::cancelled());
    EXPECT_FALSE(queued->started);
}

TEST(LocalHeavyTaskSchedulerTimers, SecondsConvertToNanosecondsWithCapsAndFloors)
{
    struct Case {
        double seconds;
        quint64 expected;
    };
    // Finite values are floored at 0 and capped at 18446744073 s, the most whole seconds whose
    // nanoseconds fit in 64 bits, so 1e12 gives 18446744073000000000. Infinity and NaN give the
    // largest quint64 instead.
    const Case cases[] = {
        { 1.5, 1500000000ull },
        { -2.0, 0 },
        { 0.0, 0 },
        { 1e12, static_cast<quint64>(18446744073.0 * 1e9) },
        { std::numeric_limits<double>::infinity(), std::numeric_limits<quint64>::max() },
        { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<quint64>::max() },
    };
    for (const Case& c : cases)
        EXPECT_EQ(LocalHeavyTaskScheduler::nanoseconds(c.seconds), c.expected) << c.seconds;
    EXPECT_EQ(localHeavyWorkloadFromRaw(3), W::deliveryASR);
    EXPECT_EQ(localHeavyWorkloadFromRaw(4), std::nullopt);
    EXPECT_EQ(localHeavyWorkloadFromRaw(-1), std::nullopt);
}

#ifndef NDEBUG
namespace {

// The outer job holds the only lane while it awaits a request that could start only after the
// outer job ends, so neither could ever finish. Runs in the death test's child process.
void submitFromInsideARunningJob()
{
    LocalHeavyTaskScheduler scheduler(Clock::system());
    LocalHeavyTaskScheduler* s = &scheduler;
    LocalHeavyTaskScheduler::Operation<int> inner
        = [](CancellationToken) -> QCoro::Task<Result<int>> { co_return 1; };
    LocalHeavyTaskScheduler::Operation<int> outer
        = [s, inner](CancellationToken token) -> QCoro::Task<Result<int>> {
        auto nested
            = s->run<int>(QUuid::createUuid(), W::deliveryASR, {}, P::finishCurrent, {}, inner, token);
        co_return co_await std::move(nested);
    };
    auto task = s->run<int>(QUuid::createUuid(), W::warmup, {}, P::finishCurrent, {}, outer);
    velmora::test::drainEvents();
}

} // namespace

TEST(LocalHeavyTaskSchedulerDeathTest, ANestedSubmissionFromARunningJobAbortsInsteadOfWaitingOnItself)
{
    // The threadsafe style runs the test binary afresh for the child instead of only forking, so
    // the child does not inherit a half-copied multithreaded state.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(submitFromInsideARunningJob(), "own lane");
}
#endif
