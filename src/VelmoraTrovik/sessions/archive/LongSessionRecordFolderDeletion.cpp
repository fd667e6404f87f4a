/*
 * Deletes a records folder after moving its tracked records elsewhere, and undoes the moves when a
 * later step fails. All planning comes first, under the synchronization lock: which records move,
 * what else lies in the folder, and the identities of root, folder and destination. The moves then
 * run one by one, each checking those identities again, and the emptied folder is removed last.
 * Completed moves and the marker's recovery receipt are kept along the way, and the rollback works
 * from them. An item that is neither a tracked record, a view file nor the folder's own marker
 * ends the deletion before any record has moved.
 */
#include "VelmoraTrovik/sessions/archive/LongSessionRecordFolderDeletion.h"

#include "VelmoraTrovik/records/bridge/LongSessionFolderDeletionRecovery.h"
#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveLock.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordFolders.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordIdentity.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordPlacement.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordRoot.h"
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"

#include "VelmoraBase/files/CanonicalPath.h"
#include "VelmoraBase/files/FileStamp.h"
#include "VelmoraBase/files/RootAccess.h"
#include "VelmoraBase/hash/UuidText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <mutex>

namespace velmora::LongSessionRecordArchive {

namespace {

using Recovery = LongSessionFolderDeletionRecovery;

// The files a file manager leaves to remember how a folder is shown.
bool isViewFile(const QString& name)
{
    // Whole names only: ".DS_Store.bak" is not a view file and keeps its folder from being
    // deleted.
    return name == u".DS_Store" || name == u".directory";
}

// The suffix is what follows the last dot, in either letter case, so "plan.v2.MD" qualifies.
bool isRecordPathInside(const QString& path, const QString& root)
{
    return isSafeArchiveLocation(path, root)
        && QFileInfo(path).suffix().compare(u"md", Qt::CaseInsensitive) == 0;
}

// The read is capped, so a huge file under the marker's name is not loaded whole. A file that
// cannot be opened gives nullopt, which never equals the marker's content.
std::optional<QByteArray> readMarker(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.read(Recovery::kReceiptMaxBytes);
}

// Walks the tree depth first into one shared inventory. Folders and the files that may be trashed
// are noted with their identities; tracked records are tolerated but not noted, and anything else
// ends the walk with an error.
velmora::Result<void> visit(const QString& directory, const QString& folder, const QString& root,
    const std::set<QString>& trackedPaths, FolderDeletionInventory& inventory)
{
    if (auto safe = requireFolderMutationLocation(directory, root); !safe)
        return safe;
    // Taken before the listing and compared after it, so a folder exchanged meanwhile is noticed.
    const auto before = fileIdentity(directory, ItemType::directory);
    if (!before)
        return std::unexpected(before.error());
    // Keyed by the standardized path, the form in which deleteConfiguredFolder looks its folder up
    // again.
    inventory.directories[CanonicalPath::standardized(directory)] = *before;
    const QDir dir(directory);
    // Without this test an unreadable folder would list no entries and pass for an empty one.
    if (!dir.isReadable())
        return std::unexpected(
            Error(FileError::make(FileErrorCode::NSFileReadNoPermissionError, directory, EACCES)));
    // Hidden and system entries have to be listed, or a dot file or broken link would go unnoticed
    // until the folder is removed.
    const QStringList names
        = dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    // The marker is accepted only directly in the folder being deleted; one in a subfolder counts
    // as an unmanaged item.
    const bool atTop = CanonicalPath::standardized(directory) == CanonicalPath::standardized(folder);
    for (const QString& name : names) {
        const QString child = CanonicalPath::standardized(dir.filePath(name));
        const auto stamp = FileStamp::read(child);
        if (!stamp)
            return std::unexpected(Error(stamp.error()));
        if (stamp->kind == FileStamp::Kind::directory) {
            if (auto visited = visit(child, folder, root, trackedPaths, inventory); !visited)
                return visited;
            continue;
        }
        // Only folders and regular files are handled, so any other kind of entry stops the
        // deletion.
        if (stamp->kind != FileStamp::Kind::regular)
            return failure(ArchiveError::folderContainsUnmanagedItems);
        // The name alone is not enough: a person's file of the same name with other content must
        // not end up in the trash as the application's own.
        const bool ownMarker = atTop && name == configuredFolderMarkerFileName()
            && readMarker(child) == configuredFolderMarkerContent();
        if (isViewFile(name) || ownMarker) {
            inventory.files[child] = FileIdentity::of(*stamp);
            continue;
        }
        // Left out of the inventory because these records will be gone when removeFolder takes it
        // again, and the two inventories must then be equal.
        if (trackedPaths.contains(child))
            continue;
        return failure(ArchiveError::folderContainsUnmanagedItems);
    }
    const auto after = fileIdentity(directory, ItemType::directory);
    if (!after)
        return std::unexpected(after.error());
    if (*after != *before)
        return failure(ArchiveError::documentIdentityUnverified);
    return {};
}

// Resolves links as far as the path exists, so it also serves a destination that has yet to be
// made. A path outside the opened root is an error.
velmora::Result<QString> relativeToRoot(const RootAccess& access, const QString& path)
{
    const auto relative
        = CanonicalPath::relativeInside(resolvingExistingAncestorSymlinks(path), access.path());
    if (!relative)
        return failure(ArchiveError::unsafeArchivePath);
    return *relative;
}

struct VerifiedFolderMove {
    TrackedArchiveMutation mutation;
    QString sessionID;
    // The file as it was when planned; moveRecord refuses one that has been replaced since.
    FileIdentity identity;
};

struct CompletedMove {
    VerifiedFolderMove entry;
    // False between the move of the file and the saving of its new path. The rollback reads it to
    // know whether the old state has to be written back.
    bool mappingSaved = false;
};

// The root, the folder and the destination as they were planned.
struct Anchors {
    QString root;
    QString folder;
    // Equals the root when the records go to the default folder.
    QString destination;
    FileIdentity rootIdentity;
    FileIdentity folderIdentity;
    FileIdentity destinationIdentity;

