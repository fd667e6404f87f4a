#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace velmora {

// Which process a pid names right now, as /proc shows it: its start time and
// its program. A pid is reused once its process is gone; the start time tells
// the later process from the one that was there before. `procRoot` is the
// folder read in place of /proc (tests give a tree of their own). Safe from
// any thread.
struct ProcessIdentity {
    qint64 pid = 0;
    // Clock ticks after boot (field 22 of /proc/<pid>/stat).
    quint64 startTicks = 0;
    // The program it runs (/proc/<pid>/exe), without the kernel's
    // " (deleted)" mark of a replaced file.
    QString executable;

    bool operator==(const ProcessIdentity&) const = default;

    // None when there is no such process, it has ended (a zombie), or what
    // /proc shows cannot be read.
    static std::optional<ProcessIdentity> of(qint64 pid, const QString& procRoot = QStringLiteral("/proc"));
};

// The fields of a /proc/<pid>/stat (or task stat) line after the command
// name, which may hold spaces and parentheses, so its last ")" ends it: the
// first is field 3, the state. Empty for a line without a name.
QList<QByteArray> procStatFieldsAfterName(const QByteArray& line);

} // namespace velmora
