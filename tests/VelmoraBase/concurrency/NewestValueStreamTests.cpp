/*
 * Exercises a stream that buffers just the newest unread value, for its own reader and for
 * separate subscriptions. Small coroutines read from it while the tests send, finish, cancel or
 * destroy around them, and copies of a stream share one state, so a producer thread can hold its
 * own. A reader receives what is buffered first and then an empty optional once the stream or its
 * subscription has ended. Termination callbacks are checked for running once and for not keeping
 * their owner alive.
 */
#include "EventPump.h"
#include "VelmoraBase/concurrency/NewestValueStream.h"

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace velmora;
using velmora::test::pumpPosted;
using velmora::test::waitUntil;

namespace {

// The stream is a by-value parameter, so the frame holds its own handle for as long as the wait
// lasts.
QCoro::Task<std::optional<int>> nextOf(NewestValueStream<int> stream)
{
    co_return co_await stream.next();
}

// Ends when next() yields an empty optional, so the task becomes ready only after the stream has
// finished. The vector must outlive the task.
QCoro::Task<> collect(NewestValueStream<int> stream, std::vector<int>* into)
{
    while (auto value = co_await stream.next())
        into->push_back(*value);
}

} // namespace

TEST(NewestValueStream, UnreadValuesAreReplacedByTheNewest)
{
    NewestValueStream<int> stream;
    stream.send(1);
    stream.send(2);
    stream.send(3);
    EXPECT_EQ(QCoro::waitFor(nextOf(stream)), std::optional(3));

    auto waiting = nextOf(stream);
    pumpPosted();
    EXPECT_FALSE(waiting.isReady()) << "the value was taken; nothing is left";
    // Woken by the first send, but the newest value at resumption wins.
    stream.send(4);
    // No event loop turn lies between the two sends, so the reader has been woken but has not
    // resumed when 5 replaces 4.
    stream.send(5);
    ASSERT_TRUE(waitUntil([&] { return waiting.isReady(); }));
    EXPECT_EQ(QCoro::waitFor(waiting), std::optional(5));
}

TEST(NewestValueStream, FinishDeliversWhatIsBufferedThenEnds)
{
    NewestValueStream<int> stream;
    stream.send(7);
    stream.finish();
    // A send after finish() is dropped: it neither replaces the buffered 7 nor follows it.
    stream.send(8);
    std::vector<int> got;
    auto consumer = collect(stream, &got);
    ASSERT_TRUE(waitUntil([&] { return consumer.isReady(); }));
    EXPECT_EQ(got, std::vector<int> { 7 });

    NewestValueStream<int> idle;
    auto waiting = nextOf(idle);
    pumpPosted();
    // Here the reader is already suspended with nothing buffered, so finishing has to wake it with
    // an empty result.
    idle.finish();
    ASSERT_TRUE(waitUntil([&] { return waiting.isReady(); }));
    EXPECT_EQ(QCoro::waitFor(waiting), std::nullopt);
}

TEST(NewestValueStream, SlowConsumerSeesAnIncreasingSubsequenceEndingWithTheLast)
{
    NewestValueStream<int> stream;
    std::vector<int> got;
    auto consumer = collect(stream, &got);
    constexpr int kCount = 5000;
    // The producer captures a copy of the stream. How many of the 5000 values the reader sees
    // depends on timing, so the checks below cover order, duplicates and the last value, not the
    // count.
    std::thread producer([stream] {
        for (int i = 0; i < kCount; ++i)
            stream.send(i);
        stream.finish();
    });
    ASSERT_TRUE(waitUntil([&] { return consumer.isReady(); }));
    producer.join();
    ASSERT_FALSE(got.empty());
    EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
    // Sorted with no equal neighbours means strictly increasing.
    EXPECT_EQ(std::adjacent_find(got.begin(), got.end()), got.end()) << "no value delivered twice";
    EXPECT_EQ(got.back(), kCount - 1) << "the newest value is never lost";
}

namespace {

// Takes a pointer, so the subscription must stay where it is until the task has ended.
QCoro::Task<std::optional<int>> nextOfSubscription(const NewestValueStream<int>::Subscription* subscription)
{
    co_return co_await subscription->next();
}

} // namespace

TEST(NewestValueStream, EachSubscriberKeepsItsOwnNewestValue)
{
    NewestValueStream<int> stream;
    auto fast = stream.subscribe();
    auto slow = stream.subscribe();
    stream.send(1);
    EXPECT_EQ(QCoro::waitFor(nextOfSubscription(&fast)), std::optional(1));
    stream.send(2);
    stream.send(3);
    // The fast subscriber has read 1 and now skips 2, while the slow one has read nothing; each
    // still finds 3, because reading one buffer does not empty the other.
    EXPECT_EQ(QCoro::waitFor(nextOfSubscription(&fast)), std::optional(3));
    EXPECT_EQ(QCoro::waitFor(nextOfSubscription(&slow)), std::optional(3)) << "one value for three sends";

    // A waiting subscriber is woken; ending one leaves the other working.
    auto waiting = nextOfSubscription(&slow);
    pumpPosted();
    fast.cancel();
    stream.send(4);
    ASSERT_TRUE(waitUntil([&] { return waiting.isReady(); }));
    EXPECT_EQ(QCoro::waitFor(waiting), std::optional(4));
    EXPECT_EQ(QCoro::waitFor(nextOfSubscription(&fast)), std::nullopt);
    // The cancelled subscription no longer counts, though its object is still in scope.
    EXPECT_EQ(stream.subscriberCount(), 1u);

    // The stream's own reader still works beside them.
    EXPECT_EQ(QCoro::waitFor(nextOf(stream)), std::optional(4));

    // Joins after 4 was sent and does not inherit it, so finishing leaves it with nothing to
    // deliver.
    auto late = stream.subscribe();
    stream.finish();
    EXPECT_EQ(QCoro::waitFor(nextOfSubscription(&late)), std::nullopt)
        << "nothing was sent after it subscribed";
    EXPECT_EQ(stream.subscriberCount(), 0u);
}

