#pragma once

#include "VelmoraBase/concurrency/OrderedMutex.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace velmora {

// An OrderedMutex that can also be waited for a while, and that knows whether
// the calling thread holds it. It is not re-entrant: a thread that waits for
// a lock it already holds would wait for itself, so a waiter that may run
// under it asks isHeldByCurrentThread() first.
class OrderedTimedMutex {
public:
    explicit OrderedTimedMutex(LockRank rank, const char* name = nullptr);

    OrderedTimedMutex(const OrderedTimedMutex&) = delete;
    OrderedTimedMutex& operator=(const OrderedTimedMutex&) = delete;

    void lock();
    bool try_lock();
    // Waits up to `patience`; false when it is still held by another then.
    // Bounded, it cannot deadlock, and skips the order check as try_lock().
    bool try_lock_for(std::chrono::milliseconds patience);
    void unlock();
    bool isHeldByCurrentThread() const
    {
        return m_owner.load(std::memory_order_relaxed) == std::this_thread::get_id();
    }

    LockRank rank() const { return m_rank; }
    const char* name() const { return m_name; }

private:
    std::timed_mutex m_mutex;
    // Written only by the holder: its own id once it has the lock, cleared
    // before it lets go.
    std::atomic<std::thread::id> m_owner {};
    const LockRank m_rank;
    const char* const m_name;
};

} // namespace velmora
