#include "VelmoraBase/concurrency/WorkSlice.h"

namespace velmora {

void EventLoopTurn::await_suspend(std::coroutine_handle<> handle)
{
    m_suspend.arm(handle)->wake();
}

} // namespace velmora
