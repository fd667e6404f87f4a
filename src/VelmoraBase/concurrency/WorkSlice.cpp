/*
 * Parks the coroutine in a slot and posts it only once claimed.
 */
#include "VelmoraBase/concurrency/WorkSlice.h"

namespace velmora {

void EventLoopTurn::await_suspend(std::coroutine_handle<> handle)
{
    const auto slot = m_suspend.arm(handle);
    if (slot->claim())
        slot->postBehindTimers();
}

} // namespace velmora
