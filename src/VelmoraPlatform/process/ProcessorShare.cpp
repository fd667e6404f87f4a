#include "VelmoraPlatform/process/ProcessorShare.h"

#include <QFile>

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
std::map<int, Times> parseTimes(const QByteArray& stat)
{
    std::map<int, Times> times;
    for (const QByteArray& line : stat.split('\n')) {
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

QByteArray readStat(const QString& procRoot)
{
    QFile stat(procRoot + QStringLiteral("/stat"));
    return stat.open(QIODevice::ReadOnly) ? stat.readAll() : QByteArray();
}

} // namespace

ProcessorShare::Sample ProcessorShare::between(
    const QByteArray& before, const QByteArray& after, const QList<int>& allowed)
{
    const std::map<int, Times> start = parseTimes(before);
    const std::map<int, Times> end = parseTimes(after);
    Sample sample;
    int counted = 0;
    double idle = 0;
    for (const auto& [cpu, last] : end) {
        const auto first = start.find(cpu);
        if ((!allowed.isEmpty() && !allowed.contains(cpu)) || first == start.end())
            continue;
        ++counted;
        const quint64 total = last.total > first->second.total ? last.total - first->second.total : 0;
        const quint64 rested = last.idle > first->second.idle ? last.idle - first->second.idle : 0;
        // A window too short for one tick says nothing; the processor counts idle.
        idle += total == 0 ? 1.0 : std::min(1.0, double(rested) / double(total));
    }
    sample.allowedProcessors = std::max(1, counted > 0 ? counted : int(allowed.size()));
    sample.idleProcessors = counted > 0 ? idle : sample.allowedProcessors;
    return sample;
}

ProcessorShare::Sample ProcessorShare::sample(std::chrono::milliseconds window, const QString& procRoot)
{
    // The process's own affinity (its first thread's, as taskset sets it), not
    // that of the worker thread that samples.
    cpu_set_t set;
    CPU_ZERO(&set);
    QList<int> allowed;
    if (::sched_getaffinity(::getpid(), sizeof(set), &set) == 0) {
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &set))
                allowed.append(cpu);
        }
    }
    const QByteArray before = readStat(procRoot);
    std::this_thread::sleep_for(window);
    return between(before, readStat(procRoot), allowed);
}

} // namespace velmora