    // Repeated before each change, so that a root, folder or destination renamed or replaced after
    // planning stops the work. A folder that cannot be read counts as a different one.
    velmora::Result<void> check() const
    {
        const std::pair<const QString*, const FileIdentity*> items[] = { { &root, &rootIdentity },
            { &folder, &folderIdentity }, { &destination, &destinationIdentity } };
        for (const auto& [path, identity] : items) {
            if (auto safe = requireFolderMutationLocation(*path, root); !safe)
                return safe;
            const auto now = fileIdentity(*path, ItemType::directory);
            if (!now || *now != *identity)
                return failure(ArchiveError::documentIdentityUnverified);
        }
        return {};
    }
};

// A mutation carries the path of the state file, while loadState wants the session's folder, hence
// the step up to the parent. A load that fails gives nullopt, which equals no planned state.
std::optional<ArchiveState> stateIn(const QString& stateFile)
{
    const auto state = loadState(QFileInfo(stateFile).path());
    if (!state)
        return std::nullopt;
    return *state;
}

// Moves `from` to `to` below the root, the destination's folder made first;
// never replaces.
velmora::Result<void> moveBelowRoot(const RootAccess::Locked& held, const QString& from, const QString& to)
{
    // Tested before the paths are resolved, so an occupied destination is reported as an existing
    // file under its own path.
    if (FileStamp::mayExist(to))
        return std::unexpected(Error(FileError::make(FileErrorCode::NSFileWriteFileExistsError, to, EEXIST)));
    // Both ends are expressed relative to the opened root, since the locked move works below it.
    const auto fromRelative = relativeToRoot(held.access(), from);
    if (!fromRelative)
        return std::unexpected(fromRelative.error());
    const auto toRelative = relativeToRoot(held.access(), to);
    if (!toRelative)
        return std::unexpected(toRelative.error());
    if (auto moved = held.move(*fromRelative, *toRelative); !moved)
        return std::unexpected(Error(moved.error()));
    return {};
}

// For "Work/Notes/a.md" below the root this makes "Work/Notes"; for a record directly in the root
// there is nothing to make.
velmora::Result<void> makeParent(const RootAccess::Locked& held, const QString& path)
{
    if (resolvingExistingAncestorSymlinks(QFileInfo(path).path()) == held.access().path())
        return {};
    const auto relative = relativeToRoot(held.access(), QFileInfo(path).path());
    if (!relative)
        return std::unexpected(relative.error());
    if (relative->isEmpty())
        return {};
    if (auto made = held.makeFolders(*relative); !made)
        return std::unexpected(Error(made.error()));
    return {};
}

// Used in a fixed order: moveRecord for each planned record, then removeFolder, and after a
// failure moveBack for the entries of completed(). The anchors and the environment are held by
// reference, so both must outlive the object.
class FolderDeletion {
public:
    FolderDeletion(const Anchors& anchors, const QString& sessionsBase,
        const FolderOperationEnvironment& environment, const QString& recoveryDirectory)
        : m_anchors(anchors)
        , m_sessionsBase(sessionsBase)
        , m_environment(environment)
        , m_recoveryDirectory(recoveryDirectory)
    {
    }
    // Rejects a temporary, which would be destroyed while the member still refers to it.
    FolderDeletion(const Anchors&& anchors, const QString& sessionsBase,
        const FolderOperationEnvironment& environment, const QString& recoveryDirectory)
        = delete;
    // The same guard for the environment.
    FolderDeletion(const Anchors& anchors, const QString& sessionsBase,
        const FolderOperationEnvironment&& environment, const QString& recoveryDirectory)
        = delete;

