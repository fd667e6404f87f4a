#include "VelmoraBase/process/FreeProcessors.h"

#include <QByteArray>
#include <QFile>

#include <sched.h>

#include <algorithm>
#include <thread>

namespace velmora::FreeProcessors {

namespace {

// /proc/stat is a few kilobytes; its tail holds the figure.
constexpr qint64 kStatLimit = 256 * 1024;

QByteArray readStat()
{
    QFile file(QStringLiteral("/proc/stat"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(kStatLimit);
}

// The processors this process may run on (a container's or a `taskset`'s
// share), else all the machine has.
int processorCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0)
            return count;
    }
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

} // namespace

std::optional<int> runnableIn(QByteArrayView stat)
{
    static constexpr QByteArrayView kKey("procs_running ");
    qsizetype at = 0;
    while (at < stat.size()) {
        qsizetype end = stat.indexOf('\n', at);
        if (end < 0)
            end = stat.size();
        const QByteArrayView line = stat.sliced(at, end - at);
        if (line.startsWith(kKey)) {
            bool ok = false;
            const int value = line.sliced(kKey.size()).trimmed().toInt(&ok);
            if (!ok || value < 0)
                return std::nullopt;
            return value;
        }
        at = end + 1;
    }
    return std::nullopt;
}

int threadsFrom(int processors, QByteArrayView stat, int most)
{
    const int ceiling = std::max(1, std::min(most, processors));
    const std::optional<int> runnable = runnableIn(stat);
    if (!runnable)
        return ceiling;
    // The reader is running as it reads; the rest is other work.
    const int others = std::max(0, *runnable - 1);
    return std::clamp(processors - others, 1, ceiling);
}

int threadsForHelper(int most)
{
    return threadsFrom(processorCount(), readStat(), most);
}

} // namespace velmora::FreeProcessors
