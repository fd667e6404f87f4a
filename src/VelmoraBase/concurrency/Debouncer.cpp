/*
 * Holds at most one pending clock call, which each trigger replaces; m_pending is zero when none
 * waits.
 */
#include "VelmoraBase/concurrency/Debouncer.h"

#include <QThread>

namespace velmora {

Debouncer::Debouncer(Clock& clock, Clock::Duration delay, std::function<void()> action)
    : m_clock(clock), m_delay(delay), m_action(std::move(action))
{
}

Debouncer::~Debouncer()
{
    cancel();
}

void Debouncer::trigger()
{
    Q_ASSERT(m_context.thread() == QThread::currentThread());
    cancel();
    m_pending = m_clock.callAfter(m_delay, &m_context, [this] {
        // Cleared first, so an action that calls trigger() again keeps the new call's id.
        m_pending = 0;
        m_action();
    });
}

void Debouncer::cancel()
{
    Q_ASSERT(m_context.thread() == QThread::currentThread());
    if (m_pending == 0)
        return;
    m_clock.cancel(m_pending);
    m_pending = 0;
}

} // namespace velmora
