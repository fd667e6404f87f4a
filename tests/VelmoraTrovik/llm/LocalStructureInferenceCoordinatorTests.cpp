/*
 * Drives the lane that runs local model calls one at a time, on a real heavy-task scheduler and a
 * clock the tests move by hand. run() and warmup() submit a request whose operation notes its
 * start and then waits on its Job, so a test decides when the model call ends and with what
 * result. The observer collects the phase snapshots in the same Job. After ending a job,
 * cancelling or moving the clock, a test has to pump the event loop before it looks at the
 * outcome. The last tests add recognition work on the shared scheduler.
 */
#include "VelmoraTrovik/llm/LocalStructureInferenceCoordinator.h"
#include "VelmoraTrovik/llm/StructureWarmup.h"
#include "VelmoraTrovik/resources/LocalHeavyTaskScheduler.h"
#include "support/FakeClock.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

using namespace velmora;
using namespace std::chrono_literals;
using velmora::test::FakeClock;
using Phase = StructureInferencePhase;
using TK = StructureInferenceTaskKind;

namespace {

// Runs what the event loop has pending; without it a finished job or a moved clock would not yet
// have reached the waiting coroutines.
void pump()
{
    velmora::test::drainEvents();
}

// One model call the test ends by hand; it ends as cancelled when its token
// is, unless told to ignore that (a provider slow to notice).
struct Job {
    OneShot<Result<LLMCompletion>> finish;
    bool started = false;
    bool endOnCancel = true;
    // Replaced by the lane's token when the operation starts. Until then it is a token of its own,
    // so its state says nothing about the request.
    CancellationToken token;
    QList<StructurePhaseSnapshot> snapshots;

    QList<Phase> phases() const
    {
        QList<Phase> out;
        for (const auto& s : snapshots)
            out.append(s.phase);
        return out;
    }
};

// The answer stays empty for a warm-up, which has no caller to answer, so answerOf() must not be
// given one.
struct Submitted {
    std::shared_ptr<Job> job;
    QUuid id;
    std::optional<QCoro::Task<LocalStructureInferenceCoordinator::Answer>> answer;
};

LLMCompletion completion(const QString& text)
{
    LLMCompletion result;
    result.text = text;
    return result;
}

// The coordinator is built from the scheduler and the clock, so both have to be declared before
// it; C++ then also destroys them after it.
class CoordinatorTest : public ::testing::Test {
protected:
    FakeClock clock;
    LocalHeavyTaskScheduler scheduler { clock };
    LocalStructureInferenceCoordinator coordinator { scheduler, clock, [] { return AppLanguage::en; } };
    std::vector<QUuid> startOrder;

    // The operation shares ownership of the Job, which therefore outlives the Submitted a test may
    // drop while the call is still open.
    LocalStructureInferenceCoordinator::Operation operationFor(const std::shared_ptr<Job>& job, QUuid id)
    {
        return [this, job, id](CancellationToken token) -> QCoro::Task<Result<LLMCompletion>> {
            job->started = true;
            job->token = token;
            startOrder.push_back(id);
            // The hook is kept in a local for as long as the coroutine runs. It reads endOnCancel
            // when the cancellation comes, so a test can still change the flag after the operation
            // has started.
            auto hook = token.onCancel([job] {
                if (job->endOnCancel)
                    job->finish.fulfil(std::unexpected(Error::cancelled()));
            });
            auto waiting = job->finish.wait();
            Result<LLMCompletion> result = co_await std::move(waiting);
            co_return result;
        };
    }

    // The budget holds the queue limit and the total limit in seconds; by default there is no
    // queue limit and 60 s in all. Because of the pump at the end, a request on a free lane has
    // already started when this returns.
    Submitted run(TK kind, StructureDeadlineBudget budget = { std::nullopt, 60 },
        CancellationToken caller = {}, const QString& resource = QStringLiteral("ollama|qwen3"))
    {
        auto job = std::make_shared<Job>();
        const QUuid id = QUuid::createUuid();
        auto observer = [job](const StructurePhaseSnapshot& s) { job->snapshots.append(s); };
        auto task = coordinator.runUser(id, resource, kind, budget, observer, operationFor(job, id), caller);
        pump();
        return { job, id, std::move(task) };
    }

