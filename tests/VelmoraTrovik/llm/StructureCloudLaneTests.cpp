/*
 * Drives the pipeline's cloud lane against a fake clock and a provider call that the test finishes
 * by hand, so time-outs of minutes run at once and end on an exact second. The fixture's start()
 * launches the lane and drains the event queue; a test then moves the clock, fulfils or cancels,
 * pumps again and reads the answer. Nothing advances unless a test advances it and pumps. The
 * tests also check that the provider's token is cancelled when the lane gives up, and that no
 * clock call stays pending.
 */
#include "VelmoraBase/concurrency/OneShot.h"
#include "VelmoraTrovik/llm/StructurePipeline.h"
#include "support/FakeClock.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

using namespace velmora;
using namespace std::chrono_literals;
using velmora::test::FakeClock;
using Phase = StructureInferencePhase;

namespace {

void pump()
{
    velmora::test::drainEvents();
}

// The lane is the pipeline's own; this opens it to the tests.
struct Lane : StructurePipeline {
    using StructurePipeline::CloudOperation;
    using StructurePipeline::LaneAnswer;
    using StructurePipeline::runWithoutLocalLane;
};

// A provider call the test ends by hand; it notices a cancel only when told to.
struct Provider {
    // Fulfilled at most once per provider here, so each table row makes a new Provider before it
    // calls start().
    OneShot<Result<LLMCompletion>> finish;
    CancellationToken token;
    bool started = false;
};

class CloudLaneTest : public ::testing::Test {
protected:
    // Declared before the activity and the answer, and therefore destroyed after both: the
    // activity is built on this clock and the lane is handed it too.
    FakeClock clock;
    std::shared_ptr<Provider> provider = std::make_shared<Provider>();
    QList<StructurePhaseSnapshot> snapshots;
    std::shared_ptr<StructurePipeline::CloudStreamActivity> activity;
    // Empty until start() runs. A second start() replaces the task of the row before.
    std::optional<QCoro::Task<Lane::LaneAnswer>> answer;
    const QUuid requestID = QUuid::createUuid();

    // Returns with the provider call already begun and its token stored, which is what lets a test
    // fulfil or inspect the provider straight away. The caller's token comes by value, yet
    // cancelling the test's own copy reaches the lane, because copies share one state.
    void start(double timeoutSeconds, bool obeysCallerFirstResponseTimeout, CancellationToken caller = {})
    {
        activity = std::make_shared<StructurePipeline::CloudStreamActivity>(
            clock, obeysCallerFirstResponseTimeout);
        // The captured pointer is read only before the co_await. A lambda's captures live in the
        // closure and not in the coroutine frame, so code after the suspension must not count on
        // them.
        Lane::CloudOperation operation
            = [provider = provider](CancellationToken token) -> QCoro::Task<Result<LLMCompletion>> {
            provider->started = true;
            provider->token = token;
            auto waiting = provider->finish.wait();
            Result<LLMCompletion> result = co_await std::move(waiting);
            co_return result;
        };
        // Called without a Lane object, as a static function. The language is zhTW, which the
        // failure table relies on for its expected text.
        answer = Lane::runWithoutLocalLane(
            clock, AppLanguage::zhTW, requestID, timeoutSeconds, StructureInferenceTaskKind::userStructure,
            activity, [this](const StructurePhaseSnapshot& s) { snapshots.append(s); }, operation, caller);
        pump();
    }

    // Moves time a second at a time, with activity every `activityEvery`
    // seconds (0: none), until the answer is there or `limit` seconds passed.
    int runUntilAnswered(int limit, int activityEvery = 0, int activityUntil = 1 << 30)
    {
        // Activity is recorded after the clock moves and before the events are drained, so
        // activity in a given second is in place when the lane's queued work for that second runs.
        // The returned second counts from this call, not from the clock's start.
        for (int second = 1; second <= limit; ++second) {
            clock.advance(1s);
            if (activityEvery && second % activityEvery == 0 && second <= activityUntil)
                activity->recordActivity();
            pump();
            if (answer->isReady())
                return second;
        }
        // No real answer gives -1, so a lane that never ends fails the comparison instead of
        // hanging.
        return -1;
    }

    // Call it only once the answer is ready: waitFor spins an event loop on an unfinished task,
    // and nothing in that loop moves the fake clock.
    Lane::LaneAnswer result()
    {
        EXPECT_TRUE(answer->isReady());
        return QCoro::waitFor(*answer);
    }
};

} // namespace

