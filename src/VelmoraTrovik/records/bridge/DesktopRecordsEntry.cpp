#include "VelmoraTrovik/records/bridge/DesktopRecordsEntry.h"

#include "VelmoraBase/files/CanonicalPath.h"

#include <QFileInfo>

namespace velmora {

bool DesktopRecordsEntry::isCloudContainerSymlink(
    const QString& path, const std::optional<QString>& cloudContainer)
{
    if (!cloudContainer || cloudContainer->isEmpty())
        return false;
    const QString standardized = CanonicalPath::standardized(path);
    const QFileInfo info(standardized);
    if (!info.isSymLink())
        return false;
    QString target = info.symLinkTarget();
    if (target.isEmpty())
        return false;
    target.replace(u'\\', u'/');
    if (!target.startsWith(u'/'))
        target = info.path() + QLatin1Char('/') + target;
    // Text only: the link's destination may be missing while the drive is
    // still downloading, and it is still the drive's.
    const QString destination = CanonicalPath::standardized(target);
    const QString container = CanonicalPath::standardized(*cloudContainer);
    return destination == container || CanonicalPath::isInside(destination, container);
}

} // namespace velmora