    // The flag tells whether the warm-up got a place of its own: false means it was merged into
    // one that waits or runs for the same resource, and its operation will not be called.
    std::pair<Submitted, bool> warmup(
        const QString& resource = QStringLiteral("ollama|qwen3"), double total = 120)
    {
        auto job = std::make_shared<Job>();
        const QUuid id = QUuid::createUuid();
        auto observer = [job](const StructurePhaseSnapshot& s) { job->snapshots.append(s); };
        const bool queued = coordinator.submitWarmup(id, resource, total, observer, operationFor(job, id));
        pump();
        return { Submitted { job, id, std::nullopt }, queued };
    }

    static LocalStructureInferenceCoordinator::Answer answerOf(Submitted& submitted)
    {
        // Waiting on a task that is not ready would block until something else ended it, and
        // nothing here moves the clock meanwhile, so a missing answer is reported first.
        EXPECT_TRUE(submitted.answer->isReady());
        return QCoro::waitFor(*submitted.answer);
    }
};

} // namespace

TEST_F(CoordinatorTest, ARequestOnAFreeLaneIsAnnouncedStartedAndAnsweredWithItsTimings)
{
    auto request = run(TK::shortDelivery);
    ASSERT_TRUE(request.job->started);
    // Even on a free lane a request passes through admission and the queue, at place 1, before it
    // is reported as loading.
    ASSERT_EQ(request.job->phases(),
        (QList<Phase> { Phase::admissionWaiting, Phase::queued, Phase::loadingOrStarting }));
    EXPECT_EQ(request.job->snapshots[0].queuePosition, 1);
    EXPECT_FALSE(request.job->snapshots[0].busyBy.has_value());
    EXPECT_EQ(request.job->snapshots[1].queuePosition, 1);
    EXPECT_TRUE(coordinator.isBusy());

    clock.advance(1500ms);
    request.job->finish.fulfil(completion(QStringLiteral("ok")));
    pump();
    const auto answer = answerOf(request);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->completion.text, "ok");
    // The clock did not move between submission and start, so the whole 1500 ms belong to the
    // model call.
    EXPECT_EQ(answer->queueMs, 0);
    EXPECT_EQ(answer->providerRunMs, 1500);
    EXPECT_EQ(answer->totalMs, 1500);
    ASSERT_EQ(answer->phases.size(), 4);
    EXPECT_EQ(answer->phases.last().phase, Phase::completed);
    EXPECT_EQ(coordinator.lastCompletion(QStringLiteral("ollama|qwen3")), clock.wallNow());
    EXPECT_FALSE(coordinator.isBusy());
}

TEST_F(CoordinatorTest, ShortDeliveriesGoFirstButAtMostTwoInARowWhileAUserRequestWaits)
{
    // Keeps the lane taken so that the next four requests pile up and their order can be seen.
    auto blocker = run(TK::userStructure);
    auto a = run(TK::shortDelivery);
    auto u = run(TK::userStructure);
    auto b = run(TK::shortDelivery);
    auto c = run(TK::shortDelivery);
    // At its admission U came second, after A; C comes after A, B and U.
    EXPECT_EQ(u.job->snapshots[0].queuePosition, 2);
    EXPECT_EQ(u.job->snapshots[0].busyBy, TK::userStructure);
    EXPECT_EQ(c.job->snapshots[1].queuePosition, 4);
    // Later admissions do not re-announce U's place.
    EXPECT_EQ(u.job->snapshots.size(), 2);

    std::vector<int> counters;
    startOrder.clear();
    blocker.job->finish.fulfil(completion({}));
    pump();
    // A and B start with U waiting and raise the counter to 1 and 2. At two it is U's turn, which
    // sets it back to 0, and C then starts with no user request waiting, so it is not counted.
    for (Submitted* next : { &a, &b, &u, &c }) {
        ASSERT_TRUE(next->job->started);
        counters.push_back(coordinator.consecutiveShortDeliveryStarts());
        next->job->finish.fulfil(completion({}));
        pump();
    }
    EXPECT_EQ(startOrder, (std::vector<QUuid> { a.id, b.id, u.id, c.id }));
    EXPECT_EQ(counters, (std::vector<int> { 1, 2, 0, 0 }));
    // Its admission, then a refresh at each start: second after A started, first after B.
    QList<qint64> places;
    for (const auto& s : u.job->snapshots)
        if (s.phase == Phase::queued)
            places.append(*s.queuePosition);
    EXPECT_EQ(places, (QList<qint64> { 2, 2, 1 }));
}

