/*
 * Turns pressure readings into warning, critical and delayed emergency signals. A poll asks the
 * source for a level and passes changes to report, which also accepts readings from outside and
 * manages the critical episode with its timed emergency. The mutex guards the level, the episode
 * state and the context object that pending clock calls are tied to; signals go out after it is
 * released. The static functions at the end classify kernel text and can serve as the source,
 * using the level in force to choose between entry and leave thresholds.
 */
#include "VelmoraTrovik/resources/SystemMemoryPressureGuard.h"

#include <QFile>
#include <QList>

#include <utility>

namespace velmora {

namespace {

// Share of the last ten seconds in which every task waited for memory
// ("full") or at least one did ("some"), in percent. A level is entered at
// the first value and left only below the second, so a reading that hovers
// at a threshold does not report the level again and again.
constexpr double kCriticalFullStallPercent = 10.0;
constexpr double kCriticalFullStallLeavePercent = 5.0;
constexpr double kWarningSomeStallPercent = 10.0;
constexpr double kWarningSomeStallLeavePercent = 5.0;
// Without stall information: available memory as a share of all memory,
// entered below the first value and left above the second.
constexpr double kCriticalAvailableShare = 0.05;
constexpr double kCriticalAvailableLeaveShare = 0.075;
constexpr double kWarningAvailableShare = 0.10;
constexpr double kWarningAvailableLeaveShare = 0.125;

// Finds the ten-second average in one pressure line: "some avg10=12.50 avg60=3.00" gives 12.5. A
// missing or malformed value gives none rather than 0, which would read as no pressure.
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

// In a destructor the virtual call resolves to this class's own stop(), so an override in a
// derived class does not run here.
SystemMemoryPressureGuard::~SystemMemoryPressureGuard()
{
    stop();
}

void SystemMemoryPressureGuard::start()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_started)
            return;
        m_started = true;
        m_current = Level::normal;
        m_inEpisode = false;
        if (m_clock)
            m_context = std::make_unique<QObject>();
    }
    // Scheduling waits until the block above has released the mutex, because schedulePoll locks it
    // again and it is not recursive. Without a source nothing is polled and levels come only
    // through report.
    if (m_clock && m_source)
        schedulePoll();
}

void SystemMemoryPressureGuard::stop()
{
    std::optional<Clock::CallId> emergency;
    std::unique_ptr<QObject> context;
    {
        std::lock_guard lock(m_mutex);
        context = std::move(m_context);
        m_started = false;
        m_current = Level::normal;
        m_inEpisode = false;
        // Moving the number on voids an emergency call that is already under way and can no longer
        // be cancelled.
        ++m_episode;
        emergency = std::exchange(m_emergencyCall, std::nullopt);
    }
    if (emergency && m_clock)
        m_clock->cancel(*emergency);
    // Dropping the context cancels the pending poll.
    context.reset();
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

// The signal is chosen under the lock but emitted after it, so a directly connected receiver can
// call currentPressure, report or stop without deadlocking on the mutex.
void SystemMemoryPressureGuard::report(Level level)
{
    void (SystemMemoryPressureGuard::*signal)() = nullptr;
    std::optional<Clock::CallId> cancelled;
    {
        std::lock_guard lock(m_mutex);
        if (!m_started)
            return;
        m_current = level;
        if (level == Level::critical) {
            if (!m_inEpisode) {
                m_inEpisode = true;
                // The number moves on both when an episode starts and when it ends. From 0, a
                // critical report makes it 1, a warning 2 and the next critical 3, so a late call
                // carrying 1 no longer matches. Repeated critical reports leave both the number
                // and the running delay alone.
                const quint64 episode = ++m_episode;
                if (m_clock && m_context) {
                    m_emergencyCall = m_clock->callAfter(
                        kEmergencyAfter, m_context.get(), [this, episode] { emergencyDue(episode); });
                }
            }
            signal = &SystemMemoryPressureGuard::criticalReported;
        } else {
            if (m_inEpisode) {
                m_inEpisode = false;
                ++m_episode;
                cancelled = std::exchange(m_emergencyCall, std::nullopt);
            }
            if (level == Level::warning)
                signal = &SystemMemoryPressureGuard::warningReported;
        }
    }
    // An id is stored only when m_clock is set, so the pointer needs no check here.
    if (cancelled)
        m_clock->cancel(*cancelled);
    if (signal)
        (this->*signal)();
}

void SystemMemoryPressureGuard::emergencyDue(quint64 episode)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_started || episode != m_episode || !m_inEpisode || m_current != Level::critical)
            return;
        // The call has fired, so its id is dropped and a later report or stop does not try to
        // cancel it.
        m_emergencyCall.reset();
    }
    Q_EMIT emergencyReported();
}

