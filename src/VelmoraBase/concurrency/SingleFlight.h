#pragma once

#include "VelmoraBase/concurrency/OneShot.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <variant>

namespace velmora {

// Runs one pass of some work at a time (a rescan, a refresh), however often
// it is asked for. A run() while no pass runs starts one. A run() while a pass
// runs starts nothing at once; it books one trailing pass, which starts when
// the current pass ends, and every caller that asked during the current pass
// shares that trailing pass's result. So each caller gets the result of a
// pass that began after its request, and at most one pass ever waits.
//
//     SingleFlight<Index> rescan([this] { return scanFolder(); });
//     Index index = co_await rescan.run();
//
// Safe from any thread. A pass starts on the thread that asked for it (the
// first pass) or where the previous pass ended (a trailing pass); callers
// resume on their own threads. The pass function is kept until the last pass
// that needs it has ended, even if the SingleFlight is destroyed first.
template <class T> class SingleFlight {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    struct State {
        std::function<QCoro::Task<T>()> pass;
        std::mutex mutex;
        bool running = false;
        // Callers waiting for the pass now running, and for the trailing pass.
        std::optional<OneShot<Stored>> current;
        std::optional<OneShot<Stored>> trailing;
    };

public:
    explicit SingleFlight(std::function<QCoro::Task<T>()> pass) : m_state(std::make_shared<State>())
    {
        m_state->pass = std::move(pass);
    }

    // co_await gives the result of the first pass that starts after this call.
    QCoro::Task<T> run()
    {
        OneShot<Stored> result;
        bool startNow = false;
        {
            std::lock_guard lock(m_state->mutex);
            if (!m_state->running) {
                m_state->running = true;
                m_state->current = result;
                startNow = true;
            } else {
                if (!m_state->trailing)
                    m_state->trailing.emplace();
                result = *m_state->trailing;
            }
        }
        if (startNow)
            (void)drive(m_state);
        return awaitResult(result);
    }

    bool isRunning() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->running;
    }

private:
    // Detached: runs passes back to back while trailing requests keep coming.
    static QCoro::Task<> drive(std::shared_ptr<State> state)
    {
        for (;;) {
            std::optional<Stored> value;
            if constexpr (std::is_void_v<T>) {
                co_await state->pass();
                value.emplace();
            } else {
                value.emplace(co_await state->pass());
            }
            OneShot<Stored> finished;
            bool more = false;
            {
                std::lock_guard lock(state->mutex);
                finished = *state->current;
                if (state->trailing) {
                    state->current = std::move(state->trailing);
                    state->trailing.reset();
                    more = true;
                } else {
                    state->current.reset();
                    state->running = false;
                }
            }
            finished.fulfil(std::move(*value));
            if (!more)
                co_return;
        }
    }

    static QCoro::Task<T> awaitResult(OneShot<Stored> result)
    {
        if constexpr (std::is_void_v<T>)
            co_await result.wait();
        else
            co_return co_await result.wait();
    }

    std::shared_ptr<State> m_state;
};

} // namespace velmora
