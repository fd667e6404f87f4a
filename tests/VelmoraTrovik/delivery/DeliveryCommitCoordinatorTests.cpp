#include "VelmoraTrovik/delivery/DeliveryCommitCoordinator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace velmora;
using O = DeliveryCommitOwner;

TEST(DeliveryCommitCoordinator, IdleRefusesEveryCall)
{
    DeliveryCommitCoordinator c;
    const DeliverySessionToken stray{QUuid::createUuid()};
    c.captureStopClipboard(stray, 5);
    EXPECT_FALSE(c.claim(stray, O::hotKey));
    EXPECT_FALSE(c.canDeliver(stray, O::hotKey));
    EXPECT_FALSE(c.hasPendingAutomaticDelivery(stray));
    // A stop noted before capture-ready is not remembered for the next session.
    const auto token = c.markCaptureReady();
    ASSERT_TRUE(c.claim(token, O::hotKey));
    EXPECT_EQ(c.clipboardBaseline(token, O::hotKey), std::nullopt);
}

TEST(DeliveryCommitCoordinator, FirstClaimantOwnsTheCommitUntilTheNextSession)
{
    DeliveryCommitCoordinator c;
    const auto token = c.markCaptureReady();
    EXPECT_FALSE(c.canDeliver(token, O::mainPanel));
    EXPECT_FALSE(c.canDeliver(token, O::hotKey));
    EXPECT_TRUE(c.claim(token, O::hotKey));
    EXPECT_TRUE(c.claim(token, O::hotKey));
    EXPECT_FALSE(c.claim(token, O::mainPanel));
    EXPECT_TRUE(c.canDeliver(token, O::hotKey));
    EXPECT_FALSE(c.canDeliver(token, O::mainPanel));
    c.finishAutomaticDelivery(token, O::hotKey);
    EXPECT_TRUE(c.canDeliver(token, O::hotKey)) << "finishing keeps the right to deliver";

    const auto next = c.markCaptureReady();
    EXPECT_NE(next, token);
    EXPECT_FALSE(c.claim(token, O::hotKey)) << "older token is stale";
    EXPECT_FALSE(c.canDeliver(token, O::hotKey));
    EXPECT_TRUE(c.claim(next, O::mainPanel));
}

TEST(DeliveryCommitCoordinator, BaselineIsTheFirstStopCountAndOnlyForTheOwner)
{
    DeliveryCommitCoordinator c;
    const auto token = c.markCaptureReady();
    c.claim(token, O::mainPanel);
    EXPECT_EQ(c.clipboardBaseline(token, O::mainPanel), std::nullopt) << "nothing noted yet";
    c.captureStopClipboard(token, 41);
    c.captureStopClipboard(token, 42);
    EXPECT_EQ(c.clipboardBaseline(token, O::mainPanel), 41);
    EXPECT_EQ(c.clipboardBaseline(token, O::hotKey), std::nullopt);
}

TEST(DeliveryCommitCoordinator, StructureAdmitsEachInputOnceForTheOwner)
{
    DeliveryCommitCoordinator c;
    const auto token = c.markCaptureReady();
    EXPECT_FALSE(c.beginStructure(token, O::hotKey, "a")) << "no claim yet";
    c.claim(token, O::hotKey);
    EXPECT_TRUE(c.beginStructure(token, O::hotKey, "a"));
    EXPECT_FALSE(c.beginStructure(token, O::hotKey, "a"));
    EXPECT_TRUE(c.beginStructure(token, O::hotKey, "b"));
    EXPECT_FALSE(c.beginStructure(token, O::mainPanel, "c"));
    const auto next = c.markCaptureReady();
    c.claim(next, O::hotKey);
    EXPECT_TRUE(c.beginStructure(next, O::hotKey, "a")) << "admitted inputs are per session";
}

TEST(DeliveryCommitCoordinator, PendingUntilTheCommittingOwnerFinishes)
{
    DeliveryCommitCoordinator c;
    const auto token = c.markCaptureReady();
    EXPECT_TRUE(c.hasPendingAutomaticDelivery(token)) << "pending while nobody has claimed";
    c.claim(token, O::hotKey);
    c.finishAutomaticDelivery(token, O::mainPanel);
    EXPECT_TRUE(c.hasPendingAutomaticDelivery(token));
    c.finishAutomaticDelivery(token, O::hotKey);
    EXPECT_FALSE(c.hasPendingAutomaticDelivery(token));

    const auto next = c.markCaptureReady();
    EXPECT_TRUE(c.hasPendingAutomaticDelivery(next));
    c.reset();
    EXPECT_FALSE(c.hasPendingAutomaticDelivery(next));
    EXPECT_FALSE(c.claim(next, O::hotKey));
}

TEST(DeliveryCommitCoordinator, ConcurrentClaimsElectExactlyOneOwner)
{
    for (int round = 0; round < 50; ++round) {
        DeliveryCommitCoordinator c;
        const auto token = c.markCaptureReady();
        std::atomic<int> wins{0};
        std::thread a([&] { wins += c.claim(token, O::hotKey) ? 1 : 0; });
        std::thread b([&] { wins += c.claim(token, O::mainPanel) ? 1 : 0; });
        a.join();
        b.join();
        EXPECT_EQ(wins.load(), 1);
    }
}

TEST(DeliveryCommitCoordinator, OwnerRawValues)
{
    EXPECT_EQ(toString(O::mainPanel), "mainPanel");
    EXPECT_EQ(deliveryCommitOwnerFromString("hotKey"), O::hotKey);
    EXPECT_EQ(deliveryCommitOwnerFromString("other"), std::nullopt);
}
