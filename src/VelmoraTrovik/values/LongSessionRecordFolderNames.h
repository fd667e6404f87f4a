#pragma once

#include "VelmoraBase/concurrency/OrderedMutex.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// Where finished long sessions are filed as records.
namespace velmora::LongSessionRecordArchive {

// The folder name reported for a session that has no tracked record:
// U+FFFC followed by "untracked", which no real folder name can be.
inline QString untrackedFolderMarker()
{
    return QStringLiteral("\uFFFCuntracked");
}

// Names that are never record folders: the default areas and the
// short-record archives.
const QStringList& reservedDirectoryNames();
// The legacy system folders whose records, at any depth, belong to the
// default area.
const QStringList& defaultSystemDirectoryNames();
// The legacy category folders whose direct files belong to the default
// area until the folder becomes a record folder of its own.
const QStringList& legacyDefaultCategoryNames();

// Membership in one of the sets above, without regard to letter case.
bool containsNameIgnoringCase(const QStringList& names, const QString& name);
bool isReservedDirectoryName(const QString& name);

// The file that makes a folder of the records root a record folder.
inline QString configuredFolderMarkerFileName()
{
    return QStringLiteral(".velmora-record-folder");
}

// The marker's whole content, a version tag compared byte for byte:
// "velmora-configured-folder-v1" and one line feed (29 bytes).
inline QByteArray configuredFolderMarkerContent()
{
    return QByteArrayLiteral("velmora-configured-folder-v1\n");
}

// The folder name with every run of white space and line breaks made one
// space and trimmed; nothing when absent, empty, over 60 characters, "."
// or "..", hidden (leading "."), reserved (in any letter case), or holding
// "/", "\", ":" or a control character.
std::optional<QString> normalizedConfiguredFolderName(const std::optional<QString>& name);

// "Velmora Records" in the XDG desktop folder; none when the desktop
// reports no folder. Creates nothing.
std::optional<QString> legacyDesktopBaseDirectory();

// Held while either archive's files are reorganised as a whole; taken
// before ShortRecordArchive's operation lock, never after it.
OrderedMutex& synchronizationLock();

} // namespace velmora::LongSessionRecordArchive
