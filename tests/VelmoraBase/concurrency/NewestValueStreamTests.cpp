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

QCoro::Task<std::optional<int>> nextOf(NewestValueStream<int> stream)
{
    co_return co_await stream.next();
}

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
    stream.send(5);
    ASSERT_TRUE(waitUntil([&] { return waiting.isReady(); }));
    EXPECT_EQ(QCoro::waitFor(waiting), std::optional(5));
}

TEST(NewestValueStream, FinishDeliversWhatIsBufferedThenEnds)
{
    NewestValueStream<int> stream;
    stream.send(7);
    stream.finish();
    stream.send(8);
    std::vector<int> got;
    auto consumer = collect(stream, &got);
    ASSERT_TRUE(waitUntil([&] { return consumer.isReady(); }));
    EXPECT_EQ(got, std::vector<int> { 7 });

    NewestValueStream<int> idle;
    auto waiting = nextOf(idle);
    pumpPosted();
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
    std::thread producer([stream] {
        for (int i = 0; i < kCount; ++i)
            stream.send(i);
        stream.finish();
    });
    ASSERT_TRUE(waitUntil([&] { return consumer.isReady(); }));
    producer.join();
    ASSERT_FALSE(got.empty());
    EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
    EXPECT_EQ(std::adjacent_find(got.begin(), got.end()), got.end()) << "no value delivered twice";
    EXPECT_EQ(got.back(), kCount - 1) << "the newest value is never lost";
}