    // All checks come before the move, so a refusal leaves both file and state as they were. After
    // the move only the saving of the state can fail, and by then the move is already on the list
    // for the rollback.
    velmora::Result<void> moveRecord(const RootAccess::Locked& held, const std::optional<QString>& source,
        const QString& destination, const VerifiedFolderMove& move)
    {
        const TrackedArchiveMutation& m = move.mutation;
        if (!source)
            return failure(ArchiveError::invalidArchiveState);
        if (auto checked = m_anchors.check(); !checked)
            return checked;
        if (auto checked = requireLocations(*source, destination, m.stateURL); !checked)
            return checked;
        // The paths handed in by the coordinated write have to be the planned ones; a file
        // redirected elsewhere is not touched.
        if (CanonicalPath::standardized(*source) != CanonicalPath::standardized(m.sourceURL)
            || CanonicalPath::standardized(destination) != CanonicalPath::standardized(m.destinationURL))
            return failure(ArchiveError::documentIdentityUnverified);
        // If the state changed after planning, saving the planned update would overwrite that
        // newer content.
        if (stateIn(m.stateURL) != m.originalState)
            return failure(ArchiveError::documentIdentityUnverified);
        // Two conditions in one: the file still verifies as this session's record, and it is the
        // very file seen while planning.
        const auto identity = verifiedFileIdentity(*source, move.sessionID);
        if (!identity || *identity != move.identity)
            return failure(ArchiveError::documentIdentityUnverified);
        if (auto moved = moveBelowRoot(held, *source, destination); !moved)
            return moved;
        // Noted between the move and the saving of the state, so that a failed save still gets the
        // file moved back. The false says that the old mapping is still in place.
        m_completed.append({ move, false });
        if (auto saved = writeTrackedState(m.updatedState, m.stateURL, m_environment); !saved)
            return saved;
        m_completed.last().mappingSaved = true;
        return {};
    }

