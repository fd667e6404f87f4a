#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace velmora {

// The processes of this machine as /proc shows them. `procRoot` is the
// folder read in place of /proc (tests give a tree of their own). Safe from
// any thread.
class ProcessTable {
public:
    // The kernel's name of the process (/proc/<pid>/comm: the executable's
    // file name cut to 15 bytes, unless the process renamed itself), trimmed;
    // absent when there is no such process or the name is empty.
    static std::optional<QString> processName(qint32 pid, const QString& procRoot = QStringLiteral("/proc"));

    // The processes whose name equals `name`, ascending.
    static QList<qint32> processesNamed(const QString& name, Qt::CaseSensitivity sensitivity,
        const QString& procRoot = QStringLiteral("/proc"));
};

} // namespace velmora
