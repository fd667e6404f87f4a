#pragma once

#include "VelmoraBase/files/FileError.h"
#include "VelmoraBase/files/FileSystemProbe.h"
#include "VelmoraBase/files/UniqueFd.h"

#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <expected>

namespace velmora {

// How items below a root are reached: the kernel's openat2 with
// RESOLVE_BENEATH where it exists, else a walk that opens one component at a
// time with O_NOFOLLOW. Both refuse every symbolic link on the way.
enum class BeneathResolution { kernelFirst, componentWalk };

// An open folder that paths below it are resolved against, so that a link
// swapped in after a check cannot send a read, write or delete elsewhere.
// The descriptor is read-only state: a RootDirectory may be used from any
// thread at once.
class RootDirectory {
public:
    struct Parent {
        UniqueFd dir;
        QString name;
    };

    static std::expected<RootDirectory, FileError> open(
        const QString& rootPath, BeneathResolution resolution = BeneathResolution::kernelFirst);

    const QString& path() const { return m_path; }
    int fd() const { return m_fd.get(); }

    // Splits "a/b/c.md" into its parts. Refuses an empty or absolute path and
    // any empty, "." or ".." part (NSFileReadInvalidFileNameError).
    static std::expected<QStringList, FileError> components(const QString& relativePath);

    // Whether `path` is `root` or below it once symbolic links are resolved in
    // both (CanonicalPath::isUnder). A missing root contains nothing.
    static bool contains(const QString& root, const QString& path);

    // Opens an item below the root (flags as for open(2); O_NOFOLLOW and
    // O_CLOEXEC are added). No part may be a symbolic link or leave the root.
    std::expected<UniqueFd, FileError> openBeneath(
        const QString& relativePath, int flags, mode_t mode = 0600) const;

    // Opens the folder that holds the item, for the *At() helpers, and names
    // the item in it.
    std::expected<Parent, FileError> openParentBeneath(const QString& relativePath) const;

    // Makes the folder and any missing folders above it, one component at a
    // time from the root; existing folders are fine, a link or a file on the
    // way is refused (ELOOP, ENOTDIR). Folders get 0777 less the umask, as a
    // file manager makes them.
    std::expected<void, FileError> makeFoldersBeneath(const QString& relativePath) const;

    // "<root>/<relativePath>", for messages and logs.
    QString absolutePath(const QString& relativePath) const;

    // What the folder's file system allows, as the probe of whoever opened
    // it as a root found (RootAccess); everything, for a folder nobody
    // probed.
    const FileSystemAbilities& abilities() const { return m_abilities; }
    void setAbilities(const FileSystemAbilities& abilities) { m_abilities = abilities; }

private:
    RootDirectory(QString path, UniqueFd fd, BeneathResolution resolution);

    QString m_path;
    UniqueFd m_fd;
    BeneathResolution m_resolution = BeneathResolution::kernelFirst;
    FileSystemAbilities m_abilities;
};

} // namespace velmora
