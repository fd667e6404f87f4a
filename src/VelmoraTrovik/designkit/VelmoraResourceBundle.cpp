/*
 * Picks one resource folder by testing candidate paths in order, then answers file lookups against
 * it. bundle() keeps the first search's result, while url() checks the disk again on each call.
 */
#include "VelmoraTrovik/designkit/VelmoraResourceBundle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace velmora {

const VelmoraResourceBundle& VelmoraResourceBundle::bundle()
{
    // The resource root of the program stands in when no bundle is found;
    // lookups there simply find nothing.
    static const VelmoraResourceBundle instance = resolve(candidateLocations(), QStringLiteral(":/"));
    return instance;
}

QStringList VelmoraResourceBundle::candidateLocations()
{
    const QString name = bundleName();
    QStringList candidates { QStringLiteral(":/") + name };
    // applicationDirPath() needs an application object. If bundle() first runs before one exists,
    // only the compiled-in path is tried, and that outcome is kept. From /opt/app/bin the first
    // installed candidate lies in /opt/app/share/velmora.
    if (QCoreApplication::instance()) {
        const QString executableDir = QCoreApplication::applicationDirPath();
        candidates.append(QDir::cleanPath(executableDir + QStringLiteral("/../share/velmora/") + name));
        candidates.append(QDir::cleanPath(executableDir + QLatin1Char('/') + name));
    }
    return candidates;
}

VelmoraResourceBundle VelmoraResourceBundle::resolve(const QStringList& candidates, const QString& fallback)
{
    for (const QString& candidate : candidates) {
        if (QFileInfo(candidate).isDir())
            return VelmoraResourceBundle(candidate);
    }
    return VelmoraResourceBundle(fallback);
}

std::optional<QString> VelmoraResourceBundle::url(const QString& name, const QString& extension) const
{
    const QString file
        = QDir(m_path).filePath(extension.isEmpty() ? name : name + QLatin1Char('.') + extension);
    // A directory with the requested name counts as absent, since only files pass.
    if (!QFileInfo(file).isFile())
        return std::nullopt;
    return file;
}

} // namespace velmora