TEST_F(CoordinatorTest, WithNoUserRequestWaitingShortDeliveriesRunBackToBackAndTheCounterStaysZero)
{
    auto blocker = run(TK::shortDelivery);
    std::vector<Submitted> deliveries;
    // Four in a row are more than the two allowed while a user request waits.
    for (int i = 0; i < 4; ++i)
        deliveries.push_back(run(TK::shortDelivery));
    blocker.job->finish.fulfil(completion({}));
    pump();
    for (auto& delivery : deliveries) {
        ASSERT_TRUE(delivery.job->started);
        EXPECT_EQ(coordinator.consecutiveShortDeliveryStarts(), 0);
        delivery.job->finish.fulfil(completion({}));
        pump();
    }
}

TEST_F(CoordinatorTest, DuplicateWarmupsMergeIntoTheLeaderAndWaitBehindOtherWork)
{
    auto blocker = run(TK::userStructure);
    auto [first, firstQueued] = warmup();
    auto [second, secondQueued] = warmup();
    // Another model is another resource, so this warm-up is queued instead of merged.
    auto [other, otherQueued] = warmup(QStringLiteral("ollama|llama3"));
    EXPECT_TRUE(firstQueued);
    EXPECT_FALSE(secondQueued);
    EXPECT_TRUE(otherQueued);
    ASSERT_EQ(second.job->snapshots.size(), 1);
    EXPECT_EQ(second.job->snapshots[0].phase, Phase::coalesced);
    EXPECT_EQ(second.job->snapshots[0].busyBy, TK::warmup);
    EXPECT_EQ(second.job->snapshots[0].warmupLeaderRequestID, first.id);
    // The merged request keeps a history under its own id, though its operation is not run.
    EXPECT_EQ(coordinator.snapshot(second.id).size(), 1);

    // A short delivery admitted after the warm-ups still starts before them.
    auto delivery = run(TK::shortDelivery);
    blocker.job->finish.fulfil(completion({}));
    pump();
    EXPECT_TRUE(delivery.job->started);
    EXPECT_FALSE(first.job->started);
    delivery.job->finish.fulfil(completion({}));
    pump();
    EXPECT_TRUE(first.job->started);
    EXPECT_FALSE(second.job->started);

    // While the leader runs, a merge names it too.
    auto [third, thirdQueued] = warmup();
    EXPECT_FALSE(thirdQueued);
    EXPECT_EQ(third.job->snapshots[0].warmupLeaderRequestID, first.id);
}

TEST_F(CoordinatorTest, OnlyARunningWarmupYieldsAndTheNextRequestRunsOnceTheModelCallHasEnded)
{
    auto [warm, queued] = warmup();
    ASSERT_TRUE(queued);
    ASSERT_TRUE(warm.job->started);
    warm.job->endOnCancel = false; // a provider slow to notice

    auto delivery = run(TK::shortDelivery);
    EXPECT_TRUE(warm.job->token.isCancelled());
    // The warm-up's worker ends with the scheduler's answer and reports it.
    EXPECT_EQ(warm.job->snapshots.last().phase, Phase::cancelled);
    EXPECT_EQ(warm.job->snapshots.last().failureKind, StructureFailureKind::cancelled);
    // The delivery's model call waits until the warm-up's call has really ended.
    EXPECT_FALSE(delivery.job->started);
    // The late result is dropped: it frees the lane but adds no second report.
    warm.job->finish.fulfil(completion(QStringLiteral("late")));
    pump();
    EXPECT_TRUE(delivery.job->started);
    EXPECT_EQ(warm.job->phases().count(Phase::cancelled), 1);

    // A running user request is never pushed aside.
    auto user = run(TK::userStructure);
    EXPECT_FALSE(delivery.job->token.isCancelled());
    delivery.job->finish.fulfil(completion({}));
    pump();
    EXPECT_TRUE(user.job->started);
}

