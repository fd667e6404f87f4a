#pragma once

#include "VelmoraBase/concurrency/TaskHandle.h"

#include <QCoro/QCoroTask>

#include <map>
#include <mutex>
#include <type_traits>

namespace velmora {

// Holds detached coroutines until they finish, for work that must outlive the
// object that started it (a save that must land after its window closed).
//
//     TaskHandle h = keeper.start(
//         [path, data](CancellationToken token) -> QCoro::Task<> { ... });
//
// The callable is moved into the keeper's own coroutine frame, so a lambda
// coroutine's captures stay valid until its last line; capture by value, and
// guard `this` with a LifetimeGuard. The work starts at once, on the calling
// thread (which must run a Qt event loop), and the returned handle is marked
// finished when it ends. Safe to use from any thread.
class TaskKeeper {
public:
    TaskKeeper() : m_state(std::make_shared<State>()) { }
    // Cancels what still runs; the work itself finishes on its own.
    ~TaskKeeper() { cancelAll(); }

    TaskKeeper(const TaskKeeper&) = delete;
    TaskKeeper& operator=(const TaskKeeper&) = delete;

    // `work` is callable as `QCoro::Task<>(CancellationToken)` or `QCoro::Task<>()`.
    template <class F> TaskHandle start(F work)
    {
        TaskHandle handle;
        const quint64 id = m_state->add(handle);
        // The returned task is dropped on purpose: a QCoro task whose handle is
        // gone frees its own frame when it ends.
        (void)drive(m_state, id, handle, std::move(work));
        return handle;
    }

    // Work started here and not yet ended.
    size_t runningCount() const;
    // Cancels every running task's token.
    void cancelAll();
    // co_await resumes once nothing runs; at once if nothing does now.
    [[nodiscard]] OneShot<std::monostate>::Awaiter<false> whenIdle() const;

private:
    struct State {
        quint64 add(const TaskHandle& handle);
        void remove(quint64 id);

        mutable std::mutex mutex;
        quint64 nextId = 0;
        std::map<quint64, TaskHandle> running;
        OneShot<std::monostate> idle;
    };

    // Ends the bookkeeping on every way out of the coroutine body.
    struct Ending {
        std::shared_ptr<State> state;
        quint64 id;
        TaskHandle handle;
        ~Ending()
        {
            // Finished before idle, so an idle waiter sees every handle ended.
            handle.markFinished();
            state->remove(id);
        }
    };

    template <class F>
    static QCoro::Task<> drive(std::shared_ptr<State> state, quint64 id, TaskHandle handle, F work)
    {
        Ending ending { std::move(state), id, handle };
        if constexpr (std::is_invocable_v<F&, CancellationToken>)
            co_await std::invoke(work, handle.token());
        else
            co_await std::invoke(work);
    }

    std::shared_ptr<State> m_state;
};

} // namespace velmora
