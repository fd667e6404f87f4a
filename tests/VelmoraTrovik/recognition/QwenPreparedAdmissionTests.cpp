#include "VelmoraTrovik/recognition/QwenShortDictationPreparedAdmission.h"
#include "support/FakeClock.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace velmora;
using namespace std::chrono_literals;
using velmora::test::FakeClock;

namespace {

void pump()
{
    velmora::test::drainEvents();
}

class AdmissionTest : public ::testing::Test {
protected:
    FakeClock clock;
    QwenShortDictationPreparedAdmission gate { clock };

    // Moves time by one poll and lets woken waiters run.
    void poll()
    {
        clock.advance(20ms);
        pump();
    }
    double now() const { return clock.monotonicSeconds(); }
};

} // namespace

TEST_F(AdmissionTest, PreparedGetsTheFreeGateOnceUntilReleased)
{
    auto token = gate.tryAcquirePrepared();
    ASSERT_TRUE(token);
    EXPECT_FALSE(gate.tryAcquirePrepared());
    gate.release(QUuid::createUuid());
    EXPECT_EQ(gate.owner(), token) << "a token that is not the owner changes nothing";
    gate.release(*token);
    EXPECT_TRUE(gate.tryAcquirePrepared());
}

TEST_F(AdmissionTest, ColdWaitersAreServedInArrivalOrderAheadOfPrepared)
{
    const auto held = gate.tryAcquirePrepared();
    auto a = gate.acquireForCold(std::nullopt);
    auto b = gate.acquireForCold(std::nullopt);
    pump();
    EXPECT_EQ(gate.coldWaiters().size(), 2u);

    gate.release(*held);
    EXPECT_FALSE(gate.tryAcquirePrepared()) << "the free gate stays reserved for the cold side";
    poll();
    ASSERT_TRUE(a.isReady());
    EXPECT_FALSE(b.isReady());
    const auto aToken = QCoro::waitFor(a);
    ASSERT_TRUE(aToken);
    EXPECT_EQ(gate.owner(), aToken);

    poll();
    EXPECT_FALSE(b.isReady()) << "B waits until A releases";
    gate.release(*aToken);
    poll();
    ASSERT_TRUE(b.isReady());
    EXPECT_TRUE(QCoro::waitFor(b));
    EXPECT_TRUE(gate.coldWaiters().empty());
}

TEST_F(AdmissionTest, AHeadThatGivesUpLetsTheNextWaiterProceed)
{
    const auto held = gate.tryAcquirePrepared();
    CancellationToken cancelA;
    auto a = gate.acquireForCold(std::nullopt, cancelA);
    auto b = gate.acquireForCold(now() + 1.0);
    pump();
    cancelA.cancel();
    pump();
    ASSERT_TRUE(a.isReady());
    EXPECT_FALSE(QCoro::waitFor(a));
    EXPECT_EQ(gate.coldWaiters().size(), 1u);
    gate.release(*held);
    poll();
    ASSERT_TRUE(b.isReady());
    EXPECT_TRUE(QCoro::waitFor(b));
}

TEST_F(AdmissionTest, DeadlinesEndTheWaitAndRemoveTheWaiter)
{
    auto past = gate.acquireForCold(now());
    ASSERT_TRUE(past.isReady()) << "a deadline already reached returns at once";
    EXPECT_FALSE(QCoro::waitFor(past));
    EXPECT_TRUE(gate.coldWaiters().empty());

    const auto held = gate.tryAcquirePrepared();
    auto waiting = gate.acquireForCold(now() + 0.05);
    poll();
    poll();
    EXPECT_FALSE(waiting.isReady());
    poll();
    ASSERT_TRUE(waiting.isReady());
    EXPECT_FALSE(QCoro::waitFor(waiting));
    EXPECT_TRUE(gate.coldWaiters().empty());
    EXPECT_EQ(gate.owner(), held);
}

TEST_F(AdmissionTest, AWaiterWithoutDeadlineWaitsUntilTheHolderReleases)
{
    const auto held = gate.tryAcquirePrepared();
    auto waiting = gate.acquireForCold(std::nullopt);
    for (int i = 0; i < 50; ++i)
        poll();
    EXPECT_FALSE(waiting.isReady());
    gate.release(*held);
    poll();
    ASSERT_TRUE(waiting.isReady());
    EXPECT_TRUE(QCoro::waitFor(waiting));
}

TEST_F(AdmissionTest, CancelAfterGrantReleasesTheToken)
{
    CancellationToken cancel;
    gate.setAfterColdGrantHookForTesting([cancel] { cancel.cancel(); });
    auto waiting = gate.acquireForCold(std::nullopt, cancel);
    pump();
    ASSERT_TRUE(waiting.isReady());
    EXPECT_FALSE(QCoro::waitFor(waiting));
    EXPECT_FALSE(gate.owner()) << "the gate is free again";
    EXPECT_TRUE(gate.coldWaiters().empty());
    EXPECT_TRUE(gate.tryAcquirePrepared());
}