TEST_F(CoordinatorTest, AWaitingRequestWhoseTotalDeadlinePassesEndsWithoutItsOperationRunning)
{
    // The clock moves 700 ms in all, so the blocker stays within its 2 s and holds the lane
    // throughout.
    auto blocker = run(TK::userStructure, { std::nullopt, 2 });
    auto late = run(TK::shortDelivery, { std::nullopt, 0.5 });
    clock.advance(500ms);
    pump();
    const auto answer = answerOf(late);
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().kind, StructureError::Kind::totalDeadline);
    const auto& last = late.job->snapshots.last();
    EXPECT_EQ(last.phase, Phase::deadline);
    // The stage tells where the time ran out: this request was still waiting, while one that
    // passes its deadline during the model call reports the provider stage.
    EXPECT_EQ(last.deadlineStage, StructureDeadlineStage::queue);
    EXPECT_EQ(last.failureKind, StructureFailureKind::totalDeadline);
    EXPECT_EQ(last.queueMs, 500);

    // A queue deadline ends a waiting request the same way.
    auto queued = run(TK::userStructure, { 0.2, 60 });
    clock.advance(200ms);
    pump();
    const auto queueAnswer = answerOf(queued);
    ASSERT_FALSE(queueAnswer.has_value());
    EXPECT_EQ(queueAnswer.error().kind, StructureError::Kind::queueDeadline);
    EXPECT_EQ(queued.job->snapshots.last().failureKind, StructureFailureKind::queueDeadline);

    blocker.job->finish.fulfil(completion({}));
    pump();
    // The freed lane must skip both requests, as their callers have already been answered.
    EXPECT_FALSE(late.job->started);
    EXPECT_FALSE(queued.job->started);
    EXPECT_FALSE(coordinator.isBusy());
}

TEST_F(CoordinatorTest, ARunningRequestPastItsTotalDeadlineIsAnsweredAtOnceButHoldsTheLaneUntilItsWorkerEnds)
{
    auto slow = run(TK::userStructure, { std::nullopt, 5 });
    // The call ignores its cancellation, so the answer and the end of the work come apart: the
    // caller hears of the deadline at 5 s, while the lane is freed when the job is finished below.
    slow.job->endOnCancel = false;
    auto next = run(TK::shortDelivery);
    clock.advance(5s);
    pump();
    const auto answer = answerOf(slow);
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().kind, StructureError::Kind::totalDeadline);
    EXPECT_EQ(slow.job->snapshots.last().deadlineStage, StructureDeadlineStage::provider);
    EXPECT_TRUE(slow.job->token.isCancelled());
    const auto reports = slow.job->snapshots.size();
    EXPECT_FALSE(next.job->started);

    slow.job->finish.fulfil(completion(QStringLiteral("too late")));
    pump();
    EXPECT_TRUE(next.job->started);
    EXPECT_EQ(slow.job->snapshots.size(), reports);
    // The late end still counts as a use of the model.
    EXPECT_TRUE(coordinator.lastCompletion(QStringLiteral("ollama|qwen3")).has_value());
}

TEST_F(CoordinatorTest, CancellationAnswersOnceAndIgnoresUnknownRequests)
{
    coordinator.cancel(QUuid::createUuid());
    EXPECT_FALSE(coordinator.isBusy());

    CancellationToken caller;
    auto running = run(TK::userStructure, { std::nullopt, 60 }, caller);
    running.job->endOnCancel = false;
    auto waiting = run(TK::userStructure);
    // The caller's own token is a second way to cancel, beside cancel() with the id. Both are used
    // on the same request, and it must be reported as cancelled just once.
    caller.cancel();
    pump();
    const auto answer = answerOf(running);
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().kind, StructureError::Kind::cancelled);
    coordinator.cancel(running.id);
    pump();
    EXPECT_EQ(running.job->phases().count(Phase::cancelled), 1);
    EXPECT_FALSE(waiting.job->started);
    running.job->finish.fulfil(completion({}));
    pump();
    EXPECT_EQ(running.job->phases().count(Phase::cancelled), 1);
    EXPECT_TRUE(waiting.job->started);

    // By now this request is running, and its job ends on cancellation, so one pump is enough for
    // the answer.
    coordinator.cancel(waiting.id);
    pump();
    EXPECT_EQ(answerOf(waiting).error().kind, StructureError::Kind::cancelled);

    // A caller that gave up before asking leaves no trace.
    CancellationToken gone;
    gone.cancel();
    auto never = run(TK::shortDelivery, { std::nullopt, 60 }, gone);
    EXPECT_EQ(answerOf(never).error().kind, StructureError::Kind::cancelled);
    EXPECT_TRUE(never.job->snapshots.isEmpty());
    EXPECT_FALSE(never.job->started);
}

