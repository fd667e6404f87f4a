/*
 * Keeps one capture identity at a time and runs the pending stop operation whenever that identity
 * is replaced or cleared.
 */
#include "VelmoraTrovik/longsession/LongSessionLiveCaptureLifecycle.h"

namespace velmora {

QUuid LongSessionLiveCaptureLifecycle::begin()
{
    // Cleared first, so the stop operation finds no capture current while it runs.
    m_activeID.reset();
    callStopDriver();
    const QUuid id = QUuid::createUuid();
    m_activeID = id;
    return id;
}

void LongSessionLiveCaptureLifecycle::cancel()
{
    m_activeID.reset();
    callStopDriver();
}

bool LongSessionLiveCaptureLifecycle::isCurrent(const QUuid& id) const
{
    return m_activeID && *m_activeID == id;
}

void LongSessionLiveCaptureLifecycle::callStopDriver()
{
    // Taken out first: the operation may start another capture.
    auto stop = std::exchange(m_stopDriver, {});
    if (stop)
        stop();
}

} // namespace velmora
