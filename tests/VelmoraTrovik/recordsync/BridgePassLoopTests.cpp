/*
 * Drives RecordsBridgePassLoop with a fake clock and with passes that end only when the test ends
 * them, so the test fixes the order of requests, callers, outcomes and stops. A test asks for work
 * through schedule() or synchronize(), moves the clock where a wait is involved, delivers events,
 * and then checks how many passes have started and which callers have been answered.
 */
#include "VelmoraTrovik/recordsync/RecordsBridgePassLoop.h"

#include "VelmoraBase/concurrency/OneShot.h"
#include "support/FakeClock.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace velmora::test {
namespace {

using namespace std::chrono_literals;

// Only the code differs between failures, so comparing outcomes shows which pass a caller was
// answered by.
Error failure(int code)
{
    return Error(QStringLiteral("Test.Pass"), code, LocalizedText {});
}

// A pass the test finishes by hand: each call waits on a gate of its own,
// released with the outcome the test picks.
class HeldPasses {
public:
    RecordsBridgePassLoop::Pass pass()
    {
        // The callable keeps a pointer to this object, so the HeldPasses must outlive the loop;
        // the tests declare it first.
        return [this]() -> QCoro::Task<Result<void>> {
            OneShot<Result<void>> gate;
            m_gates.push_back(gate);
            // The gate is recorded before this inner coroutine begins, so started() counts the
            // pass as soon as it is called. The gate is a parameter, not a capture, because
            // parameters live in the coroutine frame while captures would go with the lambda.
            return [](OneShot<Result<void>> gate) -> QCoro::Task<Result<void>> {
                co_return co_await gate.wait();
            }(gate);
        };
    }
    std::size_t started() const { return m_gates.size(); }
    // Passes are numbered from 0 in the order they started; at() throws for one that has not
    // started.
    void finish(std::size_t index, Result<void> outcome) { m_gates.at(index).fulfil(std::move(outcome)); }

private:
    std::vector<OneShot<Result<void>>> m_gates;
};

// The outcome of a synchronize() call once it is delivered.
struct Caller {
    // Empty means still waiting, which differs from an answer that holds an error.
    std::optional<Result<void>> outcome;
};

// A QCoro task starts at once and runs on when the returned task is dropped, so tests may discard
// it. Both references must stay valid until the outcome is stored.
QCoro::Task<> call(RecordsBridgePassLoop& loop, Caller& caller)
{
    caller.outcome = co_await loop.synchronize();
}

void deliverEvents()
{
    velmora::test::drainEvents();
}

TEST(BridgePassLoop, ABurstOfRequestsGivesOnePassAfterTheLastOneGoesQuiet)
{
    FakeClock clock;
    HeldPasses passes;
    RecordsBridgePassLoop loop(clock, passes.pass());
    loop.start();
    for (int i = 0; i < 4; ++i) {
        loop.schedule();
        clock.advance(100ms);
        deliverEvents();
    }
    EXPECT_EQ(passes.started(), 0u) << "every request restarted the wait";
    // The last request came at 300 ms and the clock now reads 400 ms. The quiet time is 150 ms, so
    // nothing may start at 449 ms and the pass is due at 450 ms.
    clock.advance(49ms);
    deliverEvents();
    EXPECT_EQ(passes.started(), 0u);
    clock.advance(1ms);
    deliverEvents();
    ASSERT_EQ(passes.started(), 1u);
    passes.finish(0, {});
    deliverEvents();
    clock.advance(1s);
    deliverEvents();
    EXPECT_EQ(passes.started(), 1u);
    EXPECT_FALSE(loop.isRunning());
}

TEST(BridgePassLoop, CallersDuringARunShareOneMorePassAndItsOutcome)
{
    FakeClock clock;
    HeldPasses passes;
    RecordsBridgePassLoop loop(clock, passes.pass());
    Caller first, second, third;
    (void)call(loop, first);
    // The clock has not moved: a synchronize() call does not sit out the quiet time that
    // schedule() does.
    deliverEvents();
    ASSERT_EQ(passes.started(), 1u);
    (void)call(loop, second);
    (void)call(loop, third);
    loop.schedule(); // a defaults change meanwhile books no pass of its own
    deliverEvents();
    EXPECT_EQ(passes.started(), 1u);

    passes.finish(0, std::unexpected(failure(1)));
    deliverEvents();
    ASSERT_TRUE(first.outcome);
    EXPECT_EQ(*first.outcome, Result<void>(std::unexpected(failure(1))));
    EXPECT_FALSE(second.outcome);
    ASSERT_EQ(passes.started(), 2u) << "the callers that came during the run get one pass more";

    passes.finish(1, std::unexpected(failure(2)));
    deliverEvents();
    for (const Caller* caller : { &second, &third }) {
        ASSERT_TRUE(caller->outcome);
        EXPECT_EQ(*caller->outcome, Result<void>(std::unexpected(failure(2))));
    }
    // Well past the quiet time, so a pass booked by the schedule() call above would have shown up
    // by now.
    clock.advance(1s);
    deliverEvents();
    EXPECT_EQ(passes.started(), 2u);
}

TEST(BridgePassLoop, APassThatAsksForAnotherReportsOnlyTheLastOutcome)
{
    FakeClock clock;
    HeldPasses passes;
    // The pass needs the loop, which is constructed from that very pass, so the pointer is filled
    // in before the first call.
    RecordsBridgePassLoop* self = nullptr;
    int calls = 0;
    RecordsBridgePassLoop loop(clock, [&, inner = passes.pass()]() {
        // Only the first pass asks again; asking every time would keep the loop running without
        // end.
        if (calls++ == 0)
            self->requestAnotherPass();
        return inner();
    });
    self = &loop;
    Caller caller;
    (void)call(loop, caller);
    deliverEvents();
    passes.finish(0, std::unexpected(failure(1)));
    deliverEvents();
    ASSERT_EQ(passes.started(), 2u);
    EXPECT_FALSE(caller.outcome);
    passes.finish(1, {});
    deliverEvents();
    ASSERT_TRUE(caller.outcome);
    EXPECT_TRUE(*caller.outcome);
}

TEST(BridgePassLoop, StopReleasesTheWaitersAtOnceAndRunsNothingMore)
{
    FakeClock clock;
    HeldPasses passes;
    RecordsBridgePassLoop loop(clock, passes.pass());
    loop.start();
    Caller running, waiting;
    (void)call(loop, running);
    deliverEvents();
    (void)call(loop, waiting);
    deliverEvents();
    ASSERT_EQ(passes.started(), 1u);

    loop.stop();
    deliverEvents();
    for (const Caller* caller : { &running, &waiting }) {
        ASSERT_TRUE(caller->outcome) << "released before the pass ended";
        // Released callers get success, and the failure the running pass ends with later does not
        // reach them.
        EXPECT_TRUE(*caller->outcome);
    }
    // The pass in flight ends on its own; the run booked before the stop
    // does not start one.
    passes.finish(0, std::unexpected(failure(1)));
    deliverEvents();
    EXPECT_EQ(passes.started(), 1u);

    // Stopped: nothing is scheduled, and a call returns at once.
    loop.schedule();
    clock.advance(1s);
    deliverEvents();
    Caller late;
    (void)call(loop, late);
    deliverEvents();
    ASSERT_TRUE(late.outcome);
    EXPECT_TRUE(*late.outcome);
    EXPECT_EQ(passes.started(), 1u);

    // Started again, requests run passes again.
    loop.start();
    loop.schedule();
    clock.advance(150ms);
    deliverEvents();
    // The count includes the pass from before the stop, so the new one has index 1.
    EXPECT_EQ(passes.started(), 2u);
    passes.finish(1, {});
    deliverEvents();
}

} // namespace
} // namespace velmora::test
