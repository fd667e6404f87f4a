/*
 * Decides whether a record file may be opened and starts xdg-open for it. open() repeats the whole
 * check itself, so a caller need not have called canOpen() first. The two operations wrap these
 * methods and fetch the roots again on each call.
 */
#include "VelmoraTrovik/adapters/files/RecordFileOpener.h"

#include "VelmoraBase/files/CanonicalPath.h"
#include "VelmoraBase/log/Trovlog.h"

#include <QFileInfo>
#include <QProcess>

namespace velmora {

bool RecordFileOpener::canOpen(const QString& path, const QStringList& roots)
{
    // A relative path would depend on the working directory.
    if (path.isEmpty() || !QFileInfo(path).isAbsolute())
        return false;
    const QFileInfo info(path);
    // A link is refused whatever it points at; so is a link further up that
    // leads out of the root (checked on the resolved path below).
    if (info.isSymLink() || !info.isFile())
        return false;
    // Only the part after the last dot counts, in any case: "Notes.MD" passes, "notes.md.sh" does
    // not.
    const QString suffix = info.suffix().toLower();
    if (suffix != QLatin1String("md") && suffix != QLatin1String("txt"))
        return false;
    const QFile::Permissions permissions = info.permissions();
    if (permissions & (QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther | QFile::ExeUser))
        return false;
    const QString resolved = CanonicalPath::resolved(path);
    for (const QString& root : roots) {
        if (root.isEmpty())
            continue;
        // Both sides are resolved, so a root that is itself reached through a link still matches
        // its files.
        if (CanonicalPath::isInside(resolved, CanonicalPath::resolved(root)))
            return true;
    }
    return false;
}

bool RecordFileOpener::open(const QString& path, const QStringList& roots)
{
    if (!canOpen(path, roots)) {
        TROVLOG_ERROR(Trovlog::general, "RecordFileOpener: refused a record file outside the record folders");
        return false;
    }
    if (!QProcess::startDetached(QStringLiteral("xdg-open"), { CanonicalPath::resolved(path) })) {
        TROVLOG_ERROR(Trovlog::general, "RecordFileOpener: xdg-open could not be started");
        return false;
    }
    return true;
}

std::function<bool(const QString& path)> RecordFileOpener::canOpenOperation(std::function<QStringList()> roots)
{
    // An empty roots function yields no roots, which refuses every path.
    return [roots = std::move(roots)](const QString& path) { return canOpen(path, roots ? roots() : QStringList()); };
}

std::function<void(const QString& path)> RecordFileOpener::openOperation(std::function<QStringList()> roots)
{
    return [roots = std::move(roots)](const QString& path) { open(path, roots ? roots() : QStringList()); };
}

} // namespace velmora
