#include "VelmoraBase/concurrency/ThreadHop.h"

namespace velmora {

void ThreadHop::await_suspend(std::coroutine_handle<> handle)
{
    // The resumption has a carrier of its own on the target thread rather
    // than the context itself: it is then one a teardown can run alone.
    const std::shared_ptr<detail::ResumeSlot> slot = m_suspend.arm(handle);
    m_suspend.context()->moveToThread(m_context->thread());
    slot->wake();
}

} // namespace velmora
