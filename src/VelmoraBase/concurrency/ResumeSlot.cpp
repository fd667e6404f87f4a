#include "VelmoraBase/concurrency/ResumeSlot.h"

#include <QMetaObject>

namespace velmora::detail {

void ResumeSlot::post() const
{
    // Queued even on the awaiting thread: the waker's stack unwinds first.
    QMetaObject::invokeMethod(
        m_context, [handle = m_handle] { handle.resume(); }, Qt::QueuedConnection);
}

SuspendPoint::~SuspendPoint()
{
    // A frame destroyed while still suspended must not be woken later.
    if (m_slot)
        m_slot->claim();
}

std::shared_ptr<ResumeSlot> SuspendPoint::arm(std::coroutine_handle<> handle)
{
    m_context = std::make_unique<QObject>();
    m_slot = std::make_shared<ResumeSlot>();
    m_slot->m_handle = handle;
    m_slot->m_context = m_context.get();
    return m_slot;
}

} // namespace velmora::detail
