#pragma once

#include "VelmoraBase/core/Error.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace velmora {

class GateFileManager;

// The "Velmora Records" entry on the desktop, through which the user reaches
// the records library: the default local root itself, or a link to the
// active root elsewhere (another local folder, or inside the cloud drive's
// folder). Stateless; any thread.
class DesktopRecordsEntry {
public:
    // What ensure() did.
    struct Outcome {
        enum class Kind {
            // A real folder stood at the entry; it now has the name in
            // `preservedFolder`, and the link took its place.
            preservedExistingFolder,
            // The active root is the desktop entry or lies inside it;
            // nothing was changed.
            activeRootIsDesktop,
            // The entry already links to the active root in the preferred
            // form; nothing was changed.
            alreadyLinked,
            // A link to the active root was created, or an outdated one
            // replaced.
            linked,
            // The active root is no existing folder, or the entry is an item
            // of another kind; nothing was changed.
            skippedForeignItem,
        };
        Kind kind = Kind::skippedForeignItem;
        // Only for preservedExistingFolder.
        QString preservedFolder;

        bool operator==(const Outcome&) const = default;
    };

    static inline const QString entryName = QStringLiteral("Velmora Records");

    // The entry's place: "Velmora Records" in the XDG desktop folder (the
    // records' default root before a root was chosen); none when the
    // desktop reports no folder. Creates nothing.
    static std::optional<QString> legacyDesktopBaseDirectory();

    // Brings "Velmora Records" in `desktopDirectory` in line with
    // `activeRoot`. Never deletes a folder or a file: a real folder in the
    // way is only renamed (to preservedFolderName(now), never over another
    // item), and only a link is removed, through the deletion gate. Every
    // other file-system failure is passed on; a failure to create the link
    // after the rename leaves the folder under its new name.
    static Result<Outcome> ensure(const QString& activeRoot, const QString& desktopDirectory,
        const QDateTime& now, const std::optional<QString>& cloudContainer, GateFileManager& fileManager);

    // True when the item at the path is a symbolic link whose destination,
    // read with backslashes as slashes and taken from the link's folder,
    // lies in the cloud drive's folder; false for anything else, also when
    // there is no cloud drive or the link cannot be read.
    static bool isCloudContainerSymlink(const QString& path, const std::optional<QString>& cloudContainer);

    // The text the entry's link stores for `target`: relative to the
    // desktop folder ("../" and the rest) when the target lies in the cloud
    // drive's folder and that folder lies in the desktop folder's parent, so
    // the link survives a move of the home folder; otherwise the target's
    // absolute standardized path.
    static QString symlinkDestinationPath(
        const QString& target, const QString& desktopDirectory, const std::optional<QString>& cloudContainer);

    // "Velmora Records（旧版备份 yyyy-MM-dd）" for the day of `now` in the
    // system time zone.
    static QString preservedFolderName(const QDateTime& now);
};

} // namespace velmora