TEST(NewestValueStream, FinishDeliversEachSubscribersBufferedValue)
{
    NewestValueStream<int> stream;
    auto a = stream.subscribe();
    auto b = stream.subscribe();
    stream.send(5);
    EXPECT_EQ(QCoro::waitFor(nextOfSubscription(&a)), std::optional(5));
    // One subscriber has emptied its buffer and waits while the other still holds 5. The same
    // finish() must end the first at once and let the second read its value before it ends.
    auto waiting = nextOfSubscription(&a);
    pumpPosted();
    stream.finish();
    ASSERT_TRUE(waitUntil([&] { return waiting.isReady(); }));
    EXPECT_EQ(QCoro::waitFor(waiting), std::nullopt);
    EXPECT_EQ(QCoro::waitFor(nextOfSubscription(&b)), std::optional(5));
    EXPECT_EQ(QCoro::waitFor(nextOfSubscription(&b)), std::nullopt);
}

// Cancelling, finishing, destroying and assigning over a subscription are all ways to end it.
// Several cases combine two of them or repeat one, and the count must still be exactly 1.
TEST(NewestValueStream, TerminationCallbackRunsOnceHowEverTheSubscriberEnds)
{
    struct Case {
        const char* name;
        // The subscription is passed in an optional so that a case can destroy it with reset().
        std::function<void(NewestValueStream<int>&, std::optional<NewestValueStream<int>::Subscription>&)>
            end;
    };
    const std::vector<Case> cases {
        { "cancelled, then finished",
            [](auto& stream, auto& sub) {
                sub->cancel();
                sub->cancel();
                stream.finish();
            } },
        { "finished, then destroyed",
            [](auto& stream, auto& sub) {
                stream.finish();
                stream.finish();
                sub.reset();
            } },
        { "destroyed", [](auto&, auto& sub) { sub.reset(); } },
        { "moved over",
            [](auto& stream, auto& sub) {
                *sub = stream.subscribe();
                // The assignment above has already ended the first subscription and run its
                // callback. The replacement was made without one, so destroying it adds nothing.
                sub.reset();
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewestValueStream<int> stream;
        int calls = 0;
        std::optional<NewestValueStream<int>::Subscription> sub(stream.subscribe([&] { ++calls; }));
        EXPECT_EQ(calls, 0);
        c.end(stream, sub);
        EXPECT_EQ(calls, 1);
    }

    NewestValueStream<int> finished;
    finished.finish();
    int calls = 0;
    // The callback runs inside subscribe() itself, before the caller holds the subscription.
    auto late = finished.subscribe([&] { ++calls; });
    EXPECT_EQ(calls, 1) << "subscribing to a finished stream ends at once";
    EXPECT_TRUE(late.isEnded());
}

TEST(NewestValueStream, TerminationCallbackHoldsItsOwnerWeakly)
{
    struct Library {
        std::vector<int> removed;
    };
    NewestValueStream<int> stream;
    auto library = std::make_shared<Library>();
    // The owner is handed to the callback as a reference for the length of the call, so the lambda
    // need not capture it, which would tie the two lifetimes together.
    auto first = stream.subscribe<Library>(library, [](Library& owner) { owner.removed.push_back(1); });
    auto second = stream.subscribe<Library>(library, [](Library& owner) { owner.removed.push_back(2); });
    EXPECT_EQ(library.use_count(), 1) << "the stream does not keep its owner alive";

    first.cancel();
    EXPECT_EQ(library->removed, std::vector<int> { 1 });

    std::weak_ptr<Library> gone = library;
    library.reset();
    EXPECT_TRUE(gone.expired());
    stream.finish(); // the owner is gone: nothing to call, nothing crashes
    EXPECT_TRUE(second.isEnded());
}

TEST(NewestValueStream, SubscribersOnOtherThreadsEachEndWithTheLastValue)
{
    NewestValueStream<int> stream;
    constexpr int kCount = 3000;
    auto a = stream.subscribe();
    auto b = stream.subscribe();
    std::vector<int> gotA;
    std::vector<int> gotB;
    // The lambda captures nothing; its pointers are parameters and so are copied into the frame.
    // The subscriptions and vectors they point to must outlive both readers.
    const auto drain
        = [](const NewestValueStream<int>::Subscription* sub, std::vector<int>* into) -> QCoro::Task<> {
        while (auto value = co_await sub->next())
            into->push_back(*value);
    };
    auto readerA = drain(&a, &gotA);
    auto readerB = drain(&b, &gotB);
    // Both readers start on the test's thread, and the sends come from this one. Each may skip
    // different values, so only the order and the last value are compared.
    std::thread producer([stream] {
        for (int i = 0; i < kCount; ++i)
            stream.send(i);
        stream.finish();
    });
    ASSERT_TRUE(waitUntil([&] { return readerA.isReady() && readerB.isReady(); }));
    producer.join();
    for (const auto* got : { &gotA, &gotB }) {
        ASSERT_FALSE(got->empty());
        EXPECT_TRUE(std::is_sorted(got->begin(), got->end()));
        EXPECT_EQ(got->back(), kCount - 1);
    }
}