    // The mirror image of moveRecord, with the ends exchanged. It goes through the same location
    // checks, and the file must verify as the session's record before it is moved.
    velmora::Result<void> moveBack(const RootAccess::Locked& held, const CompletedMove& completed)
    {
        const TrackedArchiveMutation& m = completed.entry.mutation;
        if (auto checked = m_anchors.check(); !checked)
            return checked;
        if (auto checked = requireLocations(m.destinationURL, m.sourceURL, m.stateURL); !checked)
            return checked;
        const auto identity = verifiedFileIdentity(m.destinationURL, completed.entry.sessionID);
        if (!identity)
            return std::unexpected(identity.error());
        // A subfolder the record came from may already have been removed by removeFolder, so it is
        // made again first.
        if (auto made = makeParent(held, m.sourceURL); !made)
            return made;
        if (auto moved = moveBelowRoot(held, m.destinationURL, m.sourceURL); !moved)
            return moved;
        // If the new path was never saved, the state file still names the old one and needs no
        // writing.
        if (completed.mappingSaved)
            return writeTrackedState(m.originalState, m.stateURL, m_environment);
        return {};
    }

    // Clears the folder from the bottom up: own files into the trash, then each directory once it
    // is empty. It expects all tracked records to have left.
    velmora::Result<void> removeFolder(const QString& coordinated, const FolderDeletionInventory& planned)
    {
        if (CanonicalPath::standardized(coordinated) != CanonicalPath::standardized(m_anchors.folder))
            return failure(ArchiveError::documentIdentityUnverified);
        // Taken again with no tracked paths, so a record still lying there counts as unmanaged. A
        // note saved into the folder during the moves ends the deletion here, before anything is
        // trashed.
        const auto again = folderDeletionInventory(m_anchors.folder, m_anchors.root, {});
        if (!again)
            return std::unexpected(again.error());
        if (*again != planned)
            return failure(ArchiveError::folderContainsUnmanagedItems);
        if (auto checked = m_anchors.check(); !checked)
            return checked;
        const QString marker
            = CanonicalPath::standardized(QDir(m_anchors.folder).filePath(configuredFolderMarkerFileName()));
        // The receipt is prepared while the marker still exists, since it is what a failed
        // deletion, or one cut short, restores the marker from.
        if (planned.files.contains(marker)) {
            auto prepared = Recovery::prepare(
                m_anchors.root, m_anchors.folder, m_anchors.destination, m_recoveryDirectory);
            if (!prepared)
                return std::unexpected(prepared.error());
            // Kept in the member before the first file is trashed, so the rollback finds it
            // whatever fails next.
            m_journal = std::move(*prepared);
        }

        std::vector<std::pair<QString, FileIdentity>> directories(
            planned.directories.begin(), planned.directories.end());
        const auto depth = [](const QString& path) { return path.count(u'/'); };
        // A directory can only go once those inside it are gone, so deeper paths come first:
        // "/r/A/B" has three slashes and precedes "/r/A" with two.
        std::stable_sort(directories.begin(), directories.end(),
            [&](const auto& a, const auto& b) { return depth(a.first) > depth(b.first); });
        for (const auto& [directory, identity] : directories) {
            // Checked for each directory again, since trashing and removing the ones before it
            // takes time.
            if (auto checked = m_anchors.check(); !checked)
                return checked;
            if (auto safe = requireFolderMutationLocation(directory, m_anchors.root); !safe)
                return safe;
            const auto now = fileIdentity(directory, ItemType::directory);
            if (!now || *now != identity)
                return failure(ArchiveError::documentIdentityUnverified);
            std::vector<std::pair<QString, FileIdentity>> files;
            for (const auto& file : planned.files) {
                // Only files lying directly in this directory; those of its subfolders went with
                // their own turn.
                if (QFileInfo(file.first).path() == directory)
                    files.push_back(file);
            }
            // The marker goes last, so the folder stays recognizable as configured until its other
            // files are in the trash.
            std::stable_partition(files.begin(), files.end(), [](const auto& file) {
                return QFileInfo(file.first).fileName() != configuredFolderMarkerFileName();
            });
            for (const auto& [file, fileID] : files) {
                if (auto trashed = trashOwnFile(file, fileID); !trashed)
                    return trashed;
            }
            // Removes nothing but an empty directory. A file that arrived after the inventory
            // makes this fail, and the records are then moved back.
            const auto receipt = ExecuteSafetyGate::removeEmptyDirectoryPermanently(
                directory, m_environment.files, { QFileInfo(directory).path() });
            if (receipt.outcome.kind != ExecuteSafetyGate::Outcome::Kind::removed)
                return failure(ArchiveError::folderContainsUnmanagedItems);
        }
        return {};
    }