void SystemMemoryPressureGuard::schedulePoll()
{
    std::lock_guard lock(m_mutex);
    // stop() takes the context away, so a poll that reaches this point afterwards schedules
    // nothing.
    if (m_context)
        m_clock->callAfter(kPollInterval, m_context.get(), [this] { poll(); });
}

void SystemMemoryPressureGuard::poll()
{
    if (!isStarted())
        return;
    const Level previous = currentPressure();
    // Like the system's pressure events, each change is reported once; an
    // unreadable moment changes nothing.
    if (const std::optional<Level> level = m_source(previous); level && *level != previous)
        report(*level);
    // Checked again because a receiver of the report above may have called stop(). Each poll arms
    // the next only after its own work, so a slow source delays polls instead of piling them up.
    if (isStarted())
        schedulePoll();
}

std::optional<SystemMemoryPressureGuard::Level> SystemMemoryPressureGuard::levelFromPressureStall(
    const QByteArray& text, Level current)
{
    std::optional<double> some;
    std::optional<double> full;
    for (const QByteArray& line : text.split('\n')) {
        if (line.startsWith("some "))
            some = avg10(line);
        else if (line.startsWith("full "))
            full = avg10(line);
    }
    // One usable line is enough to classify; only when both are missing is the reading unknown.
    if (!some && !full)
        return std::nullopt;
    const double criticalAt
        = current == Level::critical ? kCriticalFullStallLeavePercent : kCriticalFullStallPercent;
    // Critical also uses the lower warning value, so pressure steps down through warning. With
    // full at 4 and some at 7, a critical level becomes warning, while a normal level stays
    // normal.
    const double warningAt = current != Level::normal ? kWarningSomeStallLeavePercent : kWarningSomeStallPercent;
    if (full && *full >= criticalAt)
        return Level::critical;
    if (some && *some >= warningAt)
        return Level::warning;
    return Level::normal;
}

std::optional<SystemMemoryPressureGuard::Level> SystemMemoryPressureGuard::levelFromMemInfo(
    const QByteArray& text, Level current)
{
    std::optional<double> total;
    std::optional<double> available;
    for (const QByteArray& line : text.split('\n')) {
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
    // Both values are needed, and a zero total would make the division below meaningless.
    if (!total || !available || *total <= 0)
        return std::nullopt;
    // Both values carry the same unit, so it cancels out. With 1000000 available of 16000000, the
    // share is 0.0625: a critical level stays critical, while a normal one becomes warning.
    const double share = *available / *total;
    const double criticalBelow
        = current == Level::critical ? kCriticalAvailableLeaveShare : kCriticalAvailableShare;
    const double warningBelow = current != Level::normal ? kWarningAvailableLeaveShare : kWarningAvailableShare;
    if (share < criticalBelow)
        return Level::critical;
    if (share < warningBelow)
        return Level::warning;
    return Level::normal;
}

std::optional<SystemMemoryPressureGuard::Level> SystemMemoryPressureGuard::readSystemPressure(Level current)
{
    if (const std::optional<QByteArray> stall = readProcFile("/proc/pressure/memory")) {
        // Stall text that yields no level also falls through to the memory figures, not just a
        // file that cannot be opened. A normal level counts as an answer and ends the search.
        if (const std::optional<Level> level = levelFromPressureStall(*stall, current))
            return level;
    }
    if (const std::optional<QByteArray> memInfo = readProcFile("/proc/meminfo"))
        return levelFromMemInfo(*memInfo, current);
    return std::nullopt;
}

} // namespace velmora