TEST_F(CoordinatorTest, OperationErrorsReachTheCallerAsStructureErrors)
{
    // A structure error wrapped in Error comes out as it went in. The last row's error is turned
    // into an underlying one from its words: of the three texts, the fixture's English setting
    // picks "broken".
    const struct {
        const char* name;
        Error error;
        StructureError expected;
        Phase phase;
    } cases[] = {
        { "structure error unchanged", Error(StructureError::modelMissing(QStringLiteral("qwen3:4b"))),
            StructureError::modelMissing(QStringLiteral("qwen3:4b")), Phase::failed },
        { "cancellation", Error::cancelled(), StructureError::of(StructureError::Kind::cancelled),
            Phase::cancelled },
        { "anything else", Error(QStringLiteral("X"), 3, LocalizedText { "坏", "壞", "broken" }),
            StructureError::underlying(QStringLiteral("broken")), Phase::failed },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto request = run(TK::userStructure);
        request.job->finish.fulfil(std::unexpected(c.error));
        pump();
        const auto answer = answerOf(request);
        ASSERT_FALSE(answer.has_value());
        // Words of another error come in the lane's interface language.
        EXPECT_EQ(answer.error(), c.expected);
        EXPECT_EQ(request.job->snapshots.last().phase, c.phase);
        EXPECT_EQ(request.job->snapshots.last().failureKind, c.expected.failureKind());
    }
}

TEST_F(CoordinatorTest, ASuppressedWarmupEndsCancelledWithoutStampingTheModelsLastUse)
{
    auto [warm, queued] = warmup();
    ASSERT_TRUE(warm.job->started);
    // This error says the warm-up was called off, so it is reported as cancelled and leaves the
    // model's last use unset. The plain cancellation further down does give a stamp, and since
    // none was there before, it must come from that second warm-up.
    warm.job->finish.fulfil(std::unexpected(Error(StructureWarmup::Suppressed::invalidated())));
    pump();
    EXPECT_EQ(warm.job->snapshots.last().phase, Phase::cancelled);
    EXPECT_EQ(warm.job->snapshots.last().failureKind, StructureFailureKind::cancelled);
    EXPECT_FALSE(coordinator.lastCompletion(QStringLiteral("ollama|qwen3")).has_value());

    auto [failed, failedQueued] = warmup();
    failed.job->finish.fulfil(std::unexpected(Error::cancelled()));
    pump();
    EXPECT_TRUE(coordinator.lastCompletion(QStringLiteral("ollama|qwen3")).has_value());
}

TEST_F(CoordinatorTest, IdleMaintenanceHoldsTheLaneOnlyWhenNothingRunsOrWaits)
{
    auto request = run(TK::userStructure);
    // Maintenance is refused, not queued, while the lane is in use.
    EXPECT_FALSE(coordinator.beginIdleMaintenance().has_value());
    request.job->finish.fulfil(completion({}));
    pump();

    const auto token = coordinator.beginIdleMaintenance();
    ASSERT_TRUE(token.has_value());
    EXPECT_TRUE(coordinator.isBusy());
    auto held = run(TK::shortDelivery);
    EXPECT_EQ(held.job->phases(), (QList<Phase> { Phase::admissionWaiting, Phase::queued }));
    // A token other than the one handed out does not release the lane.
    coordinator.endIdleMaintenance(QUuid::createUuid());
    pump();
    EXPECT_FALSE(held.job->started);
    coordinator.endIdleMaintenance(*token);
    pump();
    EXPECT_TRUE(held.job->started);
}