    // Includes a move whose state could not be saved, because that file has to go back as well.
    const QList<CompletedMove>& completed() const { return m_completed; }
    // Empty when the folder had no marker or the deletion stopped before preparing a receipt.
    const std::optional<Recovery::Pending>& journal() const { return m_journal; }

private:
    // Two separate trees: both ends of a move belong below the records root, the state file below
    // the sessions folder.
    velmora::Result<void> requireLocations(
        const QString& source, const QString& destination, const QString& stateFile) const
    {
        for (const QString& path : { source, destination }) {
            if (auto safe = requireFolderMutationLocation(path, m_anchors.root); !safe)
                return safe;
        }
        return requireFolderMutationLocation(stateFile, m_sessionsBase);
    }

    // Verifies the file right before trashing it. For the marker the content is compared too, so
    // other text under the marker's name stays where it is.
    velmora::Result<void> trashOwnFile(const QString& file, const FileIdentity& identity)
    {
        if (auto safe = requireFolderMutationLocation(file, m_anchors.root); !safe)
            return safe;
        const auto now = fileIdentity(file, ItemType::regularFile);
        if (!now || *now != identity)
            return failure(ArchiveError::documentIdentityUnverified);
        if (QFileInfo(file).fileName() == configuredFolderMarkerFileName()
            && readMarker(file) != configuredFolderMarkerContent())
            return failure(ArchiveError::documentIdentityUnverified);
        const auto receipt = ExecuteSafetyGate::moveToTrash(file, m_environment.files, { m_anchors.root });
        if (!receipt)
            return std::unexpected(receipt.error());
        return {};
    }

