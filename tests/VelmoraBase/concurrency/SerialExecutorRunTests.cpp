/*
 * Checks SerialExecutor::run: work goes onto the executor's queue, and the awaiting coroutine gets
 * the result back on its own thread. A Gate posted first keeps the executor busy, so a test can
 * pump events, drop the task or destroy the caller or the executor while a run is still waiting.
 * Coroutines report through structs and pointers owned by the test body, which waits for a ready
 * task or a flag before it reads them. Two cases take no hand-over at all and must finish inline:
 * a call on the executor's own thread and a call once the executor refuses posts.
 */
#include "EventPump.h"
#include "VelmoraBase/concurrency/LifetimeGuard.h"
#include "VelmoraBase/concurrency/SerialExecutor.h"
#include "VelmoraBase/core/Error.h"

#include <QCoro/QCoroTask>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <expected>
#include <memory>
#include <semaphore>
#include <thread>
#include <vector>

using namespace velmora;
using velmora::test::kWaitTimeoutMs;
using velmora::test::waitUntil;

namespace {

// Holds the executor until released: work behind it cannot run before.
// Gives up after the wait limit, so a caller whose loop never turns fails
// the test instead of hanging it.
struct Gate {
    std::binary_semaphore open { 0 };
    std::atomic<bool> released { false };

    void holdOn(SerialExecutor& executor)
    {
        // Runs on the executor thread and blocks it there. The flag turns true only if the
        // semaphore was released within the limit, so a later check on it tells a real opening
        // from a timeout.
        executor.post([this] { released = open.try_acquire_for(std::chrono::milliseconds(kWaitTimeoutMs)); });
    }
};

struct Trace {
    std::atomic<QThread*> awaiting { nullptr };
    std::atomic<QThread*> ranOn { nullptr };
    std::atomic<QThread*> resumed { nullptr };
    std::atomic<bool> timerFiredBeforeTheResult { false };
    std::atomic<int> value { 0 };
    std::atomic<bool> done { false };
};

// Awaits a run held by `gate`, which only a timer on the awaiting thread
// opens: the result comes only if that thread's event loop turns meanwhile.
QCoro::Task<> awaitHeldRun(SerialExecutor* executor, Gate* gate, Trace* trace)
{
    trace->awaiting = QThread::currentThread();
    QTimer opener;
    opener.setSingleShot(true);
    opener.setInterval(0);
    // Connected without a context object, so the lambda runs directly on the thread that emits
    // timeout, which is the awaiting thread. If run blocked that thread instead of suspending, the
    // timer could not fire in time.
    QObject::connect(&opener, &QTimer::timeout, [gate, trace] {
        // ranOn is still null here only if the work has not begun, so the flag must be taken
        // before the release lets it start.
        trace->timerFiredBeforeTheResult = trace->ranOn.load() == nullptr;
        gate->open.release();
    });
    opener.start();
    auto work = [trace] {
        trace->ranOn = QThread::currentThread();
        return 42;
    };
    trace->value = co_await executor->run(std::move(work));
    trace->resumed = QThread::currentThread();
    // Set last: the test polls done and then reads the other fields, which are all stored by then.
    trace->done = true;
}

// Records the thread its last copy is released on.
struct ReleaseProbe {
    explicit ReleaseProbe(std::atomic<QThread*>* releasedOn) : m_releasedOn(releasedOn) { }
    // Clears the source, so closures moved from on the way to the executor record nothing when
    // they are destroyed and only the final holder writes its thread.
    ReleaseProbe(ReleaseProbe&& other) noexcept : m_releasedOn(std::exchange(other.m_releasedOn, nullptr)) { }
    ReleaseProbe(const ReleaseProbe&) = delete;
    ReleaseProbe& operator=(const ReleaseProbe&) = delete;
    ~ReleaseProbe()
    {
        if (m_releasedOn)
            *m_releasedOn = QThread::currentThread();
    }

    std::atomic<QThread*>* m_releasedOn;
};

} // namespace

