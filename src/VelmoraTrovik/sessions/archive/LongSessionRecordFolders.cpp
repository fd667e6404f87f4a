/*
 * Decides which record folder a record belongs to and keeps the marker file by which a configured
 * folder is recognized. Classification works on path components first and turns to the disk only
 * where a legacy category name could also be a user's folder; there the marker, nested folders and
 * the shared configuration are consulted. Creation and marker writes go through RootAccess with
 * paths relative to the records root, while the checks read absolute paths. An empty folder name
 * stands for the default area throughout, and untrackedFolderMarker() for a path that belongs to
 * no record folder.
 */
#include "VelmoraTrovik/sessions/archive/LongSessionRecordFolders.h"

#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveResults.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveState.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"

#include "VelmoraRecords/store/RecordFolderConfiguration.h"

#include "VelmoraBase/compare/Collator.h"
#include "VelmoraBase/concurrency/OrderedMutex.h"
#include "VelmoraBase/files/CanonicalPath.h"
#include "VelmoraBase/files/CompareAndWrite.h"
#include "VelmoraBase/files/DirectoryWalker.h"
#include "VelmoraBase/files/FileStamp.h"
#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/files/RootAccess.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

#include <algorithm>
#include <mutex>

namespace velmora::LongSessionRecordArchive {

namespace {

// Shared by creation, late marking and repair, so a marker gets the same permissions whichever of
// them writes it.
AtomicWriteOptions markerWriteOptions()
{
    AtomicWriteOptions options;
    options.mode = 0644;
    return options;
}

// The library's shared folder configuration in the records root.
const QString kSharedFolderConfigurationName = QStringLiteral(".velmora-folders.md");

// The folder's own items (not what lies in its subfolders), hidden ones
// included, each with its status read without following links; an error
// when the folder cannot be listed.
std::expected<std::vector<WalkEntry>, FileError> children(const QString& folder)
{
    DirectoryWalkOptions options;
    // Pruning every entry keeps the walk on the first level: a subfolder is still reported, but
    // not entered.
    options.prune = [](const WalkEntry&) { return true; };
    options.logSkippedNames = false;
    auto walked = DirectoryWalker::walk(folder, options);
    if (!walked)
        return std::unexpected(walked.error());
    return std::move(walked->entries);
}

bool isFolder(const WalkEntry& entry)
{
    return entry.stamp.kind == FileStamp::Kind::directory;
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

// True only for a real directory whose marker is a regular file with exactly the expected bytes. A
// marker that is missing, unreadable or edited makes the folder count as unmarked.
bool isMarkedConfiguredFolder(const QString& folder)
{
    if (!isRealDirectory(folder))
        return false;
    const QString marker = QDir(folder).filePath(configuredFolderMarkerFileName());
    const auto stamp = FileStamp::read(marker);
    const QByteArray content = configuredFolderMarkerContent();
    // Comparing the size first settles a marker of another length without reading it.
    if (!stamp || stamp->kind != FileStamp::Kind::regular || stamp->size != content.size())
        return false;
    const auto bytes = PosixFile::readFile(marker, content.size());
    return bytes && *bytes == content;
}

// One visible subfolder with a valid folder name is enough. A folder that cannot be listed gives
// false, so false does not prove that there is no such layout.
bool hasNestedConfiguredFolderLayout(const QString& folder)
{
    const auto items = children(folder);
    if (!items)
        return false;
    return std::ranges::any_of(*items, [](const WalkEntry& item) {
        return !item.name.startsWith(u'.') && isFolder(item)
            && normalizedConfiguredFolderName(item.name).has_value();
    });
}

// The names come back in lower case, so a lookup must lower its key too, as
// historyFolderNameForRecordURL does. A configuration that is missing, unreadable or cannot be
// decoded gives an empty set, the same as one that names no folders.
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

// Takes the path below the root, with the record itself as the last component. {"a.md"} gives the
// empty name, and {"Projects", "a.md"} gives "Projects" if that name is neither special nor
// invalid.
QString recordFolderName(const QStringList& components)
{
    if (components.isEmpty())
        return {};
    const QString& first = components.first();
    if (components.size() >= 2 && containsNameIgnoringCase(defaultSystemDirectoryNames(), first))
        return {};
    // Exactly two components, unlike the check above: a record deeper inside a legacy category
    // does not match here and goes on to the checks below.
    if (components.size() == 2 && containsNameIgnoringCase(legacyDefaultCategoryNames(), first))
        return {};
    // Tested before the single-component case, so a reserved name directly in the root is
    // untracked and not in the default area.
    if (isReservedDirectoryName(first))
        return untrackedFolderMarker();
    if (components.size() == 1)
        return {};
    return normalizedOrEmpty(first);
}

// Adds to recordFolderName what only the disk can tell. The root itself gives the empty name, and
// a path outside the root gives the untracked marker.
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
    if (components.size() == 2
        && containsNameIgnoringCase(legacyDefaultCategoryNames(), components.first())) {
        const QString category = QDir(base).filePath(components.first());
        // Any one of these signs shows that the user owns the folder, so its name is kept. Without
        // them recordFolderName would put the same two components in the default area.
        if (isMarkedConfiguredFolder(category) || hasNestedConfiguredFolderLayout(category)
            || configuredFolderNamesFromSharedConfig(base).contains(components.first().toLower()))
            return normalizedOrEmpty(components.first());
    }
    return recordFolderName(components);
}

velmora::Result<QStringList> configuredFolderNamesWithoutMigration(const QString& root)
{
    // A root that does not exist yet is an empty list, not an error. Other failures are left for
    // the listing below to report.
    if (const auto there = FileStamp::read(root); !there && there.error().isNoSuchFile())
        return QStringList();
    const auto items = children(root);
    if (!items)
        return std::unexpected(Error(items.error()));
    QStringList folders;
    for (const WalkEntry& item : *items) {
        if (item.name.startsWith(u'.') || isReservedDirectoryName(item.name) || !isFolder(item))
            continue;
        // The normalized name is listed, which can differ from the spelling on disk; a name that
        // does not normalize is left out.
        if (const std::optional<QString> normalized = normalizedConfiguredFolderName(item.name))
            folders.append(*normalized);
    }
    const Collator& order = Collator::standard();
    std::stable_sort(folders.begin(), folders.end(),
        [&](const QString& a, const QString& b) { return order.lessThan(a, b); });
    return folders;
}

// Makes the folder first and its marker second, and tries to undo the first step when the second
// fails. The parent must already exist, as only the last component is created.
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
    // mkdirat fails when anything already has the name, so an existing folder is never taken over
    // as new. Working from the opened parent keeps the path above it from being resolved again.
    if (::mkdirat(parent->dir.get(), PosixFile::encode(parent->name).constData(), 0777) != 0)
        return std::unexpected(Error(FileError::fromErrno(errno, FileAccess::write, absolute)));

