/*
 * Keeps one desktop entry in line with the active records root. ensure() standardizes the paths,
 * rules out the cases where nothing may change, asks symlinkDestinationPath() for the text to
 * store, and then acts on what stands at the entry: nothing, a link, a folder or something else.
 * No state is kept between calls, so each call looks at the disk afresh. An old item has to leave
 * the name before the new link is made, because creating a link does not replace anything.
 */
#include "VelmoraTrovik/records/bridge/DesktopRecordsEntry.h"

#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"
#include "VelmoraTrovik/safety/GateFileManager.h"

#include "VelmoraBase/files/AtomicRename.h"
#include "VelmoraBase/files/CanonicalPath.h"
#include "VelmoraBase/files/FileError.h"
#include "VelmoraBase/files/FileStamp.h"
#include "VelmoraBase/files/PosixFile.h"

#include <QDir>
#include <QStandardPaths>

#include <cerrno>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

std::optional<QString> DesktopRecordsEntry::legacyDesktopBaseDirectory()
{
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // Without this test an empty location would turn into "/Velmora Records", a path in the file
    // system's root.
    if (desktop.isEmpty())
        return std::nullopt;
    return desktop + QLatin1Char('/') + entryName;
}

namespace {

using Kind = DesktopRecordsEntry::Outcome::Kind;

// The text a link stores, without following it.
std::expected<QString, FileError> readLinkText(const QString& path)
{
    char buffer[PATH_MAX];
    // readlink adds no terminating zero, so the returned length decides where the text ends.
    const ssize_t length = ::readlink(PosixFile::encode(path).constData(), buffer, sizeof buffer);
    if (length < 0)
        return std::unexpected(FileError::fromErrno(errno, FileAccess::read, path));
    return PosixFile::decode(QByteArray(buffer, qsizetype(length)));
}

// A link's text taken from the folder that holds the link.
QString linkDestination(const QString& text, const QString& folder)
{
    // A relative text counts from the link's folder, not from the working directory: "../Drive/A"
    // in "/home/u/Desktop" becomes "/home/u/Drive/A".
    return CanonicalPath::standardized(text.startsWith(u'/') ? text : folder + QLatin1Char('/') + text);
}

bool isExistingFolder(const QString& path)
{
    struct stat st { };
    // stat follows links, so a root that is itself a link to a folder passes, while a dangling one
    // does not.
    return ::stat(PosixFile::encode(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Takes the stored text first and the link's own path second, as symlink does. The text is not
// checked to lead anywhere, and an item already at the path makes the call fail.
Result<void> createLink(const QString& text, const QString& at)
{
    if (::symlink(PosixFile::encode(text).constData(), PosixFile::encode(at).constData()) != 0)
        return std::unexpected(Error(FileError::fromErrno(errno, FileAccess::write, at)));
    return {};
}

} // namespace

Result<DesktopRecordsEntry::Outcome> DesktopRecordsEntry::ensure(const QString& activeRoot,
    const QString& desktopDirectory, const QDateTime& now, const std::optional<QString>& cloudContainer,
    GateFileManager& fileManager)
{
    const QString desktop = CanonicalPath::standardized(desktopDirectory);
    const QString root = CanonicalPath::standardized(activeRoot);
    const QString entry = CanonicalPath::standardized(desktop + QLatin1Char('/') + entryName);
    // A link made here would lead to itself or push aside the folder that holds the root, so this
    // test comes before any change.
    if (root == entry || CanonicalPath::isInside(root, entry))
        return Outcome { Kind::activeRootIsDesktop, {} };
    if (!isExistingFolder(root))
        return Outcome { Kind::skippedForeignItem, {} };
    const QString text = symlinkDestinationPath(root, desktop, cloudContainer);

    const auto attributes = fileManager.attributesOfItem(entry);
    if (!attributes) {
        if (!attributes.error().isNoSuchFile())
            return std::unexpected(Error(attributes.error()));
        if (auto made = createLink(text, entry); !made)
            return std::unexpected(made.error());
        return Outcome { Kind::linked, {} };
    }

    switch (attributes->kind) {
    case FileStamp::Kind::symlink: {
        const auto stored = readLinkText(entry);
        if (!stored)
            return std::unexpected(Error(stored.error()));
        if (linkDestination(*stored, desktop) == root && *stored == text)
            return Outcome { Kind::alreadyLinked, {} };
        // A link that reaches the root in another form is rewritten into
        // the preferred one too.
        if (auto removed = ExecuteSafetyGate::removeDesktopRecordsSymlink(entry, desktop, fileManager);
            !removed)
            return std::unexpected(removed.error());
        // If this fails, the entry is simply absent and the next call takes the branch for a
        // missing item.
        if (auto made = createLink(text, entry); !made)
            return std::unexpected(made.error());
        return Outcome { Kind::linked, {} };
    }
    case FileStamp::Kind::directory: {
        // The root may reach the desktop folder through a link.
        if (CanonicalPath::resolved(entry) == CanonicalPath::resolved(root))
            return Outcome { Kind::activeRootIsDesktop, {} };
        // Kept under a dated name even when it looks empty: another program
        // may be filling it right now, and a rename loses nothing.
        const QString base = desktop + QLatin1Char('/') + preservedFolderName(now);
        QString preserved = base;
        // With the base name and "base 2" taken, "base 3" is tried. The loop also ends when a
        // lookup fails for another reason, so it does not prove the name free; the rename below
        // settles that by refusing to replace an item.
        for (int number = 2; fileManager.attributesOfItem(preserved).has_value(); ++number)
            preserved = base + QLatin1Char(' ') + QString::number(number);
        if (auto moved = AtomicRename::renameNoReplace(entry, preserved); !moved)
            return std::unexpected(Error(moved.error()));
        // After a failure here the next call finds no entry and reports linked, not
        // preservedExistingFolder, so the folder's new name is not reported again.
        if (auto made = createLink(text, entry); !made)
            return std::unexpected(made.error());
        return Outcome { Kind::preservedExistingFolder, preserved };
    }
    case FileStamp::Kind::regular:
    case FileStamp::Kind::other:
        break;
    }
    return Outcome { Kind::skippedForeignItem, {} };
}

bool DesktopRecordsEntry::isCloudContainerSymlink(
    const QString& path, const std::optional<QString>& cloudContainer)
{
    if (!cloudContainer || cloudContainer->isEmpty())
        return false;
    const QString standardized = CanonicalPath::standardized(path);
    struct stat st { };
    // lstat looks at the item itself; stat would describe the link's destination, and S_ISLNK
    // would never hold.
    if (::lstat(PosixFile::encode(standardized).constData(), &st) != 0 || !S_ISLNK(st.st_mode))
        return false;
    auto text = readLinkText(standardized);
    if (!text || text->isEmpty())
        return false;
    text->replace(u'\\', u'/');
    // Text only: the link's destination may be missing while the drive is
    // still downloading, and it is still the drive's.
    const QString destination = linkDestination(*text, standardized.left(standardized.lastIndexOf(u'/')));
    const QString container = CanonicalPath::standardized(*cloudContainer);
    return destination == container || CanonicalPath::isInside(destination, container);
}

QString DesktopRecordsEntry::symlinkDestinationPath(
    const QString& target, const QString& desktopDirectory, const std::optional<QString>& cloudContainer)
{
    const QString standardized = CanonicalPath::standardized(target);
    if (!cloudContainer || cloudContainer->isEmpty())
        return standardized;
    const QString container = CanonicalPath::standardized(*cloudContainer);
    const QString desktop = CanonicalPath::standardized(desktopDirectory);
    const QString parent = CanonicalPath::standardized(desktop + QStringLiteral("/.."));
    // The relative form needs the target in the drive's folder and that folder in the desktop's
    // parent. The last test catches a desktop at "/", whose parent is "/" again.
    if (!(standardized == container || CanonicalPath::isInside(standardized, container))
        || !CanonicalPath::isInside(container, parent) || parent == desktop)
        return standardized;
    // The tests above place the target inside the parent, so the optional holds a value. Target
    // "/home/u/Drive/A" with desktop "/home/u/Desktop" gives "../Drive/A".
    return QStringLiteral("../") + *CanonicalPath::relativeInside(standardized, parent);
}

QString DesktopRecordsEntry::preservedFolderName(const QDateTime& now)
{
    // Local time decides the day: 23:30 UTC on the 4th is named for the 5th in a zone eight hours
    // ahead.
    return entryName + QString::fromUtf8("（旧版备份 ")
        + now.toLocalTime().toString(QStringLiteral("yyyy-MM-dd")) + QString::fromUtf8("）");
}

} // namespace velmora
