#include "VelmoraTrovik/app/SystemMemoryPressureGuard.h"

namespace velmora {

void SystemMemoryPressureGuard::start()
{
    std::lock_guard lock(m_mutex);
    m_started = true;
}

void SystemMemoryPressureGuard::stop()
{
    std::lock_guard lock(m_mutex);
    m_started = false;
}

bool SystemMemoryPressureGuard::isStarted() const
{
    std::lock_guard lock(m_mutex);
    return m_started;
}

SystemMemoryPressureGuard::Level SystemMemoryPressureGuard::currentPressure() const
{
    std::lock_guard lock(m_mutex);
    return m_current;
}

void SystemMemoryPressureGuard::report(Level level)
{
    std::function<void()> callback;
    {
        std::lock_guard lock(m_mutex);
        if (!m_started)
            return;
        m_current = level;
        if (level == Level::critical)
            callback = onCritical;
        else if (level == Level::warning)
            callback = onWarning;
    }
    if (callback)
        callback();
}

} // namespace velmora