TEST(SerialExecutorRun, ResumesOnTheAwaitingThreadWhileItsEventLoopKeepsTurning)
{
    const struct {
        const char* name;
        bool onAThreadOfItsOwn;
    } cases[] = {
        { "the main thread", false },
        { "a thread with an event loop", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SerialExecutor executor(QStringLiteral("Velmora.TestQueue"));
        QThread* const executorThread = executor.sync([] { return QThread::currentThread(); });
        Gate gate;
        gate.holdOn(executor);
        Trace trace;

        QThread caller;
        QObject home;
        if (c.onAThreadOfItsOwn) {
            caller.start();
            // invokeMethod runs the functor on the thread home lives in. Moving home to caller
            // therefore makes the coroutine start, and await, inside that thread's event loop.
            home.moveToThread(&caller);
            QMetaObject::invokeMethod(&home, [&] { (void)awaitHeldRun(&executor, &gate, &trace); });
        } else {
            (void)awaitHeldRun(&executor, &gate, &trace);
        }
        ASSERT_TRUE(waitUntil([&] { return trace.done.load(); }));
        if (c.onAThreadOfItsOwn) {
            // The thread must have ended before caller goes out of scope, since destroying a
            // running QThread is fatal.
            caller.quit();
            caller.wait();
        }

        EXPECT_TRUE(gate.released);
        EXPECT_TRUE(trace.timerFiredBeforeTheResult);
        EXPECT_EQ(trace.value.load(), 42);
        EXPECT_EQ(trace.ranOn.load(), executorThread);
        EXPECT_EQ(trace.awaiting.load(), c.onAThreadOfItsOwn ? &caller : QThread::currentThread());
        EXPECT_EQ(trace.resumed.load(), trace.awaiting.load());
    }
}

TEST(SerialExecutorRun, RunsAfterWorkPostedBeforeAndGivesBackWhatTheWorkReturns)
{
    SerialExecutor executor(QStringLiteral("Velmora.TestQueue"));
    QThread* const executorThread = executor.sync([] { return QThread::currentThread(); });
    std::vector<int> order;
    std::atomic<QThread*> releasedOn { nullptr };
    struct Results {
        std::unique_ptr<int> moveOnly;
        bool voidRan = false;
        // The outer optional tells a result that never arrived from one that arrived holding an
        // error.
        std::optional<std::expected<int, Error>> failed;
        std::optional<std::expected<int, Error>> succeeded;
    } results;

    for (int i = 0; i < 3; ++i)
        executor.post([&order, i] { order.push_back(i); });
    // The lambda captures nothing and takes pointers instead: parameters are copied into the
    // coroutine frame, while captures would die with this temporary closure at the end of the
    // statement, before the coroutine resumes.
    auto task = [](SerialExecutor* exec, std::vector<int>* seen, Results* out,
                    std::atomic<QThread*>* released) -> QCoro::Task<> {
        auto moveOnly = [seen, probe = ReleaseProbe(released)] {
            seen->push_back(3);
            return std::make_unique<int>(9);
        };
        out->moveOnly = co_await exec->run(std::move(moveOnly));
        auto nothing = [out] { out->voidRan = true; };
        co_await exec->run(std::move(nothing));
        auto failing = []() -> std::expected<int, Error> { return std::unexpected(Error::cancelled()); };
        out->failed = co_await exec->run(std::move(failing));
        auto succeeding = []() -> std::expected<int, Error> { return 7; };
        out->succeeded = co_await exec->run(std::move(succeeding));
    }(&executor, &order, &results, &releasedOn);

    ASSERT_TRUE(waitUntil([&] { return task.isReady(); }));
    EXPECT_EQ(order, (std::vector<int> { 0, 1, 2, 3 }));
    ASSERT_TRUE(results.moveOnly);
    EXPECT_EQ(*results.moveOnly, 9);
    EXPECT_TRUE(results.voidRan);
    ASSERT_TRUE(results.failed.has_value());
    ASSERT_FALSE(results.failed->has_value());
    EXPECT_TRUE(results.failed->error().isCancelled());
    ASSERT_TRUE(results.succeeded.has_value());
    EXPECT_EQ(results.succeeded->value_or(0), 7);
    // The work's captures go with it, on the executor.
    EXPECT_EQ(releasedOn.load(), executorThread);
}

TEST(SerialExecutorRun, OnTheExecutorsOwnThreadRunsInlineWithoutWaitingForItself)
{
    SerialExecutor executor(QStringLiteral("Velmora.TestQueue"));
    std::vector<QString> order;
    bool readyAtOnce = false;
    QThread* ranOn = nullptr;
    int value = 0;
    executor.sync([&] {
        // Queued behind the current call: the inline run comes first.
        executor.post([&order] { order.push_back(QStringLiteral("posted before")); });
        auto task = [](SerialExecutor* exec, std::vector<QString>* seen, QThread** thread,
                        int* out) -> QCoro::Task<> {
            auto work = [seen, thread] {
                seen->push_back(QStringLiteral("run"));
                *thread = QThread::currentThread();
                return 5;
            };
            *out = co_await exec->run(std::move(work));
        }(&executor, &order, &ranOn, &value);
        // Read while still inside sync: if run had queued the work, the executor could not reach
        // it before this call returns, and the task would not be ready yet.
        readyAtOnce = task.isReady();
    });
    executor.drain();

    EXPECT_TRUE(readyAtOnce);
    EXPECT_EQ(value, 5);
    EXPECT_EQ(ranOn, executor.sync([] { return QThread::currentThread(); }));
    EXPECT_EQ(order, (std::vector<QString> { QStringLiteral("run"), QStringLiteral("posted before") }));
}

TEST(SerialExecutorRun, ATaskStillWaitingWhenTheExecutorGoesGetsItsResultAfterwards)
{
    auto executor = std::make_unique<SerialExecutor>(QStringLiteral("Velmora.TestQueue"));
    Gate gate;
    gate.holdOn(*executor);
    std::optional<QString> result;
    QThread* resumedOn = nullptr;
    auto task = [](SerialExecutor* exec, std::optional<QString>* out, QThread** resumed) -> QCoro::Task<> {
        auto work = [] { return QStringLiteral("kept"); };
        *out = co_await exec->run(std::move(work));
        *resumed = QThread::currentThread();
    }(executor.get(), &result, &resumedOn);
    ASSERT_FALSE(task.isReady());

    // Destruction runs the held work and the run behind it before it ends.
    gate.open.release();
    executor.reset();
    EXPECT_TRUE(gate.released);
    // The work has run by now, but the coroutine resumes through this thread's event loop, which
    // has not turned since, so nothing is assigned yet.
    EXPECT_FALSE(result.has_value());

    ASSERT_TRUE(waitUntil([&] { return task.isReady(); }));
    EXPECT_EQ(result, QStringLiteral("kept"));
    EXPECT_EQ(resumedOn, QThread::currentThread());
}

TEST(SerialExecutorRun, OnceTheExecutorHasStoppedRunsInlineOnTheCallersThread)
{
    auto executor = std::make_unique<SerialExecutor>(QStringLiteral("Velmora.TestQueue"));
    SerialExecutor* const stopping = executor.get();
    std::binary_semaphore refused(0);
    std::binary_semaphore finish(0);
    // The executor's last call learns that destruction has begun (posting
    // is refused) and keeps the executor from ending until the test is done.
    stopping->post([&] {
        // Keeps posting empty items until post returns false, which is the sign that the
        // destructor on the other thread has begun.
        while (stopping->post([] {}))
            std::this_thread::yield();
        refused.release();
        (void)finish.try_acquire_for(std::chrono::milliseconds(kWaitTimeoutMs));
    });
    std::thread destroyer([&] { executor.reset(); });
    // From here until finish is released the destructor is held up by that last call, so stopping
    // still points at an executor that has not ended and run can be called on it.
    refused.acquire();

    QThread* ranOn = nullptr;
    int value = 0;
    auto task = [](SerialExecutor* exec, QThread** thread, int* out) -> QCoro::Task<> {
        auto work = [thread] {
            *thread = QThread::currentThread();
            return 8;
        };
        *out = co_await exec->run(std::move(work));
    }(stopping, &ranOn, &value);
    // Taken before finish is released: the executor thread is still blocked, so a ready task can
    // only have run its work inline.
    const bool readyAtOnce = task.isReady();
    finish.release();
    destroyer.join();

    EXPECT_TRUE(readyAtOnce);
    EXPECT_EQ(value, 8);
    EXPECT_EQ(ranOn, QThread::currentThread());
}

namespace {

class Autosaver : public QObject {
public:
    struct Outcome {
        bool resumed = false;
        bool applied = false;
    };

    QCoro::Task<> save(SerialExecutor* executor, Outcome* outcome)
    {
        // Built before the await, while this object is certainly alive; afterwards only the guard
        // can be asked.
        LifetimeGuard guard(this);
        auto work = [] { return 3; };
        const int saved = co_await executor->run(std::move(work));
        // outcome belongs to the test, not to the Autosaver, so it can be written even when this
        // object is gone. Members may be touched only past the guard's check.
        outcome->resumed = true;
        if (!guard.stillValid())
            co_return;
        m_saved = saved;
        outcome->applied = true;
    }

    int saved() const { return m_saved; }

private:
    int m_saved = 0;
};

} // namespace

TEST(SerialExecutorRun, ACallerGoneMeanwhileIsLeftAloneWhenTheResultComes)
{
    const struct {
        const char* name;
        bool callerDestroyed;
        bool taskDropped;
    } cases[] = {
        { "caller and task kept", false, false },
        { "task dropped, caller kept", false, true },
        { "caller destroyed, task kept", true, false },
        { "caller destroyed and task dropped", true, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SerialExecutor executor(QStringLiteral("Velmora.TestQueue"));
        Gate gate;
        gate.holdOn(executor);
        auto saver = std::make_unique<Autosaver>();
        Autosaver::Outcome outcome;
        // save runs up to its await here and queues the run behind the gate, so what is dropped
        // next goes while the result is still outstanding.
        std::optional<QCoro::Task<>> task(saver->save(&executor, &outcome));
        if (c.taskDropped)
            task.reset();
        if (c.callerDestroyed)
            saver.reset();
        gate.open.release();

        // Dropping the task does not stop the coroutine: resumed must turn true in all four cases,
        // and applied only where the caller was kept.
        ASSERT_TRUE(waitUntil([&] { return outcome.resumed; }));
        EXPECT_TRUE(gate.released);
        EXPECT_EQ(outcome.applied, !c.callerDestroyed);
        if (saver) {
            EXPECT_EQ(saver->saved(), 3);
        }
        if (task) {
            EXPECT_TRUE(waitUntil([&] { return task->isReady(); }));
        }
    }
}
