/*
 * Measures a thread's event loop by sampling it from a 2 ms timer. Each timeout runs tick(), which
 * compares the processor and steady clocks with the previous turn's readings and keeps the maxima,
 * so a blocked loop shows up as one large difference at the next turn. The getters call tick()
 * themselves before they answer. The timer and the processor clock both belong to the constructing
 * thread, so the getters and the destructor have to run there too.
 */
#include "support/MainThreadWatch.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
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
    // The second field counts resident pages, not bytes: 2560 pages of 4096 bytes give 10 MiB. An
    // unreadable or short file gives 0.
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

MainThreadWatch::~MainThreadWatch()
{
    if (!qEnvironmentVariableIsSet("VELMORA_MAIN_THREAD_WATCH_REPORT"))
        return;
    const ::testing::TestInfo* const test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name
        = test ? std::string(test->test_suite_name()) + '.' + test->name() : std::string("(no test)");
    const long long wall = longestWallGap().count();
    const long long processor = longestBlock().count();
    const double gapEnd = std::chrono::duration<double>(m_longestGapEnd.time_since_epoch()).count();
    std::fprintf(stderr,
        "main-thread watch: %s: longest wall-clock gap %lld ms (ended at %.6f s), processor time %lld ms, "
        "resident growth %lld MiB\n",
        name.c_str(), wall, gapEnd, processor, residentGrowth() / (1024 * 1024));
}

// Called from a getter, this also closes the stretch still open: a test that worked for 300 ms
// without returning to the loop gets those 300 ms counted.
void MainThreadWatch::tick()
{
    const std::chrono::nanoseconds now = threadCpuTime();
    m_longest = std::max(m_longest, now - m_lastCpu);
    m_lastCpu = now;
    const auto turn = std::chrono::steady_clock::now();
    // Strictly greater, so among equal gaps the first one's end is kept.
    if (turn - m_lastTurn > m_longestGap) {
        m_longestGap = turn - m_lastTurn;
        m_longestGapEnd = turn;
    }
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
