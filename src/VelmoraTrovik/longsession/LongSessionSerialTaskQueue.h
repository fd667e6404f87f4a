#pragma once

#include "VelmoraBase/concurrency/TaskHandle.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace velmora {

// Runs asynchronous jobs one at a time, in the order they were enqueued: each
// job starts when the one before it has finished. Awaiting the tail's end
// waits for every job enqueued so far. The queue cancels nothing and keeps
// its tail after it finished.
//
// Thread rule: main thread only; jobs run on the main thread.
class LongSessionSerialTaskQueue {
public:
    using Job = std::function<QCoro::Task<>()>;

    // Returns at once; the job runs from the event loop.
    void enqueue(Job job);

    // The most recently enqueued job, or none before the first.
    const std::optional<TaskHandle>& tail() const { return m_tail; }

private:
    std::optional<TaskHandle> m_tail;
};

} // namespace velmora
