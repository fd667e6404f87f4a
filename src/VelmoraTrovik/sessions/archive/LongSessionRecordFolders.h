#pragma once

#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"

#include "VelmoraBase/core/Error.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <set>

namespace velmora {
class GateFileManager;
class RootAccess;
} // namespace velmora

// What a record folder is and what it is called. A first-level folder of
// the records root is a record folder when it carries the marker file with
// its exact content; loose files in the root are the default area (the
// empty name); reserved folders belong to other features, and a record in
// one of them, or outside the root, is in no folder (the untracked name).
//
// The helpers hold no state and take no lock; they see the file system as
// it is at the call. The folder operations that change several folders at
// once serialise themselves. Reads never throw: a folder that cannot be
// read is simply not a record folder.
namespace velmora::LongSessionRecordArchive {

// A folder (not a link to one) whose marker is a regular file holding
// exactly the marker content.
bool isMarkedConfiguredFolder(const QString& folder);

// The folder holds a subfolder (not hidden, not a link) with a valid
// record-folder name.
bool hasNestedConfiguredFolderLayout(const QString& folder);

// The folder names of the library's shared folder configuration in the
// root, lower-cased; empty when the file is missing, a link or invalid.
std::set<QString> configuredFolderNamesFromSharedConfig(const QString& root);

// The folder of a record given by its path components below the root
// (folders, then the file name): the empty name, a valid name, or the
// untracked name.
QString recordFolderName(const QStringList& relativePathComponents);

// The same for a record path and the root path, both standardised; a
// legacy category folder that became a record folder (marked, nested, or
// named by the shared configuration) keeps its own name.
QString historyFolderNameForRecordURL(const QString& recordPath, const QString& root);

// The valid names of the root's non-hidden, non-reserved subfolders, marked
// or not, in the file browser's order (case-insensitive, numbers by value).
// None for a missing root; an error when the root cannot be listed.
velmora::Result<QStringList> configuredFolderNamesWithoutMigration(const QString& root);

// Creates the folder `relativeFolder` below the root (its parent must exist,
// the folder must not) with its marker. A name starting with "." is refused
// with invalidFolderName: it would never be listed. When the marker cannot
// be written the folder is removed again if it is still empty.
velmora::Result<void> createMarkedConfiguredFolder(
    const RootAccess& root, const QString& relativeFolder, GateFileManager& files);

// Gives an existing folder below the root its marker when it has none;
// never replaces a file and ignores every failure.
void writeConfiguredFolderMarkerIfNeeded(const RootAccess& root, const QString& relativeFolder);

// Gives a folder below the root (a real folder, not a link) the exact
// marker: writes a missing one and replaces one of other bytes. The marker
// is compared with what was read just before, so one that changes meanwhile
// is left as it is and the call fails; so does a folder that is not one.
velmora::Result<void> repairConfiguredFolderMarker(const RootAccess& root, const QString& relativeFolder);

// Whether `root` is "Local Records/Default" in the support root (the
// override when given).
bool isIsolatedLocalDefaultDirectory(const QString& root, const std::optional<QString>& supportRootOverride);

// Moves the manifests of sessions without a record ("record-archive.json"
// missing or unreadable) from one folder name to another; invalid names
// count as the empty name. Failures of single sessions are skipped.
void reassignUntrackedSessionManifestFolders(const std::optional<QString>& from,
    const std::optional<QString>& to, const QString& sessionsBaseDirectory,
    const LongSessionTranscriptStore::Environment& environment);

// The order in which a record folder's items are removed: as given, with
// the marker last, so a folder cut short still reads as a record folder.
QStringList itemsInRemovalOrder(const QStringList& names);

} // namespace velmora::LongSessionRecordArchive
