/*
 * Holds at most one pending text and one wait: submitting arms the wait only while it is idle, and
 * flushing, at the wait's end or by a direct call, publishes.
 */
#include "VelmoraTrovik/longsession/LongSessionUIUpdateCoalescer.h"

#include <chrono>

namespace velmora {

LongSessionUIUpdateCoalescer::LongSessionUIUpdateCoalescer(
    Clock& clock, int intervalMilliseconds, std::function<void(const QString&)> publish)
    : m_publish(std::move(publish))
    , m_wait(clock, std::chrono::milliseconds(intervalMilliseconds), [this] { flush(); })
{
}

void LongSessionUIUpdateCoalescer::submit(const QString& text)
{
    m_pending = text;
    if (!m_wait.isPending())
        m_wait.trigger();
}

void LongSessionUIUpdateCoalescer::flush()
{
    m_wait.cancel();
    if (!m_pending)
        return;
    // Emptying the slot before publishing keeps a text submitted from inside `m_publish` as new.
    const QString text = std::move(*m_pending);
    m_pending.reset();
    m_publish(text);
}

void LongSessionUIUpdateCoalescer::discardPending()
{
    m_wait.cancel();
    m_pending.reset();
}

} // namespace velmora
