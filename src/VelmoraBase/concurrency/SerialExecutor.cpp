#include "VelmoraBase/concurrency/SerialExecutor.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

namespace velmora {

SerialExecutor::SerialExecutor(const QString& name)
    : m_name(name), m_thread(std::make_unique<QThread>()), m_context(std::make_unique<QObject>())
{
    m_thread->setObjectName(m_name);
    m_context->moveToThread(m_thread.get());
    m_thread->start();
}

SerialExecutor::~SerialExecutor()
{
    Q_ASSERT_X(!isCurrent(), "SerialExecutor", "destroyed on its own thread");
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
        // Queued behind everything already posted, so all of it runs first.
        QThread* thread = m_thread.get();
        QMetaObject::invokeMethod(
            m_context.get(), [thread] { thread->quit(); }, Qt::QueuedConnection);
    }
    m_thread->wait();
    // The thread has ended; deleting its objects from here is safe now.
    m_context.reset();
}

bool SerialExecutor::isCurrent() const
{
    return QThread::currentThread() == m_thread.get();
}

QObject* SerialExecutor::context() const
{
    return m_context.get();
}

bool SerialExecutor::post(std::move_only_function<void()> fn)
{
    std::lock_guard lock(m_mutex);
    if (m_stopped)
        return false;
    QMetaObject::invokeMethod(m_context.get(), std::move(fn), Qt::QueuedConnection);
    return true;
}

void SerialExecutor::drain()
{
    Q_ASSERT_X(!isCurrent(), "SerialExecutor::drain", "called on the executor's own thread");
    sync([] {});
}

bool SerialExecutor::Hop::await_suspend(std::coroutine_handle<> handle)
{
    // Once posted, the coroutine may already run on the executor's thread and
    // this awaiter may be gone: touch nothing after a successful post.
    m_accepted = true;
    if (m_executor.post([handle] { handle.resume(); }))
        return true;
    m_accepted = false;
    return false;
}

} // namespace velmora