    const Anchors& m_anchors;
    QString m_sessionsBase;
    const FolderOperationEnvironment& m_environment;
    QString m_recoveryDirectory;
    QList<CompletedMove> m_completed;
    std::optional<Recovery::Pending> m_journal;
};

// A pending receipt naming the folder (in any letter case) blocks the
// deletion unless it can be cleared: its marker is back with the recorded
// bytes in the recorded root and folder, and that folder is the one being
// deleted. A receipt a crash or a failed write left behind then no longer
// blocks the folder for ever; one for a folder since replaced still does.
velmora::Result<void> clearPendingReceipts(const QString& root, const QString& folder,
    const QString& folderName, const QString& recoveryDirectory,
    const FolderOperationEnvironment& environment)
{
    // Receipts that cannot be loaded stop the deletion, because one of them might concern this
    // folder.
    const auto pending = Recovery::load(root, recoveryDirectory);
    if (!pending)
        return std::unexpected(pending.error());
    for (const Recovery::Pending& receipt : *pending) {
        if (receipt.entry.sourceName.toLower() != folderName.toLower())
            continue;
        const auto current = Recovery::Identity::read(folder, true);
        if (!current || *current != receipt.entry.sourceIdentity)
            return failure(ArchiveError::documentIdentityUnverified);
        // The marker has to be back before the receipt goes. In the other order, an interruption
        // in between would lose the only note of what to restore.
        if (auto restored = Recovery::restoreMarker(receipt, root); !restored)
            return failure(ArchiveError::documentIdentityUnverified);
        if (auto removed = ExecuteSafetyGate::removeFolderDeletionRecoveryReceipt(
                receipt.url, receipt.bytes, environment.files);
            !removed)
            return failure(ArchiveError::documentIdentityUnverified);
    }
    return {};
}

} // namespace

// On failure the partly filled inventory is dropped and only the error comes back. The result can
// be compared as a whole, which is how removeFolder notices that something was added or replaced.
velmora::Result<FolderDeletionInventory> folderDeletionInventory(
    const QString& folder, const QString& root, const std::set<QString>& trackedPaths)
{
    FolderDeletionInventory inventory;
    if (auto visited = visit(CanonicalPath::standardized(folder), folder, root, trackedPaths, inventory);
        !visited)
        return std::unexpected(visited.error());
    return inventory;
}

// Plans only: no file is moved and no state is written. There is at most one entry for each
// session, found by the record path in its state and not by listing the folder.
QList<TrackedArchiveMutation> trackedArchiveMutationsMovingToDefaultFolder(const QString& folder,
    const QString& root, const QString& sessionsBaseDirectory, const CaseSensitivityQuestion& isCaseSensitive)
{
    // The closing slash keeps "Work" from matching records in "Workshop".
    const QString prefix = CanonicalPath::standardized(folder) + u'/';
    // Without an answer the volume is treated as ignoring letter case when the reservation keys
    // are built.
    bool caseSensitive = false;
    if (isCaseSensitive) {
        if (const auto answer = isCaseSensitive(root))
            caseSensitive = *answer;
    }
    // Destinations already given out in this plan. None of them is on disk yet, so two records
    // both called "a.md" in different subfolders could otherwise be sent to the same path.
    std::set<QString> reserved;
    const IsReservedURL isReserved
        = [&](const QString& path) { return reserved.contains(moveReservationKey(path, caseSensitive)); };
    QList<TrackedArchiveMutation> mutations;
    const QStringList sessions
        = QDir(sessionsBaseDirectory).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : sessions) {
        const QString sessionDirectory = QDir(sessionsBaseDirectory).filePath(name);
        const auto state = loadState(sessionDirectory);
        if (!state)
            continue;
        const QString source = CanonicalPath::standardized(state->filePath);
        if (!source.startsWith(prefix))
            continue;
        // A session skipped here is missing from the plan, so a record of its own in the folder
        // counts as unmanaged and the inventory stops the deletion.
        const auto desired = desiredArchiveURL(source, std::nullopt, root);
        if (!desired)
            continue;
        // The question looks at the set by reference, so it already knows the paths chosen for
        // earlier sessions.
        const QString chosen = availableURL(CanonicalPath::standardized(*desired), isReserved);
        reserved.insert(moveReservationKey(chosen, caseSensitive));
        if (!isRecordPathInside(chosen, root))
            continue;
        TrackedArchiveMutation mutation;
        mutation.stateURL = QDir(sessionDirectory).filePath(stateFileName());
        mutation.sourceURL = source;
        mutation.destinationURL = chosen;
        // Both states are kept because moveRecord compares the state on disk with the first and
        // writes the second, while moveBack restores the first. They differ only in the path.
        mutation.originalState = *state;
        mutation.updatedState = *state;
        mutation.updatedState.filePath = chosen;
        mutations.append(std::move(mutation));
    }
    return mutations;
}

