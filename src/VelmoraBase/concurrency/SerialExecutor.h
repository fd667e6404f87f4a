#pragma once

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

} // namespace velmora
