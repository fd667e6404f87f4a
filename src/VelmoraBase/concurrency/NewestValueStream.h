#pragma once

#include "VelmoraBase/concurrency/ResumeSlot.h"

#include <QtGlobal>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace velmora {

// A stream that buffers one value per reader: producers send() from any
// thread, readers co_await next(). A value a reader has not taken yet is
// replaced by a newer one, so a slow reader only ever sees the latest.
//
//     while (auto level = co_await levels.next())
//         show(*level);
//
// The stream itself is one reader; subscribe() adds more, each with its own
// newest value, and each ending on its own (see Subscription).
//
// finish() ends the stream: each reader still gets the value buffered for it,
// then next() gives nullopt. Copies share the same stream.
template <class T> class NewestValueStream {
    struct Reader {
        std::optional<T> pending;
        bool ended = false;
        std::shared_ptr<detail::ResumeSlot> consumer;
        std::function<void()> onTermination;
    };
    struct State {
        std::mutex mutex;
        bool finished = false;
        Reader own;
        std::vector<std::shared_ptr<Reader>> subscribers;
    };

    // Both awaiters share this: one reader of one state.
    class Awaiter {
    public:
        Awaiter(std::shared_ptr<State> state, std::shared_ptr<Reader> reader)
            : m_state(std::move(state)), m_reader(std::move(reader))
        {
        }
        Awaiter(Awaiter&&) noexcept = default;
        ~Awaiter()
        {
            if (!m_slot)
                return;
            std::lock_guard lock(m_state->mutex);
            if (m_reader->consumer == m_slot)
                m_reader->consumer.reset();
        }

        bool await_ready() const
        {
            std::lock_guard lock(m_state->mutex);
            return m_reader->pending || m_reader->ended;
        }
        bool await_suspend(std::coroutine_handle<> handle)
        {
            auto slot = m_suspend.arm(handle);
            std::lock_guard lock(m_state->mutex);
            if (m_reader->pending || m_reader->ended)
                return false;
            Q_ASSERT_X(!m_reader->consumer, "NewestValueStream", "two coroutines await one reader");
            m_reader->consumer = slot;
            m_slot = std::move(slot);
            return true;
        }
        // The newest value at the moment of resumption.
        std::optional<T> await_resume()
        {
            std::lock_guard lock(m_state->mutex);
            std::optional<T> value;
            value.swap(m_reader->pending);
            return value;
        }

    private:
        std::shared_ptr<State> m_state;
        std::shared_ptr<Reader> m_reader;
        detail::SuspendPoint m_suspend;
        std::shared_ptr<detail::ResumeSlot> m_slot;
    };

public:
    NewestValueStream() : m_state(std::make_shared<State>()) { }

    // One more reader of the stream. It gets the values sent after it was
    // made, and ends when the stream finishes, when cancel() is called, or
    // when the subscription is destroyed, whichever comes first; its
    // termination callback then runs once, on the thread that ended it. The
    // subscription keeps the stream's state alive, never its producer.
    class Subscription {
    public:
        Subscription(Subscription&&) noexcept = default;
        Subscription& operator=(Subscription&& other) noexcept
        {
            if (this != &other) {
                cancel();
                m_state = std::move(other.m_state);
                m_reader = std::move(other.m_reader);
            }
            return *this;
        }
        ~Subscription() { cancel(); }

        // One reader: at most one coroutine awaits it at a time. Ended (or
        // moved from): nullopt once the buffered value was taken.
        [[nodiscard]] Awaiter next() const
        {
            Q_ASSERT(m_reader);
            return Awaiter(m_state, m_reader);
        }

        // The reader stops: it takes no more values, a waiting next() gives
        // nullopt. Safe from any thread; later calls do nothing.
        void cancel()
        {
            if (m_reader)
                NewestValueStream::end(*m_state, m_reader, false);
        }

        bool isEnded() const
        {
            if (!m_reader)
                return true;
            std::lock_guard lock(m_state->mutex);
            return m_reader->ended;
        }

    private:
        friend class NewestValueStream;
        Subscription(std::shared_ptr<State> state, std::shared_ptr<Reader> reader)
            : m_state(std::move(state)), m_reader(std::move(reader))
        {
        }

        std::shared_ptr<State> m_state;
        std::shared_ptr<Reader> m_reader;
    };

    [[nodiscard]] Subscription subscribe(std::function<void()> onTermination = {}) const
    {
        auto reader = std::make_shared<Reader>();
        reader->onTermination = std::move(onTermination);
        bool endedAlready = false;
        {
            std::lock_guard lock(m_state->mutex);
            if (m_state->finished)
                endedAlready = true;
            else
                m_state->subscribers.push_back(reader);
        }
        if (endedAlready)
            end(*m_state, reader, true);
        return Subscription(m_state, std::move(reader));
    }

    // The termination callback gets the owner only while it still exists:
    // the stream never keeps its owner alive.
    template <class Owner>
    [[nodiscard]] Subscription subscribe(
        std::weak_ptr<Owner> owner, std::function<void(Owner&)> onTermination) const
    {
        return subscribe([owner = std::move(owner), onTermination = std::move(onTermination)] {
            if (const std::shared_ptr<Owner> alive = owner.lock())
                onTermination(*alive);
        });
    }

    // Every reader gets the value; ignored after finish().
    void send(T value) const
    {
        std::vector<std::shared_ptr<detail::ResumeSlot>> consumers;
        {
            std::lock_guard lock(m_state->mutex);
            if (m_state->finished)
                return;
            const auto wakeLater = [&](Reader& reader) {
                if (reader.consumer)
                    consumers.push_back(std::exchange(reader.consumer, nullptr));
            };
            for (const auto& reader : m_state->subscribers) {
                reader->pending = value;
                wakeLater(*reader);
            }
            m_state->own.pending = std::move(value);
            wakeLater(m_state->own);
        }
        for (const auto& consumer : consumers)
            consumer->wake();
    }

    void finish() const
    {
        std::vector<std::shared_ptr<Reader>> subscribers;
        std::shared_ptr<detail::ResumeSlot> consumer;
        {
            std::lock_guard lock(m_state->mutex);
            if (m_state->finished)
                return;
            m_state->finished = true;
            m_state->own.ended = true;
            consumer.swap(m_state->own.consumer);
            subscribers = m_state->subscribers;
        }
        if (consumer)
            consumer->wake();
        for (const auto& reader : subscribers)
            end(*m_state, reader, true);
    }

    // The stream's own reader.
    [[nodiscard]] Awaiter next() const
    {
        return Awaiter(m_state, std::shared_ptr<Reader>(m_state, &m_state->own));
    }

    // Readers added with subscribe() that have not ended.
    size_t subscriberCount() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->subscribers.size();
    }

private:
    // Ends one subscriber once: a finished stream still delivers the value
    // buffered for it, a cancelled reader drops it.
    static void end(State& state, const std::shared_ptr<Reader>& reader, bool keepPending)
    {
        std::shared_ptr<detail::ResumeSlot> consumer;
        std::function<void()> onTermination;
        {
            std::lock_guard lock(state.mutex);
            if (reader->ended)
                return;
            reader->ended = true;
            if (!keepPending)
                reader->pending.reset();
            consumer.swap(reader->consumer);
            onTermination.swap(reader->onTermination);
            std::erase(state.subscribers, reader);
        }
        if (consumer)
            consumer->wake();
        if (onTermination)
            onTermination();
    }

    std::shared_ptr<State> m_state;
};

} // namespace velmora
