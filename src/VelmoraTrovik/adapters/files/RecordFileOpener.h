#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace velmora {

// Hands a record file to the desktop's default application with
// `xdg-open`, started detached with the path as its one argument (no
// shell). Record files may come from a synced folder, so only a plain
// record is handed over: a regular file, not a link, that lies inside one
// of the allowed roots (the records root, the long-session folder), ends in
// ".md" or ".txt" and carries no execute bit. Any thread.
class RecordFileOpener {
public:
    // Whether `path` may be opened under `roots`.
    static bool canOpen(const QString& path, const QStringList& roots);
    // Opens `path` when it may be opened; false when it was refused or
    // `xdg-open` could not be started.
    static bool open(const QString& path, const QStringList& roots);

    // Both over the roots `roots()` gives at each call.
    static std::function<bool(const QString& path)> canOpenOperation(std::function<QStringList()> roots);
    static std::function<void(const QString& path)> openOperation(std::function<QStringList()> roots);
};

} // namespace velmora
