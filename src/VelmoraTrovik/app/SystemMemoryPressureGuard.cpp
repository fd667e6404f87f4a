/*
 * Polls a source of memory pressure on a clock and reports changes of level through callbacks. A
 * poll reads a level, reports it if it differs from the last one, tracks how long critical has
 * lasted and books the next poll. The static readers turn the kernel's stall figures, or the
 * memory totals as a fallback, into such a level. The mutex covers the started flag and the
 * current level, and callbacks run outside it.
 */
#include "VelmoraTrovik/app/SystemMemoryPressureGuard.h"

#include <QFile>
#include <QList>

namespace velmora {

namespace {

// Share of the last ten seconds in which every task waited for memory
// ("full") or at least one did ("some"), in percent.
constexpr double kCriticalFullStallPercent = 10.0;
constexpr double kWarningSomeStallPercent = 10.0;
// Without stall information: available memory as a share of all memory.
constexpr double kCriticalAvailableShare = 0.05;
constexpr double kWarningAvailableShare = 0.10;

// Takes the number after the key: "avg10=12.50" gives 12.5. A missing field or one that does not
// parse gives no value, which is different from zero.
std::optional<double> avg10(const QByteArray& line)
{
    for (const QByteArray& field : line.split(' ')) {
        if (field.startsWith("avg10=")) {
            bool ok = false;
            const double value = field.mid(6).toDouble(&ok);
            return ok ? std::optional<double>(value) : std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<QByteArray> readProcFile(const char* path)
{
    QFile file(QString::fromLatin1(path));
    // A file that cannot be opened gives no value, which lets readSystemPressure() move on to the
    // next source.
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

} // namespace

SystemMemoryPressureGuard::SystemMemoryPressureGuard(Clock& clock, PressureSource source)
    : m_clock(&clock)
    , m_source(std::move(source))
{
}

SystemMemoryPressureGuard::~SystemMemoryPressureGuard()
{
    stop();
}

void SystemMemoryPressureGuard::start()
{
    {
        std::lock_guard lock(m_mutex);
        // A second start() must not replace the poll context or restart the critical timer.
        if (m_started)
            return;
        m_started = true;
    }
    // Without a clock or a source the guard still counts as started, and levels then arrive only
    // through report(). The first poll comes one interval after the start.
    if (m_clock && m_source) {
        m_pollContext = std::make_unique<QObject>();
        m_criticalSince.reset();
        m_emergencyFired = false;
        schedulePoll();
    }
}

void SystemMemoryPressureGuard::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_started = false;
    }
    // Dropping the context cancels the pending poll.
    m_pollContext.reset();
    m_criticalSince.reset();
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
    // The callback is copied under the lock and called after it is released, so it may call stop()
    // or isStarted(), which take the same mutex.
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

void SystemMemoryPressureGuard::schedulePoll()
{
    if (!m_pollContext)
        return;
    m_clock->callAfter(kPollInterval, m_pollContext.get(), [this] { poll(); });
}

void SystemMemoryPressureGuard::poll()
{
    if (!isStarted())
        return;
    const std::optional<Level> level = m_source();
    // A failed reading counts as normal for the critical timer below, but it is not reported, so
    // the last known level stays.
    const Level current = level.value_or(Level::normal);
    const Level previous = currentPressure();
    // Each level reaches its callback once per change, like the system's
    // pressure events.
    if (level && current != previous)
        report(current);
    if (current == Level::critical) {
        const Clock::TimePoint now = m_clock->monotonicNow();
        if (!m_criticalSince)
            m_criticalSince = now;
        // Fires once per unbroken critical stretch, when it has lasted long enough. Leaving
        // critical clears both the start time and the flag, so a later stretch is timed from its
        // own beginning.
        if (!m_emergencyFired && now - *m_criticalSince >= kEmergencyAfter) {
            m_emergencyFired = true;
            if (onEmergency)
                onEmergency();
        }
    } else {
        m_criticalSince.reset();
        m_emergencyFired = false;
    }
    // A callback may have stopped the guard during this poll, and then no further one is booked.
    if (isStarted())
        schedulePoll();
}

std::optional<SystemMemoryPressureGuard::Level> SystemMemoryPressureGuard::levelFromPressureStall(const QByteArray& text)
{
    std::optional<double> some;
    std::optional<double> full;
    for (const QByteArray& line : text.split('\n')) {
        if (line.startsWith("some "))
            some = avg10(line);
        else if (line.startsWith("full "))
            full = avg10(line);
    }
    if (!some && !full)
        return std::nullopt;
    // The worse level is tested first and the limits are inclusive. With some at 25 and full at 12
    // the result is critical, with 15 and 2 it is warning, and with 9.99 and 0 it is normal.
    if (full && *full >= kCriticalFullStallPercent)
        return Level::critical;
    if (some && *some >= kWarningSomeStallPercent)
        return Level::warning;
    return Level::normal;
}

std::optional<SystemMemoryPressureGuard::Level> SystemMemoryPressureGuard::levelFromMemInfo(const QByteArray& text)
{
    std::optional<double> total;
    std::optional<double> available;
    for (const QByteArray& line : text.split('\n')) {
        // The columns are padded with runs of spaces; simplified() reduces them to one, so the
        // number is always the second field.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 2)
            continue;
        bool ok = false;
        const double kib = fields[1].toDouble(&ok);
        if (!ok)
            continue;
        if (fields[0] == "MemTotal:")
            total = kib;
        else if (fields[0] == "MemAvailable:")
            available = kib;
    }
    // Both figures are needed, and a total of zero would make the division meaningless.
    if (!total || !available || *total <= 0)
        return std::nullopt;
    // Both values use the same unit, so it cancels out. With 16000000 in total, 600000 available
    // is 0.0375 and critical, 1200000 is 0.075 and a warning, and exactly a tenth is normal.
    const double share = *available / *total;
    if (share < kCriticalAvailableShare)
        return Level::critical;
    if (share < kWarningAvailableShare)
        return Level::warning;
    return Level::normal;
}

std::optional<SystemMemoryPressureGuard::Level> SystemMemoryPressureGuard::readSystemPressure()
{
    // Stall figures come first because they show tasks really waiting. If the file is absent or
    // holds no usable figure, the share of available memory decides.
    if (const std::optional<QByteArray> stall = readProcFile("/proc/pressure/memory")) {
        if (const std::optional<Level> level = levelFromPressureStall(*stall))
            return level;
    }
    if (const std::optional<QByteArray> memInfo = readProcFile("/proc/meminfo"))
        return levelFromMemInfo(*memInfo);
    return std::nullopt;
}

} // namespace velmora