TEST_F(CoordinatorTest, ResidentContextLengthsAboveTheFloorAreRememberedForTheirLifetime)
{
    const QString key = QStringLiteral("ollama|qwen3");
    const QDateTime t0 = clock.wallNow();
    // The steps build on one another, as the remembered length is kept in the coordinator between
    // calls, so they cannot be reordered. The end of the lifetime is exclusive: 16384 asked for at
    // +200 s with 1800 s to live still holds at +1999 s and is gone at exactly +2000 s.
    const struct {
        qint64 requested;
        qint64 secondsLater;
        qint64 expected;
    } steps[] = {
        { 4096, 0, 4096 }, // at the floor: not remembered
        { 2048, 1, 2048 },
        { 8192, 2, 8192 }, // remembered until t0 + 1802 s
        { 4096, 100, 8192 }, // raised, and the lifetime is not extended
        { 16384, 200, 16384 }, // a larger length replaces it, until t0 + 2000 s
        { 8192, 1999, 16384 },
        { 2048, 2000, 2048 }, // expired: removed
        { 4096, 2001, 4096 },
    };
    for (const auto& step : steps)
        EXPECT_EQ(
            coordinator.effectiveResidentNumCtx(step.requested, key, 1800, t0.addSecs(step.secondsLater)),
            step.expected)
            << step.requested << " at +" << step.secondsLater;
    // Another resource has its own entry.
    EXPECT_EQ(coordinator.effectiveResidentNumCtx(2048, QStringLiteral("other"), 1800, t0), 2048);
}

namespace {

// A recognition on the heavy-task lane; it starts when the lane runs it and
// ends when the test says so.
struct Recognition {
    bool started = false;
    OneShot<Result<int>> finish;
    std::optional<QCoro::Task<Result<int>>> answer;
};

// Goes straight to the scheduler, past the coordinator, so it competes with model calls for the
// shared lane as separate work. After the pump, started tells whether the lane took it at once.
std::shared_ptr<Recognition> recognize(LocalHeavyTaskScheduler& scheduler, LocalHeavyWorkload workload)
{
    auto recognition = std::make_shared<Recognition>();
    LocalHeavyTaskScheduler::Operation<int> operation
        = [recognition](CancellationToken) -> QCoro::Task<Result<int>> {
        recognition->started = true;
        auto waiting = recognition->finish.wait();
        co_return co_await std::move(waiting);
    };
    recognition->answer = scheduler.run<int>(QUuid::createUuid(), workload, LocalHeavyTaskDeadlines {},
        LocalHeavyTaskInterruptionPolicy::finishCurrent, {}, std::move(operation));
    pump();
    return recognition;
}

} // namespace

// A recognition never waits on the model: it stops a warm-up and a short
// dictation's clean-up at once (the clean-up's caller hears `cancelled`), but
// a user's own structure request runs to its end first.
TEST_F(CoordinatorTest, RecognitionStopsAWarmupOrAShortDeliveryButWaitsForAUserRequest)
{
    struct Row {
        const char* name;
        std::optional<TK> kind; // none: a warm-up
        LocalHeavyWorkload recognition;
        bool yields;
    };
    const Row rows[] = {
        { "warm-up, dictation", std::nullopt, LocalHeavyWorkload::deliveryASR, true },
        { "short delivery, dictation", TK::shortDelivery, LocalHeavyWorkload::deliveryASR, true },
        { "short delivery, long session", TK::shortDelivery, LocalHeavyWorkload::longSessionASR, true },
        { "user structure, dictation", TK::userStructure, LocalHeavyWorkload::deliveryASR, false },
    };
    // The rows share one fixture, so each has to leave the lane idle for the next; the check at
    // the end makes sure of it.
    for (const Row& row : rows) {
        Submitted model = row.kind ? run(*row.kind) : warmup().first;
        ASSERT_TRUE(model.job->started) << row.name;
        auto recognition = recognize(scheduler, row.recognition);
        EXPECT_EQ(model.job->token.isCancelled(), row.yields) << row.name;
        // The job ends on cancellation, so when the model call yields, the recognition has started
        // within the same pump.
        EXPECT_EQ(recognition->started, row.yields) << row.name;
        // A warm-up yields too but has no caller, hence the second condition.
        if (row.yields && model.answer) {
            const auto answer = answerOf(model);
            ASSERT_FALSE(answer) << row.name;
            EXPECT_EQ(answer.error().kind, StructureError::Kind::cancelled) << row.name;
        }
        if (!row.yields) {
            model.job->finish.fulfil(completion(QStringLiteral("done")));
            pump();
            EXPECT_TRUE(recognition->started) << row.name;
        }
        recognition->finish.fulfil(1);
        pump();
        EXPECT_FALSE(coordinator.isBusy()) << row.name;
    }
}

