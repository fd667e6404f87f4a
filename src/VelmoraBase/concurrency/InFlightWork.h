#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace velmora {

// Counts work handed to other threads, so that its owner can wait, without
// an event loop, until none of it runs before it frees what the work uses.
//
// Thread rule: any thread.
class InFlightWork {
public:
    // Held by one piece of work for as long as it runs; copies share it.
    class Token {
    public:
        explicit Token(std::shared_ptr<InFlightWork> owner)
            : m_release(std::make_shared<Release>(std::move(owner)))
        {
        }

    private:
        struct Release {
            explicit Release(std::shared_ptr<InFlightWork> work) : owner(std::move(work)) { }
            ~Release() { owner->end(); }
            Release(const Release&) = delete;
            Release& operator=(const Release&) = delete;
            std::shared_ptr<InFlightWork> owner;
        };
        std::shared_ptr<Release> m_release;
    };

    static std::shared_ptr<InFlightWork> make() { return std::shared_ptr<InFlightWork>(new InFlightWork); }

    // Counts one piece of work from now on: take it before the work is
    // queued, so a wait that starts before a worker picks it up still sees it.
    static Token begin(const std::shared_ptr<InFlightWork>& work)
    {
        {
            const std::scoped_lock lock(work->m_mutex);
            ++work->m_count;
        }
        return Token(work);
    }

    // Blocks until no counted work runs, at most `limit`; false when some
    // still does.
    bool waitUntilNone(std::chrono::milliseconds limit)
    {
        std::unique_lock lock(m_mutex);
        return m_ended.wait_for(lock, limit, [this] { return m_count == 0; });
    }

private:
    InFlightWork() = default;

    void end()
    {
        {
            const std::scoped_lock lock(m_mutex);
            --m_count;
        }
        m_ended.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_ended;
    int m_count = 0;
};

} // namespace velmora
