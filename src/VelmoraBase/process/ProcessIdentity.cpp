/*
 * Builds a process's identity from its stat line and then its exe link, and gives nothing as soon
 * as either cannot be read or parsed.
 */
#include "VelmoraBase/process/ProcessIdentity.h"

#include <QByteArray>
#include <QFile>
#include <QList>

namespace velmora {

namespace {

// Fields after the command name: the first is the state, the twentieth the
// start time.
constexpr qsizetype kStateField = 0;
// The list starts at field 3 of the line, so field 22 is at 22 - 3 = 19.
constexpr qsizetype kStartTimeField = 19;

} // namespace

QList<QByteArray> procStatFieldsAfterName(const QByteArray& line)
{
    const qsizetype nameEnd = line.lastIndexOf(')');
    if (nameEnd < 0)
        return {};
    // simplified() drops the leading space and the final newline, which would otherwise give empty
    // fields and shift the indexes: "7 (a b) S 1\n" becomes "S", "1".
    return line.mid(nameEnd + 1).simplified().split(' ');
}

std::optional<ProcessIdentity> ProcessIdentity::of(qint64 pid, const QString& procRoot)
{
    if (pid <= 0)
        return std::nullopt;
    const QString folder = QStringLiteral("%1/%2").arg(procRoot).arg(pid);
    QFile stat(folder + QStringLiteral("/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QList<QByteArray> fields = procStatFieldsAfterName(stat.read(4096));
    if (fields.size() <= kStartTimeField)
        return std::nullopt;
    if (fields[kStateField] == "Z" || fields[kStateField] == "X")
        return std::nullopt;
    bool ok = false;
    const quint64 startTicks = fields[kStartTimeField].toULongLong(&ok);
    if (!ok)
        return std::nullopt;
    // Empty when the link cannot be read, as for a kernel thread or without the permission.
    QString executable = QFile::symLinkTarget(folder + QStringLiteral("/exe"));
    if (executable.isEmpty())
        return std::nullopt;
    const QString deleted = QStringLiteral(" (deleted)");
    if (executable.endsWith(deleted))
        executable.chop(deleted.size());
    return ProcessIdentity { pid, startTicks, executable };
}

} // namespace velmora
