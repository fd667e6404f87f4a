#pragma once

#include "VelmoraBase/concurrency/ResumeSlot.h"

#include <QRunnable>
#include <QThreadPool>

#include <memory>
#include <optional>
#include <type_traits>

namespace velmora {

// co_await runBlocking(fn) runs `fn` on a worker pool (the process's global
// pool unless given) and resumes the coroutine with fn's result on its own
// thread's event loop. `fn` starts when awaited; it should poll a
// CancellationToken it captured if it may run long. Captures are moved along
// with `fn` and released on the worker.
//
//     auto load = [path, token] { return readIndex(path, token); };
//     Index index = co_await runBlocking(std::move(load));
//
// Name the lambda first, as above: g++ 12 destroys a lambda (or any
// aggregate) made inside a co_await expression twice, which corrupts
// captures such as QString or std::unique_ptr.
template <class F> class RunBlockingAwaiter {
    using R = std::invoke_result_t<F&>;
    using Stored = std::conditional_t<std::is_void_v<R>, bool, R>;

    struct Shared {
        std::shared_ptr<detail::ResumeSlot> slot;
        std::optional<Stored> result;
    };

    class Job final : public QRunnable {
    public:
        Job(std::shared_ptr<Shared> shared, F fn) : m_shared(std::move(shared)), m_fn(std::move(fn)) { }
        void run() override
        {
            if constexpr (std::is_void_v<R>) {
                m_fn();
                m_shared->result.emplace(true);
            } else {
                m_shared->result.emplace(m_fn());
            }
            m_shared->slot->wake();
        }

    private:
        std::shared_ptr<Shared> m_shared;
        F m_fn;
    };

public:
    RunBlockingAwaiter(F fn, QThreadPool* pool) : m_fn(std::move(fn)), m_pool(pool) { }

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        m_shared = std::make_shared<Shared>();
        m_shared->slot = m_suspend.arm(handle);
        auto* job = new Job(m_shared, std::move(*m_fn));
        m_fn.reset();
        job->setAutoDelete(true);
        m_pool->start(job);
    }
    R await_resume()
    {
        if constexpr (!std::is_void_v<R>)
            return std::move(*m_shared->result);
    }

private:
    std::optional<F> m_fn;
    QThreadPool* m_pool;
    detail::SuspendPoint m_suspend;
    std::shared_ptr<Shared> m_shared;
};

template <class F>
[[nodiscard]] RunBlockingAwaiter<std::decay_t<F>> runBlocking(
    F&& fn, QThreadPool* pool = QThreadPool::globalInstance())
{
    return RunBlockingAwaiter<std::decay_t<F>>(std::forward<F>(fn), pool);
}

} // namespace velmora
