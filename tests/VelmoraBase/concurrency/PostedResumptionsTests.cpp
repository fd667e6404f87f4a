#include "EventPump.h"
#include "VelmoraBase/concurrency/OneShot.h"
#include "VelmoraBase/concurrency/PostedResumptions.h"
#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/concurrency/SerialExecutor.h"
#include "VelmoraBase/concurrency/SleepFor.h"
#include "VelmoraBase/concurrency/ThreadHop.h"
#include "VelmoraBase/concurrency/WorkSlice.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

using namespace velmora;
using velmora::test::pumpPosted;
using namespace std::chrono_literals;

namespace {

constexpr std::chrono::milliseconds kLimit { 5000 };

// Held in a frame: reset when the frame ends.
using FrameMark = std::shared_ptr<int>;

// One kind of wait: the coroutine that waits, and what ends its wait without
// the event loop turning, as a service going or a worker finishing at quit
// does. Once end() has returned, the resumption is posted.
struct WaitCase {
    const char* name;
    std::function<QCoro::Task<>(FrameMark)> wait;
    std::function<void()> end;
};

TEST(PostedResumptions, WaitsEndedWhileTheLoopStandsStillFinishWithoutIt)
{
    OneShot<int> value;
    CancellationToken sleepToken;
    OneShot<int> first;
    OneShot<int> second;
    SerialExecutor executor(QStringLiteral("Velmora.TestHops"));

    const std::vector<WaitCase> cases {
        { "a value from another thread",
            [value]([[maybe_unused]] FrameMark mark) -> QCoro::Task<> { (void)co_await value.wait(); },
            [value] { std::thread([value] { value.fulfil(1); }).join(); } },
        { "a cancelled sleep",
            [sleepToken]([[maybe_unused]] FrameMark mark) -> QCoro::Task<> {
                (void)co_await sleepFor(Clock::system(), 1h, sleepToken);
            },
            [sleepToken] { sleepToken.cancel(); } },
        { "a worker that finished",
            []([[maybe_unused]] FrameMark mark) -> QCoro::Task<> {
                auto work = [] { return 7; };
                (void)co_await runBlocking(std::move(work));
            },
            [] { QThreadPool::globalInstance()->waitForDone(); } },
        { "a hop back from a worker thread",
            [&executor]([[maybe_unused]] FrameMark mark) -> QCoro::Task<> {
                if (co_await executor.hop())
                    co_await hopTo(QCoreApplication::instance());
            },
            [&executor] { executor.drain(); } },
        // A turn asked of the event loop just before it stopped: it is
        // posted already, and resumes in two calls.
        { "a turn handed to the event loop",
            []([[maybe_unused]] FrameMark mark) -> QCoro::Task<> {
                WorkSlice slice;
                auto turn = slice.turn();
                co_await std::move(turn);
            },
            [] {} },
        // The first frame's going wakes the second one's wait in turn.
        { "a wait woken by another one's end",
            [first, second]([[maybe_unused]] FrameMark mark) -> QCoro::Task<> {
                auto relay = [](OneShot<int> in, OneShot<int> out) -> QCoro::Task<> {
                    out.fulfil(co_await in.wait());
                }(first, second);
                (void)co_await second.wait();
            },
            [first] { std::thread([first] { first.fulfil(2); }).join(); } },
    };

    for (const WaitCase& waitCase : cases) {
        SCOPED_TRACE(waitCase.name);
        auto mark = std::make_shared<int>(0);
        std::weak_ptr<int> inFrame = mark;
        // Started and let go, as work nobody awaits is: its frame ends by itself.
        (void)waitCase.wait(std::move(mark));
        // A call queued elsewhere is not the waits' to run.
        QObject other;
        bool otherRan = false;
        QMetaObject::invokeMethod(
            &other, [&otherRan] { otherRan = true; }, Qt::QueuedConnection);

        waitCase.end();
        EXPECT_FALSE(inFrame.expired()) << "the loop has not turned";
        EXPECT_TRUE(runPostedResumptions(kLimit));
        EXPECT_TRUE(inFrame.expired()) << "the frame ended, and what it held went with it";
        EXPECT_FALSE(otherRan);
        pumpPosted();
        EXPECT_TRUE(otherRan);
    }
}

TEST(PostedResumptions, AFrameDestroyedWhileItsResumptionIsPostedIsNotRunNorAwaited)
{
    OneShot<int> value;
    auto wait = [](OneShot<int> shot) -> QCoro::Task<int> { co_return co_await shot.wait(); };
    std::optional<QCoro::Task<int>> task(wait(value));
    value.fulfil(3);
    // The waiting frame goes with its task before its resumption runs.
    task.reset();
    EXPECT_TRUE(runPostedResumptions(kLimit)) << "nothing is left to resume";
    pumpPosted();
}

TEST(PostedResumptions, AWaitStillSuspendedIsLeftAloneAndTheCallReturnsAtOnce)
{
    OneShot<int> value;
    auto wait = [](OneShot<int> shot) -> QCoro::Task<int> { co_return co_await shot.wait(); };
    auto task = wait(value);
    EXPECT_TRUE(runPostedResumptions(kLimit));
    EXPECT_FALSE(task.isReady());
    value.fulfil(4);
    EXPECT_TRUE(runPostedResumptions(kLimit));
    ASSERT_TRUE(task.isReady());
    EXPECT_EQ(QCoro::waitFor(task), 4);
}

} // namespace
