#include "VelmoraBase/concurrency/TaskKeeper.h"

namespace velmora {

quint64 TaskKeeper::State::add(const TaskHandle& handle)
{
    std::lock_guard lock(mutex);
    // A fresh latch for each busy period; the previous one stays fulfilled
    // for whoever still awaits it.
    if (running.empty())
        idle = OneShot<std::monostate>();
    const quint64 id = ++nextId;
    running.emplace(id, handle);
    return id;
}

void TaskKeeper::State::remove(quint64 id)
{
    OneShot<std::monostate> becameIdle;
    {
        std::lock_guard lock(mutex);
        running.erase(id);
        if (!running.empty())
            return;
        becameIdle = idle;
    }
    becameIdle.fulfil(std::monostate {});
}

size_t TaskKeeper::runningCount() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->running.size();
}

void TaskKeeper::cancelAll()
{
    std::vector<TaskHandle> handles;
    {
        std::lock_guard lock(m_state->mutex);
        for (const auto& [id, handle] : m_state->running)
            handles.push_back(handle);
    }
    // Outside the lock: cancel callbacks may start or end other work.
    for (const auto& handle : handles)
        handle.cancel();
}

OneShot<std::monostate>::Awaiter<false> TaskKeeper::whenIdle() const
{
    std::lock_guard lock(m_state->mutex);
    if (m_state->running.empty()) {
        OneShot<std::monostate> done;
        done.fulfil(std::monostate {});
        return done.wait();
    }
    return m_state->idle.wait();
}

} // namespace velmora