    const auto marker = root.create(relativeFolder + u'/' + configuredFolderMarkerFileName(),
        configuredFolderMarkerContent(), markerWriteOptions());
    if (marker)
        return {};
    // The folder is ours only while it is still empty.
    const auto left = children(absolute);
    // The result is dropped because the caller needs the marker's error, which explains the
    // failure.
    if (left && left->empty())
        (void)ExecuteSafetyGate::removeEmptyDirectoryPermanently(
            absolute, files, { QFileInfo(absolute).path() });
    return std::unexpected(Error(marker.error()));
}

// Best effort: failures are not reported, and an existing marker with other content stays as it
// is. repairConfiguredFolderMarker is the variant that replaces such content and returns errors.
void writeConfiguredFolderMarkerIfNeeded(const RootAccess& root, const QString& relativeFolder)
{
    const QString absolute = root.directory().absolutePath(relativeFolder);
    if (!isRealDirectory(absolute))
        return;
    // create() never replaces, so a marker that appears meanwhile is kept.
    (void)root.create(relativeFolder + u'/' + configuredFolderMarkerFileName(),
        configuredFolderMarkerContent(), markerWriteOptions());
}

velmora::Result<void> repairConfiguredFolderMarker(const RootAccess& root, const QString& relativeFolder)
{
    const QString absolute = root.directory().absolutePath(relativeFolder);
    if (!isRealDirectory(absolute))
        return std::unexpected(Error(ArchiveError::folderAlreadyExists));
    const QString marker = relativeFolder + u'/' + configuredFolderMarkerFileName();
    const QByteArray content = configuredFolderMarkerContent();
    // The write is tied to what was read: no marker, or the very revision seen. A marker changed
    // in between makes compareAndWrite fail instead of being overwritten.
    ExpectedContent expected = ExpectedContent::absent();
    if (const auto current = root.read(marker, RootAccess::kRecordMaxBytes)) {
        if (current->bytes == content)
            return {};
        expected = ExpectedContent::revision(current->revision);
    } else if (!current.error().isNoSuchFile()) {
        // An unreadable marker is not an absent one, so the repair stops here.
        return std::unexpected(Error(current.error()));
    }
    if (auto written = root.compareAndWrite(marker, expected, content, markerWriteOptions()); !written) {
        // Only a file error is passed on as such; a failed comparison means someone else changed
        // the marker and is reported as folderAlreadyExists.
        if (written.error().kind == CompareAndWriteError::Kind::file)
            return std::unexpected(Error(written.error().file));
        return std::unexpected(Error(ArchiveError::folderAlreadyExists));
    }
    return {};
}

// Compares paths only. With the override "/s" the root must standardize to the same path as
// "/s/Local Records/Default".
bool isIsolatedLocalDefaultDirectory(const QString& root, const std::optional<QString>& supportRootOverride)
{
    const QString support = supportRootOverride.value_or(ExecuteSafetyGate::productVelmoraSupportRoot());
    const QString candidate = QDir(support).filePath(QStringLiteral("Local Records/Default"));
    return CanonicalPath::standardized(root) == CanonicalPath::standardized(candidate);
}

// Moves sessions without a record from one folder name to another by rewriting their manifests.
// With from "Work" and no to, manifests naming "Work" get the empty name, the default area.
// Sessions are handled one by one and failures are skipped silently, so some may keep the old
// name.
void reassignUntrackedSessionManifestFolders(const std::optional<QString>& from,
    const std::optional<QString>& to, const QString& sessionsBaseDirectory,
    const LongSessionTranscriptStore::Environment& environment)
{
    const QString oldName = normalizedOrEmpty(from);
    const QString newName = normalizedOrEmpty(to);
    if (oldName == newName)
        return;
    const auto items = children(sessionsBaseDirectory);
    if (!items)
        return;
    for (const WalkEntry& item : *items) {
        if (item.name.startsWith(u'.'))
            continue;
        const QString directory = QDir(sessionsBaseDirectory).filePath(item.name);
        // A tracked session's record moves with its folder instead.
        if (loadState(directory))
            continue;
        // Read and written inside the store's transaction, so that a write
        // of the session's manifest on another thread (its close, a segment)
        // is neither lost to this one nor runs into its staging file. Read as
        // it stands on disk: moving the folder name repairs nothing.
        const LongSessionTranscriptStore store(directory, environment);
        std::lock_guard transaction(LongSessionTranscriptStore::continuationTransactionLock());
        auto manifest = store.readManifest();
        // Both sides are normalized, so a manifest with an absent or invalid name matches when the
        // default area is the source.
        if (!manifest || normalizedOrEmpty(manifest->recordFolderName) != oldName)
            continue;
        manifest->recordFolderName = newName;
        (void)store.writeManifest(*manifest);
    }
}

// Puts the marker last and keeps the other names in their given order: {marker, "a", "b"} becomes
// {"a", "b", marker}. A removal that stops partway then leaves a folder that still carries its
// marker.
QStringList itemsInRemovalOrder(const QStringList& names)
{
    QStringList ordered = names;
    std::stable_sort(ordered.begin(), ordered.end(), [](const QString& a, const QString& b) {
        return a != configuredFolderMarkerFileName() && b == configuredFolderMarkerFileName();
    });
    return ordered;
}

} // namespace velmora::LongSessionRecordArchive
