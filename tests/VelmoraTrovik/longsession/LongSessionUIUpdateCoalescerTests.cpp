/*
 * Checks that the coalescer turns a burst of submitted texts into one publication of the newest.
 * The first submission arms a wait of one interval on the fake clock; later ones replace the text
 * without moving the deadline. Flushing publishes early, while discarding or destroying the
 * coalescer drops the text, and each of these also ends the wait. The fixture's callback records
 * each text with its time, so tests compare exact milliseconds.
 */
#include "VelmoraTrovik/longsession/LongSessionUIUpdateCoalescer.h"

#include "support/FakeClock.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using test::FakeClock;

// Records what was published and when, in milliseconds since the fixture
// was made.
class LongSessionUIUpdateCoalescerTest : public ::testing::Test {
protected:
    struct Publication {
        long long atMs;
        QString text;
        // Lets whole vectors of publications be compared in one expectation.
        bool operator==(const Publication&) const = default;
    };

    // The callback writes into the fixture, so a coalescer must not outlive it; the tests keep
    // theirs in locals.
    std::unique_ptr<LongSessionUIUpdateCoalescer> make(int intervalMs)
    {
        return std::make_unique<LongSessionUIUpdateCoalescer>(clock, intervalMs, [this](const QString& text) {
            published.push_back({ nowMs(), text });
        });
    }

    long long nowMs() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(clock.monotonicNow() - start).count();
    }

    FakeClock clock;
    // Initialized from the clock, so it has to be declared after it.
    const Clock::TimePoint start = clock.monotonicNow();
    std::vector<Publication> published;
};

TEST_F(LongSessionUIUpdateCoalescerTest, ABurstPublishesOnlyItsNewestTextOneIntervalAfterItsFirst)
{
    auto coalescer = make(250);
    coalescer->submit("a");
    clock.advance(100ms);
    coalescer->submit("ab");
    clock.advance(100ms);
    coalescer->submit("abc");
    // The clock reads 249 ms. The deadline counts from "a" at 0, so "abc", submitted at 200, waits
    // just 50 ms.
    clock.advance(49ms);
    EXPECT_TRUE(published.empty());
    clock.advance(1ms);
    EXPECT_EQ(published, (std::vector<Publication> { { 250, "abc" } }));
    EXPECT_FALSE(coalescer->isArmed());

    clock.advance(1s);
    EXPECT_EQ(published.size(), 1u);
    EXPECT_EQ(clock.pendingCalls(), 0u);
}

TEST_F(LongSessionUIUpdateCoalescerTest, ASteadyStreamPublishesAtMostOncePerInterval)
{
    // A submission every 30 ms for a second, at both intervals in use.
    for (const int interval : { 250, 80 }) {
        // The clock is not reset between the two intervals, hence the separate begin.
        published.clear();
        const long long begin = nowMs();
        auto coalescer = make(interval);
        QString last;
        for (int i = 0; i < 34; ++i) {
            last = QString::number(i);
            coalescer->submit(last);
            clock.advance(30ms);
        }
        // The last submission may have armed a wait that is still running, and one more interval
        // lets it end.
        clock.advance(std::chrono::milliseconds(interval));

        ASSERT_GE(published.size(), 2u) << interval;
        EXPECT_EQ(published.front().atMs - begin, interval);
        // With 250 ms the first wait ends at 250. The next submission, at 270, arms another until
        // 520, so the gap is 270. With 80 ms the publications come at 80, 170, 260 and so on.
        for (size_t i = 1; i < published.size(); ++i)
            EXPECT_GE(published[i].atMs - published[i - 1].atMs, interval) << interval;
        // Nothing is lost at the end of the stream.
        EXPECT_EQ(published.back().text, last) << interval;
        // Each publication carries the newest text of its moment: the one
        // submitted at the last 30 ms step before it.
        for (const Publication& p : published)
            EXPECT_EQ(p.text.toInt(), std::min<long long>((p.atMs - begin) / 30, 33)) << interval;
    }
}

TEST_F(LongSessionUIUpdateCoalescerTest, FlushPublishesAtOnceAndTheWaitThenPublishesNothing)
{
    auto coalescer = make(250);
    coalescer->submit("now");
    clock.advance(10ms);
    coalescer->flush();
    EXPECT_EQ(published, (std::vector<Publication> { { 10, "now" } }));
    EXPECT_FALSE(coalescer->isArmed());
    // The flush must also remove the scheduled call, not just empty the text.
    EXPECT_EQ(clock.pendingCalls(), 0u);
    clock.advance(1s);
    EXPECT_EQ(published.size(), 1u);

    // With nothing pending, neither a flush nor the clock publishes.
    coalescer->flush();
    clock.advance(1s);
    EXPECT_EQ(published.size(), 1u);
}

TEST_F(LongSessionUIUpdateCoalescerTest, DiscardedTextIsNeverPublishedAndALaterSubmissionArmsAFreshWait)
{
    auto coalescer = make(250);
    coalescer->submit("gone");
    clock.advance(100ms);
    coalescer->discardPending();
    EXPECT_FALSE(coalescer->isArmed());
    clock.advance(1s);
    coalescer->flush();
    EXPECT_TRUE(published.empty());

    coalescer->submit("next");
    clock.advance(249ms);
    EXPECT_TRUE(published.empty());
    clock.advance(1ms);
    // Submitted at 1100 ms, so the fresh wait ends at 1350; nothing remains of the deadline at
    // 250.
    EXPECT_EQ(published, (std::vector<Publication> { { 1350, "next" } }));
}

TEST_F(LongSessionUIUpdateCoalescerTest, ASubmissionAfterAPublicationWaitsAWholeIntervalAgain)
{
    auto coalescer = make(80);
    coalescer->submit("one");
    clock.advance(80ms);
    // Submitted at the very moment "one" is published, yet it waits until 160.
    coalescer->submit("two");
    EXPECT_EQ(published.size(), 1u);
    clock.advance(79ms);
    EXPECT_EQ(published.size(), 1u);
    clock.advance(1ms);
    EXPECT_EQ(published, (std::vector<Publication> { { 80, "one" }, { 160, "two" } }));
}

TEST_F(LongSessionUIUpdateCoalescerTest, AReplacedCoalescerNeverPublishesItsPendingText)
{
    auto coalescer = make(250);
    coalescer->submit("old session");
    clock.advance(100ms);
    // The owner makes a new one in its place without flushing the old.
    coalescer = make(250);
    clock.advance(1s);
    EXPECT_TRUE(published.empty());
    // Assigning the new coalescer destroys the old one, which must withdraw its call from the
    // clock; otherwise the call would reach a destroyed object.
    EXPECT_EQ(clock.pendingCalls(), 0u);

    coalescer->submit("new session");
    clock.advance(250ms);
    EXPECT_EQ(published, (std::vector<Publication> { { 1350, "new session" } }));
}

} // namespace
} // namespace velmora
