/*
 * Turns a stored exploration's folder choice into a set of names: `folders` wins over the older
 * single `folder`, even when it is an empty set.
 */
#include "VelmoraTrovik/museum/graph/MuseumWorkspace.h"

#include "VelmoraTrovik/sessions/archive/LongSessionRecordFolders.h"
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"

namespace velmora {

std::optional<MuseumStringSet> MuseumExploration::resolvedFolders() const
{
    if (folders)
        return folders;
    if (!folder || *folder == QStringLiteral("全部记录"))
        return std::nullopt;
    QStringList components = folder->split(u'/', Qt::SkipEmptyParts);
    // "a/b" becomes a, b, record.md, shaped like a record's path.
    components.append(QStringLiteral("record.md"));
    const QString name = LongSessionRecordArchive::recordFolderName(components);
    if (name == LongSessionRecordArchive::untrackedFolderMarker())
        return std::nullopt;
    return MuseumStringSet { name };
}

} // namespace velmora