// Names, plan, inventory and identities are settled for all records before the first one moves, so
// a refusal that can be foreseen leaves nothing to undo. Failures after that point go through the
// rollback and come back as one MoveFailure.
velmora::Result<FolderMutationResult> deleteConfiguredFolder(const QString& named,
    const std::optional<QString>& movingDocumentsTo, const std::optional<QString>& baseDirectory,
    const QString& sessionsBaseDirectory, const FolderOperationEnvironment& environment,
    const QString& recoveryDirectory)
{
    // Held to the end, so a reconcile pass under the same lock cannot rewrite states between
    // planning and moving.
    std::lock_guard guard(synchronizationLock());
    const std::optional<QString> folderName = normalizedConfiguredFolderName(named);
    if (!folderName)
        return failure(ArchiveError::invalidFolderName);
    // Compared after normalization, so two spellings of one name are caught. The folder name holds
    // a value here, which means a missing destination never equals it.
    const std::optional<QString> destinationName = normalizedConfiguredFolderName(movingDocumentsTo);
    if (destinationName == folderName)
        return failure(ArchiveError::invalidFolderDestination);
    const auto resolved = resolvedRecordsRoot(baseDirectory, environment.roots);
    if (!resolved)
        return std::unexpected(resolved.error());
    const QString root = CanonicalPath::standardized(*resolved);
    const QString folder = CanonicalPath::standardized(QDir(root).filePath(*folderName));
    const QString destination
        = destinationName ? CanonicalPath::standardized(QDir(root).filePath(*destinationName)) : root;
    if (!isReadableDirectory(folder) || !isSafeArchiveLocation(folder, root)
        || !isSafeArchiveLocation(destination, root))
        return failure(ArchiveError::folderNotFound);
    if (destinationName && !isReadableDirectory(destination))
        return failure(ArchiveError::invalidFolderDestination);
    // Comes before the inventory because it may put the marker back, and the inventory has to
    // include it.
    if (auto cleared = clearPendingReceipts(root, folder, *folderName, recoveryDirectory, environment);
        !cleared)
        return std::unexpected(cleared.error());

    // With a named destination the records go below that folder; without one each is given its
    // default place in the root. Both plans have the same form, so the steps below need not tell
    // them apart.
    const QList<TrackedArchiveMutation> planned = destinationName
        ? trackedArchiveMutations(
            folder, destination, sessionsBaseDirectory, environment.isCaseSensitive, true)
        : trackedArchiveMutationsMovingToDefaultFolder(
            folder, root, sessionsBaseDirectory, environment.isCaseSensitive);
    // The only record files the inventory will tolerate: a Markdown file no session maps to is
    // missing here and blocks the deletion.
    std::set<QString> trackedPaths;
    for (const TrackedArchiveMutation& m : planned)
        trackedPaths.insert(CanonicalPath::standardized(m.sourceURL));
    const auto inventory = folderDeletionInventory(folder, root, trackedPaths);
    if (!inventory)
        return std::unexpected(inventory.error());

    Anchors anchors { root, folder, destination, {}, {}, {} };
    const auto folderIdentity = inventory->directories.find(folder);
    if (folderIdentity == inventory->directories.end())
        return failure(ArchiveError::documentIdentityUnverified);
    // Taken from the inventory and not read again, which ties the later checks to the very folder
    // whose content was listed.
    anchors.folderIdentity = folderIdentity->second;
    for (const auto& [path, target] : { std::pair { &root, &anchors.rootIdentity },
             std::pair { &destination, &anchors.destinationIdentity } }) {
        const auto identity = fileIdentity(*path, ItemType::directory);
        if (!identity)
            return std::unexpected(identity.error());
        *target = *identity;
    }

    // Each record is verified before any is moved, so a single doubtful file ends the deletion
    // with all of them still in place.
    QList<VerifiedFolderMove> moves;
    for (const TrackedArchiveMutation& m : planned) {
        for (const QString& path : { m.sourceURL, m.destinationURL }) {
            if (auto safe = requireFolderMutationLocation(path, root); !safe)
                return std::unexpected(safe.error());
        }
        if (auto safe = requireFolderMutationLocation(m.stateURL, sessionsBaseDirectory); !safe)
            return std::unexpected(safe.error());
        // The folder holding the state file is named after the session, and a name that is not a
        // UUID cannot be matched to a record.
        const auto id = UuidText::parse(QFileInfo(QFileInfo(m.stateURL).path()).fileName());
        if (!id)
            return failure(ArchiveError::documentIdentityUnverified);
        if (!isRecordPathInside(m.sourceURL, root) || !isRecordPathInside(m.destinationURL, root))
            return failure(ArchiveError::documentIdentityUnverified);
        const QString sessionID = UuidText::format(*id);
        const auto identity = verifiedFileIdentity(m.sourceURL, sessionID);
        if (!identity)
            return std::unexpected(identity.error());
        moves.append({ m, sessionID, *identity });
    }

    auto access = RootAccess::open(root);
    if (!access)
        return std::unexpected(Error(access.error()));
    FolderDeletion deletion(anchors, sessionsBaseDirectory, environment, recoveryDirectory);
    // Gathers the steps that change files, so that a failure in any of them arrives at the one
    // rollback below.
    const auto run = [&]() -> velmora::Result<void> {
        for (const VerifiedFolderMove& move : moves) {
            if (auto checked = anchors.check(); !checked)
                return checked;
            if (auto safe = requireFolderMutationLocation(move.mutation.destinationURL, root); !safe)
                return safe;
            // Each record gets a coordinated write of its own, and the destination's parent is
            // made within it, just before the move.
            auto moved = coordinateArchiveWrite(*access, move.mutation.sourceURL,
                move.mutation.destinationURL,
                [&](const RootAccess::Locked& held, const std::optional<QString>& source, const QString& to) {
                    if (auto made = makeParent(held, to); !made)
                        return made;
                    return deletion.moveRecord(held, source, to, move);
                });
            if (!moved)
                return moved;
        }
        // Begins only after all moves have succeeded. The folder is the target and there is no
        // source.
        return coordinateArchiveWrite(*access, std::nullopt, folder,
            [&](const RootAccess::Locked&, const std::optional<QString>&, const QString& to) {
                return deletion.removeFolder(to, *inventory);
            });
    };

    if (auto done = run(); !done) {
        // Carries the error that stopped the deletion together with whatever could not be undone,
        // so the caller can tell a full rollback from a partial one.
        MoveFailure moveFailure { done.error(), {} };
        if (const auto& journal = deletion.journal()) {
            if (auto restored = Recovery::restoreMarker(*journal, root); !restored)
                moveFailure.rollbackFailures.append({ folder, folder, restored.error() });
        }
        const QList<CompletedMove>& completed = deletion.completed();
        // Undone in reverse: after moves 1, 2 and 3, number 3 goes back first. A failure is noted
        // and the remaining ones are still tried.
        for (auto it = completed.crbegin(); it != completed.crend(); ++it) {
            const TrackedArchiveMutation& m = it->entry.mutation;
            auto undone = coordinateArchiveWrite(*access, m.destinationURL, m.sourceURL,
                [&](const RootAccess::Locked& held, const std::optional<QString>&, const QString&) {
                    return deletion.moveBack(held, *it);
                });
            if (!undone)
                moveFailure.rollbackFailures.append({ m.sourceURL, m.destinationURL, undone.error() });
        }
        // The receipt is dropped only when everything is back in place. Otherwise it stays, and a
        // later deletion of the folder meets it in clearPendingReceipts.
        if (moveFailure.rollbackFailures.isEmpty() && deletion.journal()) {
            if (auto removed = ExecuteSafetyGate::removeFolderDeletionRecoveryReceipt(
                    deletion.journal()->url, deletion.journal()->bytes, environment.files);
                !removed)
                moveFailure.rollbackFailures.append(
                    { deletion.journal()->url, deletion.journal()->url, removed.error() });
        }
        return std::unexpected(Error(moveFailure));
    }
    // The folder is gone by now, so a receipt that cannot be removed does not turn the deletion
    // into a failure.
    if (const auto& journal = deletion.journal())
        (void)ExecuteSafetyGate::removeFolderDeletionRecoveryReceipt(
            journal->url, journal->bytes, environment.files);
    // Left until the deletion is final, because the rollback does not cover these manifests.
    reassignUntrackedSessionManifestFolders(
        folderName, destinationName, sessionsBaseDirectory, environment.store);
    // All planned moves have been carried out at this point, so their number is the number moved;
    // a folder without tracked records gives 0.
    return FolderMutationResult { int(planned.size()) };
}

} // namespace velmora::LongSessionRecordArchive
