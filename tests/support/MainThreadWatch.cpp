#include "support/MainThreadWatch.h"

#include <QFile>

#include <algorithm>
#include <ctime>

#include <unistd.h>

namespace velmora::test {

namespace {

std::chrono::nanoseconds threadCpuTime()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

} // namespace

qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

MainThreadWatch::MainThreadWatch()
    : m_timer(std::make_unique<QTimer>())
    , m_startResident(residentBytes())
    , m_peakResident(m_startResident)
    , m_lastCpu(threadCpuTime())
    , m_lastTurn(std::chrono::steady_clock::now())
{
    m_timer->setTimerType(Qt::PreciseTimer);
    m_timer->setInterval(std::chrono::milliseconds(2));
    QObject::connect(m_timer.get(), &QTimer::timeout, [this] { tick(); });
    m_timer->start();
}

MainThreadWatch::~MainThreadWatch() = default;

void MainThreadWatch::tick()
{
    const std::chrono::nanoseconds now = threadCpuTime();
    m_longest = std::max(m_longest, now - m_lastCpu);
    m_lastCpu = now;
    const auto turn = std::chrono::steady_clock::now();
    m_longestGap = std::max(m_longestGap, std::chrono::nanoseconds(turn - m_lastTurn));
    m_lastTurn = turn;
    m_peakResident = std::max(m_peakResident, residentBytes());
}

std::chrono::milliseconds MainThreadWatch::longestBlock()
{
    tick();
    return std::chrono::duration_cast<std::chrono::milliseconds>(m_longest);
}

std::chrono::milliseconds MainThreadWatch::longestWallGap()
{
    tick();
    return std::chrono::duration_cast<std::chrono::milliseconds>(m_longestGap);
}

qint64 MainThreadWatch::residentGrowth()
{
    tick();
    return m_peakResident - m_startResident;
}

} // namespace velmora::test
