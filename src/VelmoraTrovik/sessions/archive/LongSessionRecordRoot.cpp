/*
 * Picks the records folder and decides whether a path may be changed inside it. The mutation check
 * first asks the containment test, then climbs from the path towards the root and uses the link
 * resolver to recognise it. The shared-library test compares plain text, so it needs the
 * standardized form that root resolution hands out.
 */
#include "VelmoraTrovik/sessions/archive/LongSessionRecordRoot.h"

#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveResults.h"
#include "VelmoraTrovik/records/bridge/RecordsSyncConfiguration.h"
#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"

#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraBase/files/CanonicalPath.h"
#include "VelmoraBase/files/CloudDrive.h"
#include "VelmoraBase/files/FileStamp.h"

#include <QDir>

namespace velmora::LongSessionRecordArchive {

velmora::Result<QString> resolvedRecordsRoot(
    const std::optional<QString>& baseDirectory, const RecordsRootSources& sources)
{
    if (baseDirectory)
        return CanonicalPath::standardized(*baseDirectory);
    const auto active
        = RecordsSyncConfiguration::activeRoot(sources.defaults, sources.drive, legacyDesktopBaseDirectory(),
            sources.supportRootOverride.value_or(ExecuteSafetyGate::productVelmoraSupportRoot()));
    if (!active)
        return std::unexpected(active.error());
    // A successful result may still be empty, meaning that no root could be named. It becomes an
    // error here, so callers get either a path or a reason.
    if (!*active)
        return std::unexpected(Error(ArchiveError::desktopUnavailable));
    return **active;
}

QString resolvingExistingAncestorSymlinks(const QString& path)
{
    return CanonicalPath::standardized(CanonicalPath::resolved(CanonicalPath::standardized(path)));
}

bool isSafeArchiveLocation(const QString& path, const QString& root)
{
    return CanonicalPath::isUnder(path, root);
}

velmora::Result<void> requireFolderMutationLocation(const QString& path, const QString& root)
{
    const auto unsafe = [] { return std::unexpected(Error(ArchiveError::unsafeArchivePath)); };
    if (!isSafeArchiveLocation(path, root))
        return unsafe();
    const QString resolvedRoot = resolvingExistingAncestorSymlinks(root);
    QString current = CanonicalPath::standardized(path);
    while (true) {
        const auto stamp = FileStamp::read(current);
        // Must come before the root comparison: with root /r, a link /r/a that points to /r
        // resolves to the root and would otherwise pass.
        if (stamp && stamp->kind == FileStamp::Kind::symlink)
            return unsafe();
        if (!stamp && !stamp.error().isNoSuchFile())
            return std::unexpected(Error(stamp.error()));
        if (resolvingExistingAncestorSymlinks(current) == resolvedRoot)
            return {};
        if (current == u"/" || current.isEmpty())
            return unsafe();
        // The item just checked is absent or not a link, so its parent can be taken from the text:
        // /r/a/b goes to /r/a, then to /r.
        current = CanonicalPath::standardized(current + QStringLiteral("/.."));
    }
}

bool isManagedSharedLibraryRoot(const QString& root, const RecordsRootSources& sources)
{
    if (!sources.defaults.boolValue(RecordsSyncConfiguration::cloudEnabledKey))
        return false;
    const auto managed = RecordsSyncConfiguration::managedRoot(sources.defaults, sources.drive);
    return managed && *managed && CanonicalPath::standardized(**managed) == root;
}

} // namespace velmora::LongSessionRecordArchive
