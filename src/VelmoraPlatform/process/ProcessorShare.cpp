#include "VelmoraPlatform/process/ProcessorShare.h"

#include <QFile>
#include <QList>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <thread>

namespace velmora {

namespace {

struct Times {
    quint64 idle = 0;
    quint64 total = 0;
};

// Per processor number, from the "cpuN" lines of /proc/stat (user nice system
// idle iowait irq softirq steal; guest time is inside user already).
std::map<int, Times> readTimes(const QString& procRoot)
{
    std::map<int, Times> times;
    QFile stat(procRoot + QStringLiteral("/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return times;
    for (const QByteArray& line : stat.readAll().split('\n')) {
        if (!line.startsWith("cpu") || line.size() < 4 || line.at(3) < '0' || line.at(3) > '9')
            continue;
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 6)
            continue;
        bool ok = false;
        const int cpu = fields.at(0).mid(3).toInt(&ok);
        if (!ok)
            continue;
        Times entry;
        for (qsizetype i = 1; i < std::min<qsizetype>(fields.size(), 9); ++i) {
            const quint64 value = fields.at(i).toULongLong();
            entry.total += value;
            if (i == 4 || i == 5)
                entry.idle += value;
        }
        times[cpu] = entry;
    }
    return times;
}

} // namespace

ProcessorShare::Sample ProcessorShare::sample(std::chrono::milliseconds window, const QString& procRoot)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    // The process's own affinity (its first thread's, as taskset sets it), not
    // that of the worker thread that samples.
    const bool known = ::sched_getaffinity(::getpid(), sizeof(allowed), &allowed) == 0;
    const auto isAllowed = [&](int cpu) { return !known || (cpu < CPU_SETSIZE && CPU_ISSET(cpu, &allowed)); };

    const std::map<int, Times> before = readTimes(procRoot);
    std::this_thread::sleep_for(window);
    const std::map<int, Times> after = readTimes(procRoot);

    Sample sample;
    int counted = 0;
    double idle = 0;
    for (const auto& [cpu, end] : after) {
        const auto start = before.find(cpu);
        if (!isAllowed(cpu) || start == before.end())
            continue;
        ++counted;
        const quint64 total = end.total > start->second.total ? end.total - start->second.total : 0;
        const quint64 rested = end.idle > start->second.idle ? end.idle - start->second.idle : 0;
        // A window too short for one tick says nothing; the processor counts idle.
        idle += total == 0 ? 1.0 : std::min(1.0, double(rested) / double(total));
    }
    const int affinity = known ? CPU_COUNT(&allowed) : 0;
    sample.allowedProcessors = std::max(1, counted > 0 ? counted : affinity);
    sample.idleProcessors = counted > 0 ? idle : sample.allowedProcessors;
    return sample;
}

} // namespace velmora
