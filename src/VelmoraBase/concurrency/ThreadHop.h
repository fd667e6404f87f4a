#pragma once

#include "VelmoraBase/concurrency/ResumeSlot.h"

#include <QObject>
#include <QPointer>
#include <QThread>

#include <coroutine>

namespace velmora {

// co_await hopTo(context) continues the coroutine on the thread `context`
// lives on, from that thread's event loop; no suspension when already there.
// The context must outlive the hop.
// The way back after a hop onto a SerialExecutor: co_await hopTo(qApp).
class ThreadHop {
public:
    explicit ThreadHop(QObject* context) : m_context(context) { }

    bool await_ready() const noexcept
    {
        return m_context.isNull() || m_context->thread() == QThread::currentThread();
    }
    void await_suspend(std::coroutine_handle<> handle);
    // False when the context was gone and the coroutine stayed where it was.
    bool await_resume() const noexcept { return !m_context.isNull(); }

private:
    QPointer<QObject> m_context;
    // Carries the resumption on the target thread, and goes there with the
    // awaiter once the coroutine has moved on.
    detail::SuspendPoint m_suspend;
};

[[nodiscard]] inline ThreadHop hopTo(QObject* context)
{
    return ThreadHop(context);
}

} // namespace velmora
