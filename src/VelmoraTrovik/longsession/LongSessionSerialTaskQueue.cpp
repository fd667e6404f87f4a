/*
 * Chains each new job behind the handle of the one before, so the tail alone keeps the order, with
 * no job list.
 */
#include "VelmoraTrovik/longsession/LongSessionSerialTaskQueue.h"

#include "VelmoraBase/concurrency/SpawnTask.h"

namespace velmora {

void LongSessionSerialTaskQueue::enqueue(Job job)
{
    std::optional<TaskHandle> previous = m_tail;
    m_tail = spawnTask([previous = std::move(previous), job = std::move(job)](CancellationToken) -> QCoro::Task<> {
        if (previous)
            co_await previous->finished();
        co_await job();
    });
}

} // namespace velmora
