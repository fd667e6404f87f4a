#pragma once

#include <QFile>
#include <QString>

#include <chrono>

namespace velmora::bench {

// Milliseconds of the steady clock since `start`.
inline double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The machine's load averages over 1, 5 and 15 minutes, printed beside a
// figure so that it can be read against the load it was taken at.
inline QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(file.readAll()).section(u' ', 0, 2);
}

} // namespace velmora::bench
