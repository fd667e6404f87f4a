#include "VelmoraBase/concurrency/ThreadHop.h"

#include <QMetaObject>

namespace velmora {

void ThreadHop::await_suspend(std::coroutine_handle<> handle) const
{
    QMetaObject::invokeMethod(
        m_context, [handle] { handle.resume(); }, Qt::QueuedConnection);
}

} // namespace velmora
