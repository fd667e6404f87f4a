#pragma once

#include "VelmoraBase/concurrency/ResumeSlot.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <coroutine>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <type_traits>

class QObject;
class QThread;

namespace velmora {

// One named thread with its own Qt event loop that runs work one item at a
// time, in the order it was posted: a serial queue "Velmora.<Type>" owned by
// an object that does blocking I/O. The thread's object name (and so its
// system name, cut to 15 bytes) is the executor's name.
//
// Every member is safe from any thread. Destroying the executor runs
// everything posted so far, then stops the thread; work posted after that is
// refused. Coroutines still suspended on the thread when it stops never resume.
class SerialExecutor {
public:
    explicit SerialExecutor(const QString& name);
    ~SerialExecutor();

    SerialExecutor(const SerialExecutor&) = delete;
    SerialExecutor& operator=(const SerialExecutor&) = delete;

    const QString& name() const { return m_name; }
    // True on the executor's own thread.
    bool isCurrent() const;
    // An object living on the executor's thread, for timers and connections
    // whose calls must run there (e.g. Clock::callAfter).
    QObject* context() const;

    // Queues `fn`. False (and `fn` dropped) once the executor has stopped.
    bool post(std::move_only_function<void()> fn);

    // Runs `fn` on the executor after everything posted before it, waits, and
    // returns its result. On the executor's own thread it runs inline, since
    // waiting for itself would never end; after the executor has stopped it
    // also runs inline, as there is no thread left to share with.
    template <class F> std::invoke_result_t<F&> sync(F fn);

    // co_await executor.run(fn) runs `fn` on the executor after everything
    // posted before it, and resumes the awaiting coroutine with its result
    // from the event loop of the thread it awaited on, which keeps turning
    // meanwhile. That thread needs an event loop (the main thread, a
    // QThread); a worker without one uses sync(). `fn` and its captures are
    // released on the executor. The task never touches the executor after
    // posting, so one still waiting when the executor is destroyed gets its
    // result (destruction runs `fn` first). As with sync(), `fn` runs inline,
    // without suspending, on the executor's own thread and once the executor
    // has stopped. Name the lambda before the co_await (see RunBlocking.h).
    template <class F> QCoro::Task<std::invoke_result_t<F&>> run(F fn);

    // Waits until everything posted before this call has run. Not on the
    // executor's own thread (asserts).
    void drain();

    // co_await executor.hop() continues the coroutine on the executor's thread
    // (no suspension when already there). Gives false, and stays put, when the
    // executor has stopped. Return with co_await hopTo(...).
    class Hop {
    public:
        explicit Hop(SerialExecutor& executor) : m_executor(executor) { }
        bool await_ready() const { return m_executor.isCurrent(); }
        bool await_suspend(std::coroutine_handle<> handle);
        bool await_resume() const noexcept { return m_accepted; }

    private:
        SerialExecutor& m_executor;
        bool m_accepted = true;
    };
    [[nodiscard]] Hop hop() { return Hop(*this); }

private:
    const QString m_name;
    std::unique_ptr<QThread> m_thread;
    std::unique_ptr<QObject> m_context;
    mutable std::mutex m_mutex;
    bool m_stopped = false;
};

namespace detail {

// The suspension of SerialExecutor::run: posts `fn` and resumes the awaiting
// coroutine through a ResumeSlot, as runBlocking does for the worker pool.
template <class F> class SerialRunAwaiter {
    using R = std::invoke_result_t<F&>;
    using Stored = std::conditional_t<std::is_void_v<R>, bool, R>;

    // Shared with the posted call, which may outlive this awaiter's frame.
    struct Shared {
        std::optional<F> fn;
        std::optional<Stored> result;
        std::shared_ptr<ResumeSlot> slot;

        void invoke()
        {
            if constexpr (std::is_void_v<R>) {
                (*fn)();
                result.emplace(true);
            } else {
                result.emplace((*fn)());
            }
            fn.reset();
        }
    };

public:
    SerialRunAwaiter(SerialExecutor& executor, F fn)
        : m_executor(executor), m_shared(std::make_shared<Shared>())
    {
        m_shared->fn.emplace(std::move(fn));
    }

    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> handle)
    {
        m_shared->slot = m_suspend.arm(handle);
        if (m_executor.post([shared = m_shared] {
                shared->invoke();
                shared->slot->wake();
            }))
            return true;
        // Stopped: nothing will run it for us.
        m_shared->invoke();
        return false;
    }
    R await_resume()
    {
        if constexpr (!std::is_void_v<R>)
            return std::move(*m_shared->result);
    }

private:
    SerialExecutor& m_executor;
    std::shared_ptr<Shared> m_shared;
    SuspendPoint m_suspend;
};

} // namespace detail

template <class F> std::invoke_result_t<F&> SerialExecutor::sync(F fn)
{
    using R = std::invoke_result_t<F&>;
    static_assert(!std::is_reference_v<R>, "sync() returns values, not references");
    if (isCurrent())
        return fn();
    std::binary_semaphore done(0);
    if constexpr (std::is_void_v<R>) {
        if (!post([&] {
                fn();
                done.release();
            }))
            return fn();
        done.acquire();
    } else {
        std::optional<R> result;
        if (!post([&] {
                result.emplace(fn());
                done.release();
            }))
            return fn();
        done.acquire();
        return std::move(*result);
    }
}

template <class F> QCoro::Task<std::invoke_result_t<F&>> SerialExecutor::run(F fn)
{
    static_assert(!std::is_reference_v<std::invoke_result_t<F&>>, "run() returns values, not references");
    if (isCurrent())
        co_return fn();
    detail::SerialRunAwaiter<F> awaiter(*this, std::move(fn));
    co_return co_await std::move(awaiter);
}

} // namespace velmora