TEST_F(CloudLaneTest, TimeLimitsTable)
{
    // Each row passes a time-out of 30 seconds. Silence ends at 180 under the usual floor and at
    // 30 when the caller's value is obeyed. In the last row the only activity comes at second 5,
    // so the idle limit strikes at 5 + 30 = 35. Activity every 10 seconds never leaves 30 idle
    // ones, so that row runs on to the overall limit of 300.
    const struct {
        const char* name;
        bool obeysCaller;
        int activityEvery;
        int activityUntil;
        int endsAt;
        StructureError::Kind error;
    } cases[] = {
        { "silent, usual floor", false, 0, 0, 180, StructureError::Kind::cloudFirstResponseTimeout },
        { "silent, short delivery", true, 0, 0, 30, StructureError::Kind::cloudFirstResponseTimeout },
        { "steady activity", false, 10, 1 << 30, 300, StructureError::Kind::cloudResponseDeadline },
        // A trickle keeps no short delivery past its own time-out.
        { "steady activity, short delivery", true, 2, 1 << 30, 30, StructureError::Kind::cloudResponseDeadline },
        { "activity that stops", false, 5, 5, 35, StructureError::Kind::cloudResponseIdleTimeout },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        provider = std::make_shared<Provider>();
        snapshots.clear();
        start(30, c.obeysCaller);
        ASSERT_TRUE(provider->started);
        // The limit of 400 lies beyond the latest expected end, 300, so a late deadline shows its
        // real second and not -1.
        EXPECT_EQ(runUntilAnswered(400, c.activityEvery, c.activityUntil), c.endsAt);
        const auto outcome = result();
        ASSERT_FALSE(outcome.has_value());
        EXPECT_EQ(outcome.error().kind, c.error);
        // The deadline stopped the provider; its late answer changes nothing.
        EXPECT_TRUE(provider->token.isCancelled());
        provider->finish.fulfil(LLMCompletion {});
        pump();
        EXPECT_EQ(snapshots.size(), 1);
        // The clock is shared by all rows, so a call left behind would fire in the next row.
        EXPECT_EQ(clock.pendingCalls(), 0u);
    }
}

TEST_F(CloudLaneTest, AWallClockJumpFiresNoDeadline)
{
    start(30, true);
    clock.setWallNow(clock.wallNow().addDays(2));
    // Stops at 29 seconds, one short of the 30 at which a silent short delivery ends. A deadline
    // measured on wall time would have passed at the jump of two days.
    for (int i = 0; i < 29; ++i) {
        clock.advance(1s);
        pump();
    }
    EXPECT_FALSE(answer->isReady());
    provider->finish.fulfil(LLMCompletion {});
    pump();
    EXPECT_TRUE(result().has_value());
}

TEST_F(CloudLaneTest, AnAnswerCarriesItsTimingsAndTwoPhases)
{
    start(30, false);
    clock.advance(2500ms);
    LLMCompletion completion;
    completion.text = QStringLiteral("done");
    provider->finish.fulfil(completion);
    pump();
    const auto outcome = result();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->completion.text, "done");
    // Nothing queues in this lane, so the whole 2500 ms belongs to the provider and the total
    // equals its run time.
    EXPECT_EQ(outcome->queueMs, 0);
    EXPECT_EQ(outcome->providerRunMs, 2500);
    EXPECT_EQ(outcome->totalMs, 2500);
    ASSERT_EQ(outcome->phases.size(), 2);
    EXPECT_EQ(outcome->phases[0].phase, Phase::loadingOrStarting);
    EXPECT_EQ(outcome->phases[0].totalMs, 0);
    EXPECT_EQ(outcome->phases[1].phase, Phase::completed);
    EXPECT_EQ(outcome->phases[1].totalMs, 2500);
    EXPECT_EQ(outcome->phases[1].requestID, requestID);
    // The callback saw the same snapshots in the same order as the answer carries.
    EXPECT_EQ(snapshots, outcome->phases);
    // The monitor ended with the worker.
    EXPECT_EQ(clock.pendingCalls(), 0u);
}

TEST_F(CloudLaneTest, ProviderFailuresAndTheCallersCancel)
{
    const struct {
        const char* name;
        Error error;
        StructureError::Kind expected;
        // A failure without words of its own takes the provider's, in the
        // language the lane was given.
        QString text;
    } failures[] = {
        { "structure error", Error(StructureError::http(502)), StructureError::Kind::http, {} },
        { "transport error", Error(QStringLiteral("Net"), 7, LocalizedText { "断", "斷", "Connection lost" }),
            StructureError::Kind::underlying, QStringLiteral("斷") },
        { "cancelled call", Error::cancelled(), StructureError::Kind::cancelled, {} },
    };
    for (const auto& c : failures) {
        SCOPED_TRACE(c.name);
        provider = std::make_shared<Provider>();
        snapshots.clear();
        start(30, false);
        // Any failure reaches the lane as a general Error: a wrapped structure error keeps its
        // kind, a cancelled one becomes cancelled, and the transport error becomes underlying.
        provider->finish.fulfil(std::unexpected(c.error));
        pump();
        const auto outcome = result();
        ASSERT_FALSE(outcome.has_value());
        EXPECT_EQ(outcome.error().kind, c.expected);
        EXPECT_EQ(outcome.error().text, c.text);
        // A failed call reports only its start; the completed phase is reserved for an answer.
        ASSERT_EQ(snapshots.size(), 1);
        EXPECT_EQ(snapshots[0].phase, Phase::loadingOrStarting);
    }

    provider = std::make_shared<Provider>();
    CancellationToken caller;
    start(30, false, caller);
    // The provider does not react to the cancel, so the answer that follows shows that the lane
    // does not wait for it.
    caller.cancel();
    pump();
    const auto cancelled = result();
    ASSERT_FALSE(cancelled.has_value());
    EXPECT_EQ(cancelled.error().kind, StructureError::Kind::cancelled);
    EXPECT_TRUE(provider->token.isCancelled());
    provider->finish.fulfil(LLMCompletion {});
    pump();
    EXPECT_EQ(clock.pendingCalls(), 0u);
}
