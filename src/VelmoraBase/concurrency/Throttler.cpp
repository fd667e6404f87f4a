#include "VelmoraBase/concurrency/Throttler.h"

#include <QThread>

namespace velmora {

Throttler::Throttler(Clock& clock, Clock::Duration interval, std::function<void()> action)
    : m_clock(clock), m_interval(interval), m_action(std::move(action))
{
}

Throttler::~Throttler()
{
    if (m_intervalEnd != 0)
        m_clock.cancel(m_intervalEnd);
}

void Throttler::trigger()
{
    Q_ASSERT(m_context.thread() == QThread::currentThread());
    if (m_intervalEnd != 0) {
        m_trailing = true;
        return;
    }
    runAndOpenInterval();
}

void Throttler::cancel()
{
    Q_ASSERT(m_context.thread() == QThread::currentThread());
    if (m_intervalEnd != 0)
        m_clock.cancel(m_intervalEnd);
    m_intervalEnd = 0;
    m_trailing = false;
}

void Throttler::runAndOpenInterval()
{
    // The interval opens before the action runs, so a trigger from inside the
    // action books a trailing run instead of recursing.
    m_intervalEnd = m_clock.callAfter(m_interval, &m_context, [this] { intervalEnded(); });
    m_action();
}

void Throttler::intervalEnded()
{
    m_intervalEnd = 0;
    if (!m_trailing)
        return;
    m_trailing = false;
    runAndOpenInterval();
}

} // namespace velmora
