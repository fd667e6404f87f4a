#pragma once

#include "VelmoraBase/concurrency/ResumeSlot.h"
#include "VelmoraBase/core/Clock.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace velmora {

// A value delivered once, from any thread, to any number of coroutines that
// await it. The first fulfil() wins; later ones are ignored. Copies share the
// same slot.
//
//     OneShot<int> ready;
//     ... ready.fulfil(42);                                   // any thread
//     int v = co_await ready.wait();
//     std::optional<int> w = co_await ready.waitFor(clock, 5s);  // nullopt: timed out
//
// An awaiter that is woken resumes on its own thread's event loop. A wait
// whose value is already there does not suspend.
template <class T> class OneShot {
    struct Waiter {
        std::shared_ptr<detail::ResumeSlot> slot;
        // Written by the timer that won the slot, read after resumption.
        bool timedOut = false;
    };

    struct State {
        std::mutex mutex;
        std::optional<T> value;
        std::vector<std::shared_ptr<Waiter>> waiters;
    };

public:
    OneShot() : m_state(std::make_shared<State>()) { }

    // Stores the value and wakes every waiter. False if a value was already
    // there (this one is dropped).
    bool fulfil(T value) const
    {
        std::vector<std::shared_ptr<Waiter>> waiters;
        {
            std::lock_guard lock(m_state->mutex);
            if (m_state->value)
                return false;
            m_state->value.emplace(std::move(value));
            waiters.swap(m_state->waiters);
        }
        for (const auto& waiter : waiters)
            waiter->slot->wake();
        return true;
    }

    bool isFulfilled() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->value.has_value();
    }

    // The value without waiting, or null before fulfil(). It never changes
    // once there, and lives as long as any copy of this slot.
    const T* peek() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->value ? &*m_state->value : nullptr;
    }

    template <bool Timed> class Awaiter {
    public:
        Awaiter(std::shared_ptr<State> state, Clock* clock, Clock::Duration timeout)
            : m_state(std::move(state)), m_clock(clock), m_timeout(timeout)
        {
        }
        Awaiter(Awaiter&&) noexcept = default;
        ~Awaiter()
        {
            if (m_waiter)
                forget();
        }

        bool await_ready()
        {
            std::lock_guard lock(m_state->mutex);
            if (m_state->value)
                return true;
            // A zero time-out is a poll.
            m_expiredAtOnce = Timed && m_timeout <= Clock::Duration::zero();
            return m_expiredAtOnce;
        }

        bool await_suspend(std::coroutine_handle<> handle)
        {
            auto waiter = std::make_shared<Waiter>();
            waiter->slot = m_suspend.arm(handle);
            {
                std::lock_guard lock(m_state->mutex);
                if (m_state->value)
                    return false;
                m_state->waiters.push_back(waiter);
            }
            m_waiter = waiter;
            if constexpr (Timed) {
                m_timer = m_clock->callAfter(m_timeout, m_suspend.context(), [waiter] {
                    if (waiter->slot->claim()) {
                        waiter->timedOut = true;
                        waiter->slot->post();
                    }
                });
            }
            return true;
        }

        auto await_resume()
        {
            bool timedOut = m_expiredAtOnce;
            if (m_waiter) {
                if constexpr (Timed)
                    m_clock->cancel(m_timer);
                timedOut = m_waiter->timedOut;
                forget();
            }
            std::lock_guard lock(m_state->mutex);
            if constexpr (Timed) {
                if (timedOut)
                    return std::optional<T>();
                return std::optional<T>(*m_state->value);
            } else {
                return T(*m_state->value);
            }
        }

    private:
        void forget()
        {
            std::lock_guard lock(m_state->mutex);
            std::erase(m_state->waiters, m_waiter);
            m_waiter.reset();
        }

        std::shared_ptr<State> m_state;
        Clock* m_clock = nullptr;
        Clock::Duration m_timeout {};
        detail::SuspendPoint m_suspend;
        std::shared_ptr<Waiter> m_waiter;
        Clock::CallId m_timer = 0;
        bool m_expiredAtOnce = false;
    };

    // co_await gives the value.
    [[nodiscard]] Awaiter<false> wait() const { return Awaiter<false>(m_state, nullptr, {}); }

    // co_await gives the value, or nullopt once `timeout` has passed on
    // `clock` without one. The clock must outlive the wait.
    [[nodiscard]] Awaiter<true> waitFor(Clock& clock, Clock::Duration timeout) const
    {
        return Awaiter<true>(m_state, &clock, timeout);
    }

private:
    std::shared_ptr<State> m_state;
};

} // namespace velmora