// The lane reports a request started (and the journal calls it sent) only
// when the heavy-task lane runs it; its queue time covers the whole wait.
TEST_F(CoordinatorTest, ARequestWaitingBehindRecognitionIsNotStartedUntilTheRecognitionEnds)
{
    auto recognition = recognize(scheduler, LocalHeavyWorkload::deliveryASR);
    ASSERT_TRUE(recognition->started);
    auto waiting = run(TK::userStructure);
    EXPECT_FALSE(waiting.job->started);
    EXPECT_FALSE(waiting.job->phases().contains(Phase::loadingOrStarting));
    // The request waits these 3 s behind the recognition, and its queue time must be 3000 ms even
    // though the coordinator itself had nothing else to run.
    clock.advance(3s);
    recognition->finish.fulfil(1);
    pump();
    ASSERT_TRUE(waiting.job->started);
    ASSERT_EQ(waiting.job->phases().last(), Phase::loadingOrStarting);
    EXPECT_EQ(waiting.job->snapshots.last().queueMs, 3000);

    // One that gives up before the recognition ends never starts, and its
    // end says how long it waited.
    waiting.job->finish.fulfil(completion({}));
    pump();
    auto second = recognize(scheduler, LocalHeavyWorkload::deliveryASR);
    auto abandoned = run(TK::userStructure, { std::nullopt, 2 });
    clock.advance(2s);
    pump();
    EXPECT_FALSE(abandoned.job->started);
    EXPECT_FALSE(abandoned.job->phases().contains(Phase::loadingOrStarting));
    ASSERT_EQ(abandoned.job->phases().last(), Phase::deadline);
    EXPECT_EQ(abandoned.job->snapshots.last().queueMs, 2000);
    second->finish.fulfil(1);
    pump();
    EXPECT_FALSE(coordinator.isBusy());
}

// Beginning a recognition hold stops the warm-up that runs and drops the
// ones that wait, without waiting for their model calls to time out.
TEST_F(CoordinatorTest, ARecognitionHoldStopsEveryWarmupAtOnce)
{
    StructureWarmup::Services services { .interfaceLanguage = [] { return AppLanguage::en; } };
    services.coordinator = &coordinator;
    // The installed services point at this fixture's coordinator, so uninstall() has to run before
    // the fixture is gone.
    StructureWarmup::install(services);
    auto blocker = run(TK::userStructure);
    auto [waiting, waitingQueued] = warmup(QStringLiteral("ollama|llama3"));
    blocker.job->finish.fulfil(completion({}));
    pump();
    ASSERT_TRUE(waiting.job->started);
    // A resource other than the running warm-up's, as the same one would be merged instead of
    // waiting in the queue.
    auto [queued, queuedQueued] = warmup(QStringLiteral("ollama|qwen3"));
    ASSERT_TRUE(queuedQueued);
    {
        // The hold lives in a scope of its own, so it is over before the services are uninstalled.
        const auto hold = StructureWarmup::beginRecognitionHold();
        pump();
        // The running warm-up is stopped through its token, while the waiting one is reported
        // cancelled without having started.
        EXPECT_TRUE(waiting.job->token.isCancelled());
        EXPECT_EQ(queued.job->phases().last(), Phase::cancelled);
        EXPECT_FALSE(queued.job->started);
        EXPECT_FALSE(coordinator.isBusy());
    }
    StructureWarmup::uninstall();
}
