#include "VelmoraPlatform/process/ProcessTable.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace velmora {

std::optional<QString> ProcessTable::processName(qint32 pid, const QString& procRoot)
{
    if (pid <= 0)
        return std::nullopt;
    QFile comm(QStringLiteral("%1/%2/comm").arg(procRoot).arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The kernel keeps at most 15 bytes and a line break; the bound only
    // guards against a tree that is not the kernel's.
    const QString name = QString::fromUtf8(comm.read(256)).trimmed();
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

QList<qint32> ProcessTable::processesNamed(
    const QString& name, Qt::CaseSensitivity sensitivity, const QString& procRoot)
{
    QList<qint32> found;
    const QStringList entries = QDir(procRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isNumber = false;
        const qint32 pid = entry.toInt(&isNumber);
        // Only the plain decimal spelling is a process folder ("+1" or
        // "01" parse as numbers too).
        if (!isNumber || pid <= 0 || entry != QString::number(pid))
            continue;
        // A process may end between the listing and the read: it is then
        // simply not found.
        const std::optional<QString> processName = ProcessTable::processName(pid, procRoot);
        if (processName && processName->compare(name, sensitivity) == 0)
            found.append(pid);
    }
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace velmora
