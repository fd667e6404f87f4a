#pragma once

#include "VelmoraBase/concurrency/ResumeSlot.h"

#include <memory>
#include <mutex>
#include <optional>

namespace velmora {

// A stream that buffers one value: producers send() from any thread, one
// consumer co_awaits next(). A value the consumer has not taken yet is
// replaced by a newer one, so a slow consumer only ever sees the latest.
//
//     while (auto level = co_await levels.next())
//         show(*level);
//
// finish() ends the stream: the value still buffered is delivered, then next()
// gives nullopt. Copies share the same stream.
template <class T> class NewestValueStream {
    struct State {
        std::mutex mutex;
        std::optional<T> pending;
        bool finished = false;
        std::shared_ptr<detail::ResumeSlot> consumer;
    };

public:
    NewestValueStream() : m_state(std::make_shared<State>()) { }

    // Ignored after finish().
    void send(T value) const
    {
        std::shared_ptr<detail::ResumeSlot> consumer;
        {
            std::lock_guard lock(m_state->mutex);
            if (m_state->finished)
                return;
            m_state->pending = std::move(value);
            consumer.swap(m_state->consumer);
        }
        if (consumer)
            consumer->wake();
    }

    void finish() const
    {
        std::shared_ptr<detail::ResumeSlot> consumer;
        {
            std::lock_guard lock(m_state->mutex);
            m_state->finished = true;
            consumer.swap(m_state->consumer);
        }
        if (consumer)
            consumer->wake();
    }

    class Awaiter {
    public:
        explicit Awaiter(std::shared_ptr<State> state) : m_state(std::move(state)) { }
        Awaiter(Awaiter&&) noexcept = default;
        ~Awaiter()
        {
            if (!m_slot)
                return;
            std::lock_guard lock(m_state->mutex);
            if (m_state->consumer == m_slot)
                m_state->consumer.reset();
        }

        bool await_ready() const
        {
            std::lock_guard lock(m_state->mutex);
            return m_state->pending || m_state->finished;
        }
        bool await_suspend(std::coroutine_handle<> handle)
        {
            auto slot = m_suspend.arm(handle);
            std::lock_guard lock(m_state->mutex);
            if (m_state->pending || m_state->finished)
                return false;
            Q_ASSERT_X(!m_state->consumer, "NewestValueStream", "a second consumer awaits next()");
            m_state->consumer = slot;
            m_slot = std::move(slot);
            return true;
        }
        // The newest value at the moment of resumption.
        std::optional<T> await_resume()
        {
            std::lock_guard lock(m_state->mutex);
            std::optional<T> value;
            value.swap(m_state->pending);
            return value;
        }

    private:
        std::shared_ptr<State> m_state;
        detail::SuspendPoint m_suspend;
        std::shared_ptr<detail::ResumeSlot> m_slot;
    };

    [[nodiscard]] Awaiter next() const { return Awaiter(m_state); }

private:
    std::shared_ptr<State> m_state;
};

} // namespace velmora
