#pragma once

#include "VelmoraBase/core/Error.h"

#include <QString>

#include <optional>

namespace velmora {
class UserDefaults;
struct CloudDrive;
} // namespace velmora

// Where the records root is when a caller names none, and the checks that
// keep every change of the archive inside it. The archive changes files only
// below the root and only along paths no symbolic link can redirect: the
// location check refuses a link anywhere from the path up to the root, and
// the writes themselves go through the root's open folder (RootAccess), so a
// link planted after the check still cannot send them elsewhere.
//
// Stateless; any thread. The file system is read as it is at the call.
namespace velmora::LongSessionRecordArchive {

// What the root resolution reads when no folder is given: the records-sync
// settings in `defaults`, the cloud drive's account and folder, and the
// application support root (ExecuteSafetyGate's unless overridden). The
// referenced objects must outlive every call that uses the record.
struct RecordsRootSources {
    const UserDefaults& defaults;
    const CloudDrive& drive;
    std::optional<QString> supportRootOverride {};
};

// The records root, standardized: `baseDirectory` when given; else the
// managed root of the records-sync settings (its error, such as an account
// that is not the one that switched sync on, is returned); else "Velmora
// Records" on the desktop (desktopUnavailable without a desktop folder),
// or "Local Records/Default" in the support root when that desktop item is a
// link into the cloud drive. Creates nothing.
velmora::Result<QString> resolvedRecordsRoot(
    const std::optional<QString>& baseDirectory, const RecordsRootSources& sources);

// The standardized path with the links of its existing part followed and the
// missing rest kept as written (a dangling link counts as existing and is
// followed). "/" stays "/".
QString resolvingExistingAncestorSymlinks(const QString& path);

// Whether `root` (standardized) is the shared library: records sync is on
// and its managed root is this folder. A managed root that cannot be
// resolved counts as none.
bool isManagedSharedLibraryRoot(const QString& root, const RecordsRootSources& sources);

// Whether the path is the root or lies below it once both are resolved.
bool isSafeArchiveLocation(const QString& path, const QString& root);

// Passes when a folder operation may change `path`: it lies inside the root
// and neither it nor any existing item from it up to and including the root
// is a symbolic link (items that do not exist yet are skipped). Refuses with
// unsafeArchivePath; an item whose status cannot be read for another reason
// than its absence gives that file error.
velmora::Result<void> requireFolderMutationLocation(const QString& path, const QString& root);

} // namespace velmora::LongSessionRecordArchive
