/*
 * Maps record files to the folders a user has configured under a records root, and creates, marks
 * and lists those folders. A folder name has three kinds of value throughout: an empty string for
 * the default area, the untracked marker for a place that belongs to no folder, and otherwise a
 * normalised name. Evidence that a directory is a configured folder comes from its marker file,
 * its nested layout or the shared configuration. Session manifests that store such a name can be
 * moved from one folder to another.
 */
#include "VelmoraTrovik/longsession/archive/LongSessionRecordFolders.h"

#include "VelmoraTrovik/longsession/archive/LongSessionRecordArchiveResults.h"
#include "VelmoraTrovik/longsession/archive/LongSessionRecordArchiveState.h"
#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"

#include "VelmoraRecords/store/RecordFolderConfiguration.h"

#include "VelmoraBase/compare/Collator.h"
#include "VelmoraBase/files/CanonicalPath.h"
#include "VelmoraBase/files/FileStamp.h"
#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/files/RootAccess.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

#include <algorithm>

namespace velmora::LongSessionRecordArchive {

namespace {

AtomicWriteOptions markerWriteOptions()
{
    AtomicWriteOptions options;
    options.mode = 0644;
    return options;
}

// The library's shared folder configuration in the records root.
const QString kSharedFolderConfigurationName = QStringLiteral(".velmora-folders.md");

// Lists a folder's entries, and reports a missing folder, a non-directory or an unreadable one as
// an error. QDir alone would give an empty list for these, which callers could mistake for an
// empty folder.
std::expected<QStringList, FileError> childNames(const QString& folder)
{
    const auto stamp = FileStamp::read(folder, true);
    if (!stamp)
        return std::unexpected(stamp.error());
    if (stamp->kind != FileStamp::Kind::directory)
        return std::unexpected(FileError::fromErrno(ENOTDIR, FileAccess::read, folder));
    QDir dir(folder);
    if (!dir.isReadable())
        return std::unexpected(FileError::fromErrno(EACCES, FileAccess::read, folder));
    // Hidden and system entries are included, so an empty list means that nothing at all is left
    // in the folder; createMarkedConfiguredFolder relies on this before it removes one.
    QStringList names
        = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    return names;
}

bool isRealDirectory(const QString& path)
{
    const auto stamp = FileStamp::read(path);
    return stamp && stamp->kind == FileStamp::Kind::directory;
}

// An absent or invalid name is the default area's.
QString normalizedOrEmpty(const std::optional<QString>& name)
{
    return normalizedConfiguredFolderName(name).value_or(QString());
}

} // namespace

bool isMarkedConfiguredFolder(const QString& folder)
{
    if (!isRealDirectory(folder))
        return false;
    const QString marker = QDir(folder).filePath(configuredFolderMarkerFileName());
    const auto stamp = FileStamp::read(marker);
    const QByteArray content = configuredFolderMarkerContent();
    // The size is compared first, so a file of another length is turned down without being read.
    if (!stamp || stamp->kind != FileStamp::Kind::regular || stamp->size != content.size())
        return false;
    const auto bytes = PosixFile::readFile(marker, content.size());
    return bytes && *bytes == content;
}

// Looks for at least one subdirectory whose name could itself be a configured folder's. A folder
// that cannot be listed counts as having no such layout.
bool hasNestedConfiguredFolderLayout(const QString& folder)
{
    const auto names = childNames(folder);
    if (!names)
        return false;
    return std::ranges::any_of(*names, [&](const QString& name) {
        return !name.startsWith(u'.') && isRealDirectory(QDir(folder).filePath(name))
            && normalizedConfiguredFolderName(name).has_value();
    });
}

// Names come back in lower case, so a lookup has to lower its key too. A configuration that is
// absent, unreadable or malformed gives an empty set, which callers cannot tell from one without
// folders.
std::set<QString> configuredFolderNamesFromSharedConfig(const QString& root)
{
    const QString path = QDir(root).filePath(kSharedFolderConfigurationName);
    const auto stamp = FileStamp::read(path);
    if (!stamp || stamp->kind != FileStamp::Kind::regular)
        return {};
    const auto bytes = PosixFile::readFile(path, RootAccess::kRecordMaxBytes);
    if (!bytes)
        return {};
    const auto configuration = RecordFolderConfigurationStore::decode(*bytes);
    if (!configuration)
        return {};
    std::set<QString> names;
    for (const QString& name : configuration->folders)
        names.insert(name.toLower());
    return names;
}

// Takes the path components relative to the root, file name included, and works on names alone
// without touching the disk. The order of the cases matters, because the default and legacy
// directories must be recognised before the reserved names are turned into the untracked marker.
// An ordinary path such as "Work/a.md" gives "Work".
QString recordFolderName(const QStringList& components)
{
    if (components.isEmpty())
        return {};
    const QString& first = components.first();
    if (components.size() >= 2 && containsNameIgnoringCase(defaultSystemDirectoryNames(), first))
        return {};
    // Only a file directly inside a legacy category belongs to the default area; with three or
    // more components the name goes on to the tests below.
    if (components.size() == 2 && containsNameIgnoringCase(legacyDefaultCategoryNames(), first))
        return {};
    if (isReservedDirectoryName(first))
        return untrackedFolderMarker();
    // A single component is a file lying directly in the root, which belongs to the default area.
    if (components.size() == 1)
        return {};
    return normalizedOrEmpty(first);
}

// Adds to recordFolderName what only the disk can tell. A path outside the root gives the
// untracked marker, and the root itself gives the default area.
QString historyFolderNameForRecordURL(const QString& recordPath, const QString& root)
{
    const QString record = CanonicalPath::standardized(recordPath);
    const QString base = CanonicalPath::standardized(root);
    if (record == base)
        return recordFolderName({});
    const std::optional<QString> relative = CanonicalPath::relativeInside(record, base);
    if (!relative)
        return untrackedFolderMarker();
    const QStringList components = relative->split(u'/', Qt::SkipEmptyParts);
    // A user's folder may bear the same name as a legacy category. Any one of the three signs
    // below settles that it is configured, and it then keeps its name; without this step
    // recordFolderName would place its records in the default area.
    if (components.size() == 2
        && containsNameIgnoringCase(legacyDefaultCategoryNames(), components.first())) {
        const QString category = QDir(base).filePath(components.first());
        if (isMarkedConfiguredFolder(category) || hasNestedConfiguredFolderLayout(category)
            || configuredFolderNamesFromSharedConfig(base).contains(components.first().toLower()))
            return normalizedOrEmpty(components.first());
    }
    return recordFolderName(components);
}

velmora::Result<QStringList> configuredFolderNamesWithoutMigration(const QString& root)
{
    struct stat st { };
    // A root that does not exist yet simply has no folders. Other failures are left to childNames,
    // which reports them as errors.
    if (::lstat(PosixFile::encode(root).constData(), &st) != 0 && errno == ENOENT)
        return QStringList();
    const auto names = childNames(root);
    if (!names)
        return std::unexpected(Error(names.error()));
    QStringList folders;
    for (const QString& name : *names) {
        // Folders need no marker to be listed, and none is written here. Hidden, reserved and
        // non-directory entries are left out.
        if (name.startsWith(u'.') || isReservedDirectoryName(name)
            || !isRealDirectory(QDir(root).filePath(name)))
            continue;
        if (const std::optional<QString> normalized = normalizedConfiguredFolderName(name))
            folders.append(*normalized);
    }
    const Collator& order = Collator::standard();
    // Names that the collator holds equal keep the order of the directory listing.
    std::stable_sort(folders.begin(), folders.end(),
        [&](const QString& a, const QString& b) { return order.lessThan(a, b); });
    return folders;
}

// Creates the folder and then its marker. An existing folder makes mkdirat fail, so a directory
// that was there before is neither marked nor removed by this function.
velmora::Result<void> createMarkedConfiguredFolder(
    const RootAccess& root, const QString& relativeFolder, GateFileManager& files)
{
    const QString name = QFileInfo(relativeFolder).fileName();
    if (name.startsWith(u'.'))
        return std::unexpected(Error(ArchiveError::invalidFolderName));
    auto parent = root.directory().openParentBeneath(relativeFolder);
    if (!parent)
        return std::unexpected(Error(parent.error()));
    const QString absolute = root.directory().absolutePath(relativeFolder);
    // The folder is made relative to the opened parent descriptor, so the parent's path is not
    // looked up a second time. The process umask narrows the mode 0777.
    if (::mkdirat(parent->dir.get(), PosixFile::encode(parent->name).constData(), 0777) != 0)
        return std::unexpected(Error(FileError::fromErrno(errno, FileAccess::write, absolute)));

    const auto marker = root.create(relativeFolder + u'/' + configuredFolderMarkerFileName(),
        configuredFolderMarkerContent(), markerWriteOptions());
    if (marker)
        return {};
    // The folder is ours only while it is still empty.
    const auto left = childNames(absolute);
    // When the listing fails, the folder is left in place. The error returned below is the
    // marker's, whatever came of the removal.
    if (left && left->isEmpty())
        (void)ExecuteSafetyGate::removeEmptyDirectoryPermanently(
            absolute, files, { QFileInfo(absolute).path() });
    return std::unexpected(Error(marker.error()));
}

// Adds a marker to a folder that exists already and never creates the folder itself. A failed
// write is not reported, so a caller that must know has to ask isMarkedConfiguredFolder.
void writeConfiguredFolderMarkerIfNeeded(const RootAccess& root, const QString& relativeFolder)
{
    const QString absolute = root.directory().absolutePath(relativeFolder);
    if (!isRealDirectory(absolute))
        return;
    // create() never replaces, so a marker that appears meanwhile is kept.
    (void)root.create(relativeFolder + u'/' + configuredFolderMarkerFileName(),
        configuredFolderMarkerContent(), markerWriteOptions());
}

bool isIsolatedLocalDefaultDirectory(const QString& root, const std::optional<QString>& supportRootOverride)
{
    const QString support = supportRootOverride.value_or(ExecuteSafetyGate::productVelmoraSupportRoot());
    const QString candidate = QDir(support).filePath(QStringLiteral("Local Records/Default"));
    return CanonicalPath::standardized(root) == CanonicalPath::standardized(candidate);
}

// Renames the record folder in the manifests of untracked sessions. Failures are skipped per
// session: an unreadable or unwritable manifest leaves that session as it was and the loop goes
// on.
void reassignUntrackedSessionManifestFolders(const std::optional<QString>& from,
    const std::optional<QString>& to, const QString& sessionsBaseDirectory,
    const LongSessionTranscriptStore::Environment& environment)
{
    const QString oldName = normalizedOrEmpty(from);
    const QString newName = normalizedOrEmpty(to);
    // Absent, invalid and empty names are all the default area, so moving from one of these to
    // another changes nothing.
    if (oldName == newName)
        return;
    const auto names = childNames(sessionsBaseDirectory);
    if (!names)
        return;
    const auto readManifest
        = [](const QString& directory) -> std::optional<LongSessionTranscriptStore::Manifest> {
        const auto bytes
            = PosixFile::readFile(QDir(directory).filePath(LongSessionTranscriptStore::manifestFileName()));
        if (!bytes)
            return std::nullopt;
        auto manifest = LongSessionTranscriptStore::Manifest::decode(*bytes);
        if (!manifest)
            return std::nullopt;
        return std::move(*manifest);
    };
    for (const QString& name : *names) {
        if (name.startsWith(u'.'))
            continue;
        const QString directory = QDir(sessionsBaseDirectory).filePath(name);
        // A tracked session's record moves with its folder instead.
        if (loadState(directory))
            continue;
        const auto manifest = readManifest(directory);
        if (!manifest || normalizedOrEmpty(manifest->recordFolderName) != oldName)
            continue;
        // Read again right before the write, so a change in between is kept.
        auto current = readManifest(directory);
        if (!current)
            continue;
        // The default area is stored as an empty name.
        current->recordFolderName = newName;
        (void)LongSessionTranscriptStore(directory, environment).writeManifest(*current);
    }
}

// Puts the marker file last and keeps the order of the rest. A removal that follows this order and
// stops halfway leaves a folder that still carries its marker.
QStringList itemsInRemovalOrder(const QStringList& names)
{
    QStringList ordered = names;
    std::stable_sort(ordered.begin(), ordered.end(), [](const QString& a, const QString& b) {
        return a != configuredFolderMarkerFileName() && b == configuredFolderMarkerFileName();
    });
    return ordered;
}

} // namespace velmora::LongSessionRecordArchive
