/*
 * Moves session records between folders, takes a single record out of the library and empties the
 * default area into a named folder. A batch is planned in full before its first file moves, then
 * carried out under the root lock with a journal from which a failure is undone. A tracked move
 * has two halves, the file and then the session's state that names its path. Deletion first works
 * out a target with the identity the file had, and checks that identity again under the root lock.
 * Where both locks are needed, the one from synchronizationLock is taken before the root lock.
 */
#include "VelmoraTrovik/sessions/archive/LongSessionRecordMoves.h"

#include "VelmoraRecords/library/RecordLibrary.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordFolders.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordIdentity.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordMutations.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordPlacement.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordRoot.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordSnapshot.h"
#include "VelmoraTrovik/records/bridge/RecordsSyncConfiguration.h"
#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"

#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraBase/files/CanonicalPath.h"
#include "VelmoraBase/files/FileStamp.h"
#include "VelmoraBase/files/RootAccess.h"
#include "VelmoraBase/hash/UuidText.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <mutex>

namespace velmora::LongSessionRecordArchive {

namespace {

// Inside the root and named ".md" in any letter case.
bool isRecordPathInside(const QString& path, const QString& root)
{
    return isSafeArchiveLocation(path, root)
        && QFileInfo(path).suffix().compare(u"md", Qt::CaseInsensitive) == 0;
}

std::optional<QString> sessionIDOf(const QString& sessionDirectory)
{
    const auto id = UuidText::parse(QFileInfo(QDir::cleanPath(sessionDirectory)).fileName());
    if (!id)
        return std::nullopt;
    return UuidText::format(*id);
}

velmora::Result<QString> relativeToRoot(const RootAccess& access, const QString& path)
{
    // Links in the existing ancestors are resolved first, so the path is compared with the root in
    // resolved form; a path that does not lie inside it is refused rather than moved.
    const auto relative
        = CanonicalPath::relativeInside(resolvingExistingAncestorSymlinks(path), access.path());
    if (!relative)
        return failure(ArchiveError::unsafeArchivePath);
    return *relative;
}

// "Work/a.md" gives "Work", and "a.md" gives the empty string, which tells moveInside that there
// is no folder to create.
QString parentOf(const QString& relative)
{
    const qsizetype slash = relative.lastIndexOf(u'/');
    return slash < 0 ? QString() : relative.left(slash);
}

// Moves a file below the root, its folder created first; never replaces.
velmora::Result<void> moveInside(const RootAccess::Locked& held, const QString& from, const QString& to)
{
    const auto fromRelative = relativeToRoot(held.access(), from);
    if (!fromRelative)
        return std::unexpected(fromRelative.error());
    const auto toRelative = relativeToRoot(held.access(), to);
    if (!toRelative)
        return std::unexpected(toRelative.error());
    if (const QString parent = parentOf(*toRelative); !parent.isEmpty()) {
        if (auto made = held.makeFolders(parent); !made)
            return std::unexpected(Error(made.error()));
    }
    if (auto moved = held.move(*fromRelative, *toRelative); !moved)
        return std::unexpected(Error(moved.error()));
    return {};
}

// One file move that has taken place. The flag tells undo whether the session's state was
// rewritten as well or still names the source.
struct JournalEntry {
    TrackedArchiveMutation mutation;
    QString sessionID;
    bool stateRewritten = false;
};

velmora::Result<void> undo(const RootAccess::Locked& held, const JournalEntry& entry, const QString& root,
    const FolderOperationEnvironment& environment)
{
    const TrackedArchiveMutation& m = entry.mutation;
    if (!isRecordPathInside(m.sourceURL, root) || !isRecordPathInside(m.destinationURL, root))
        return failure(ArchiveError::unsafeArchivePath);
    // The file at the destination must still be this session's record. If something else lies
    // there by now, it is left alone and the undo fails.
    if (auto verified = verifiedFileIdentity(m.destinationURL, entry.sessionID); !verified)
        return std::unexpected(verified.error());
    // An item that appeared at the old place in the meantime is not replaced; the record stays at
    // its destination and the caller gets a file-exists error.
    if (FileStamp::mayExist(m.sourceURL))
        return std::unexpected(
            Error(FileError::make(FileErrorCode::NSFileWriteFileExistsError, m.sourceURL, EEXIST)));
    if (auto moved = moveInside(held, m.destinationURL, m.sourceURL); !moved)
        return moved;
    // The state follows the file back only after the move has succeeded, so a failed move back
    // leaves the state naming the place where the record really is.
    if (entry.stateRewritten)
        return writeTrackedState(m.originalState, m.stateURL, environment);
    return {};
}

velmora::Result<void> execute(const RootAccess::Locked& held, const TrackedArchiveMutation& m,
    const QString& root, QList<JournalEntry>& journal, const FolderOperationEnvironment& environment)
{
    const QString sessionDirectory = QFileInfo(m.stateURL).path();
    // The state file lies directly in the session's folder, so the folder's name gives the id that
    // the record must carry.
    const std::optional<QString> sessionID = sessionIDOf(sessionDirectory);
    if (!isRecordPathInside(m.sourceURL, root) || !isRecordPathInside(m.destinationURL, root) || !sessionID)
        return failure(ArchiveError::unsafeArchivePath);
    if (auto verified = verifiedFileIdentity(m.sourceURL, *sessionID); !verified)
        return std::unexpected(verified.error());
    if (auto moved = moveInside(held, m.sourceURL, m.destinationURL); !moved)
        return moved;
    // The entry is added after the move and before the state is written. A failed state write
    // therefore still has its file moved back, while a failed move leaves no entry, as there is
    // nothing to undo.
    journal.append({ m, *sessionID, false });
    if (auto written = writeTrackedState(m.updatedState, m.stateURL, environment); !written)
        return written;
    journal.last().stateRewritten = true;
    return {};
}

// Works out the moves without changing a file. One session that has no state, whose record is
// missing or whose paths leave the root fails the whole batch, so such errors need no rollback.
velmora::Result<QList<TrackedArchiveMutation>> plan(const QStringList& sessionDirectories,
    const std::optional<QString>& folderName, const QString& root, bool caseSensitive)
{
    QList<TrackedArchiveMutation> mutations;
    QSet<QString> seen;
    QSet<QString> reserved;
    // Planned destinations do not exist on disk yet, so availableURL is told about them through
    // this check. When "A/note.md" and "B/note.md" both go to one folder, the second must see the
    // first one's name as taken.
    const IsReservedURL isReserved
        = [&](const QString& path) { return reserved.contains(moveReservationKey(path, caseSensitive)); };
    for (const QString& directory : sessionDirectories) {
        const QString standardized = CanonicalPath::standardized(directory);
        if (seen.contains(standardized))
            continue;
        seen.insert(standardized);
        const auto state = loadState(directory);
        if (!state)
            return failure(ArchiveError::notYetArchived);
        const QString source = CanonicalPath::standardized(state->filePath);
        if (!FileStamp::mayExist(source))
            return failure(ArchiveError::archivedDocumentMissing);
        if (!isRecordPathInside(source, root))
            return failure(ArchiveError::unsafeArchivePath);
        const auto wanted = desiredArchiveURL(source, folderName, root);
        if (!wanted)
            return std::unexpected(wanted.error());
        // A record already in its place needs no move and is not counted in the result. This comes
        // before availableURL, which would find the record's own file in the way.
        if (CanonicalPath::standardized(*wanted) == source)
            continue;
        const QString destination = availableURL(CanonicalPath::standardized(*wanted), isReserved);
        if (!isRecordPathInside(destination, root))
            return failure(ArchiveError::unsafeArchivePath);
        reserved.insert(moveReservationKey(destination, caseSensitive));
        // Only the path differs between the two states. The original is kept in the mutation so
        // that undo can write it back.
        ArchiveState updated = *state;
        updated.filePath = destination;
        mutations.append({ QDir(directory).filePath(stateFileName()), source, destination, *state, updated });
    }
    return mutations;
}

// Whether a walk of the root below `folder` meets another file carrying the
// marker; false in `complete` when a folder could not be listed.
velmora::Result<bool> markerElsewhere(
    const QString& folder, const QString& root, const QString& marker, bool& complete)
{
    const QDir dir(folder);
    if (!dir.isReadable()) {
        complete = false;
        return false;
    }
    const QFileInfoList entries
        = dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    for (const QFileInfo& entry : entries) {
        // Links are passed over, so the walk neither leaves the root through one nor runs in a
        // circle.
        if (entry.isSymLink())
            continue;
        const QString path = entry.filePath();
        if (entry.isDir()) {
            const auto found = markerElsewhere(path, root, marker, complete);
            // An error or a hit ends the walk at every level at once, and so does a folder that
            // could not be listed, since the answer can then no longer be a definite no.
            if (!found || *found)
                return found;
            if (!complete)
                return false;
            continue;
        }
        if (entry.suffix().compare(u"md", Qt::CaseInsensitive) != 0)
            continue;
        if (!isSafeArchiveLocation(path, root))
            return failure(ArchiveError::recordsUnavailableForDeletion);
        const auto text = readIdentityDocument(path);
        // A Markdown file that cannot be read strictly might be the record being looked for, so it
        // fails the walk instead of counting as a file without the marker.
        if (!text)
            return std::unexpected(text.error());
        if (text->contains(marker))
            return true;
    }
    return false;
}

velmora::Result<TrashResult> moveToRecentlyDeleted(const RootAccess::Locked& held, const DeletionFile& file)
{
    const auto relative = CanonicalPath::relativeInside(
        CanonicalPath::standardized(file.url), CanonicalPath::standardized(file.root));
    if (!relative)
        return failure(ArchiveError::unsafeArchivePath);
    // The path below the root is kept under the deleted folder, so "Work/a.md" goes to "Work/a.md"
    // inside it. moveInside creates the folders on the way, and availableURL finds another name
    // when that one is taken.
    const QString wanted = QDir(file.root).filePath(RecordLibrary::deletedDirectoryName + u'/' + *relative);
    const QString target = availableURL(CanonicalPath::standardized(wanted));
    if (!isRecordPathInside(target, file.root))
        return failure(ArchiveError::unsafeArchivePath);
    if (auto moved = moveInside(held, file.url, target); !moved)
        return std::unexpected(moved.error());
    return TrashResult::trashed;
}

} // namespace

velmora::Result<FolderMutationResult> moveArchivedDocuments(const QStringList& sessionDirectories,
    const std::optional<QString>& configuredFolderName, const std::optional<QString>& baseDirectory,
    const FolderOperationEnvironment& environment)
{
    std::lock_guard guard(synchronizationLock());
    const auto resolved = resolvedRecordsRoot(baseDirectory, environment.roots);
    if (!resolved)
        return std::unexpected(resolved.error());
    const QString root = *resolved;
    const std::optional<QString> folderName = normalizedConfiguredFolderName(configuredFolderName);
    const QString destinationFolder = folderName ? QDir(root).filePath(*folderName) : root;
    if (!isSafeArchiveLocation(destinationFolder, root))
        return failure(ArchiveError::invalidFolderDestination);
    if (!QDir().mkpath(destinationFolder))
        return std::unexpected(
            Error(FileError::make(FileErrorCode::NSFileWriteUnknownError, destinationFolder, errno)));
    // The location is checked a second time because the first answer may have been given before
    // the folder existed; now the check sees what is really on disk.
    if (!isSafeArchiveLocation(destinationFolder, root))
        return failure(ArchiveError::invalidFolderDestination);
    // Stays false when the hook is absent or has no answer. The value goes into the reservation
    // keys by which the plan tells two destination names apart.
    bool caseSensitive = false;
    if (environment.isCaseSensitive) {
        if (const auto answer = environment.isCaseSensitive(destinationFolder))
            caseSensitive = *answer;
    }
    const auto planned = plan(sessionDirectories, folderName, root, caseSensitive);
    if (!planned)
        return std::unexpected(planned.error());
    // Nothing to move is a success with a count of zero, and the root is not opened for it.
    if (planned->isEmpty())
        return FolderMutationResult { 0 };

    auto access = RootAccess::open(root);
    if (!access)
        return std::unexpected(Error(access.error()));
    // One hold of the root lock spans the whole batch and its rollback, so another holder of that
    // lock does not meet a half-moved batch.
    return access->locked([&](const RootAccess::Locked& held) -> velmora::Result<FolderMutationResult> {
        QList<JournalEntry> journal;
        for (const TrackedArchiveMutation& mutation : *planned) {
            auto done = execute(held, mutation, root, journal, environment);
            if (done)
                continue;
            // The error that stopped the batch is kept, with failed undos listed beside it. If the
            // third of three moves fails while writing its state, its file goes back and its state
            // is left alone; then the second and the first get both file and state back.
            MoveFailure moveFailure { done.error(), {} };
            for (auto entry = journal.crbegin(); entry != journal.crend(); ++entry) {
                // A failed undo does not stop the loop; the remaining records are still put back,
                // and the caller learns both paths of each one that was not.
                if (auto undone = undo(held, *entry, root, environment); !undone)
                    moveFailure.rollbackFailures.append(
                        { entry->mutation.sourceURL, entry->mutation.destinationURL, undone.error() });
            }
            return std::unexpected(Error(moveFailure));
        }
        return FolderMutationResult { int(planned->size()) };
    });
}

// Decides what a deletion would act on and changes nothing. A session without a state file is not
// tracked, while a state that exists but cannot be loaded is an error, since its record may still
// be there.
velmora::Result<DeletionTarget> deletionTarget(const QString& sessionDirectory,
    const std::optional<QString>& baseDirectory, const FolderOperationEnvironment& environment)
{
    if (!FileStamp::mayExist(QDir(sessionDirectory).filePath(stateFileName())))
        return DeletionTarget { TrashResult::notTracked, std::nullopt };
    const auto state = loadState(sessionDirectory);
    const std::optional<QString> sessionID = sessionIDOf(sessionDirectory);
    if (!state || !sessionID)
        return failure(ArchiveError::invalidArchiveState);
    const auto resolved = resolvedRecordsRoot(baseDirectory, environment.roots);
    if (!resolved)
        return std::unexpected(resolved.error());
    const QString root = *resolved;
    // A root that cannot be listed says nothing about the record, so this is an error and must not
    // end as alreadyMissing.
    if (!isReadableDirectory(root))
        return failure(ArchiveError::recordsUnavailableForDeletion);
    const QString record = CanonicalPath::standardized(state->filePath);
    if (!isRecordPathInside(record, root))
        return failure(ArchiveError::unsafeArchivePath);
    if (FileStamp::mayExist(record)) {
        const auto identity = verifiedFileIdentity(record, *sessionID);
        if (!identity)
            return std::unexpected(identity.error());
        // The identity travels with the target, so the caller can tell later whether the path
        // still names the item that was verified here.
        return DeletionTarget { TrashResult::trashed, DeletionFile { record, root, *sessionID, *identity } };
    }
    bool complete = true;
    // The record is not where the state says, but it may have been moved by hand. The marker has a
    // value here because sessionIDOf has already parsed the same folder name.
    const auto found = markerElsewhere(root, root, *sessionMarker(sessionDirectory), complete);
    if (!found)
        return std::unexpected(found.error());
    // The marker turned up in a file the state does not name. Which file to delete is then
    // unclear, so nothing is, and the session is not reported as missing its record.
    if (*found)
        return failure(ArchiveError::documentIdentityUnverified);
    if (!complete)
        return failure(ArchiveError::recordsUnavailableForDeletion);
    return DeletionTarget { TrashResult::alreadyMissing, std::nullopt };
}

velmora::Result<TrashResult> trashArchivedDocument(const QString& sessionDirectory,
    const std::optional<QString>& baseDirectory, const FolderOperationEnvironment& environment)
{
    std::lock_guard guard(synchronizationLock());
    const auto target = deletionTarget(sessionDirectory, baseDirectory, environment);
    if (!target)
        return std::unexpected(target.error());
    // Without a file the result is already final, notTracked or alreadyMissing, and the root need
    // not be opened.
    if (!target->file)
        return target->result;
    const DeletionFile& file = *target->file;
    auto access = RootAccess::open(file.root);
    if (!access)
        return std::unexpected(Error(access.error()));
    return access->locked([&](const RootAccess::Locked& held) -> velmora::Result<TrashResult> {
        if (!isRecordPathInside(file.url, file.root))
            return failure(ArchiveError::documentIdentityUnverified);
        // The target was worked out before the root lock was held. The record is verified again
        // here, and its identity must equal the earlier one, so a file put in its place since then
        // is not deleted even when it carries the right marker.
        const auto identity = verifiedFileIdentity(file.url, file.sessionID);
        if (!identity)
            return std::unexpected(identity.error());
        if (*identity != file.identity)
            return failure(ArchiveError::documentIdentityUnverified);
        // In a managed shared library the record moves to a folder inside the same root; for other
        // roots it goes to the trash through the safety gate.
        if (isManagedSharedLibraryRoot(file.root, environment.roots))
            return moveToRecentlyDeleted(held, file);
        const auto receipt = ExecuteSafetyGate::moveToTrash(file.url, environment.files, { file.root });
        if (!receipt)
            return std::unexpected(receipt.error());
        return TrashResult::trashed;
    });
}

velmora::Result<FolderMutationResult> deleteDefaultFolder(const std::optional<QString>& movingDocumentsTo,
    const std::optional<QString>& baseDirectory, const QString& sessionsBaseDirectory,
    const FolderOperationEnvironment& environment)
{
    const std::optional<QString> destinationName = normalizedConfiguredFolderName(movingDocumentsTo);
    // The empty name stands for the default area itself, which cannot take in its own records, so
    // a real folder name is required.
    if (!destinationName)
        return failure(ArchiveError::invalidFolderDestination);
    const auto resolved = resolvedRecordsRoot(baseDirectory, environment.roots);
    if (!resolved)
        return std::unexpected(resolved.error());
    const QString root = *resolved;
    const QString destination = QDir(root).filePath(*destinationName);
    // Unlike a plain move, this does not create the destination; it must already be a folder that
    // can be listed.
    if (!isReadableDirectory(root) || !isReadableDirectory(destination)
        || !isSafeArchiveLocation(destination, root))
        return failure(ArchiveError::invalidFolderDestination);

    QStringList sessions;
    QSet<QString> tracked;
    const QStringList names
        = QDir(sessionsBaseDirectory).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        const QString directory = QDir(sessionsBaseDirectory).filePath(name);
        // An empty name means the session belongs to the default area; sessions in other folders,
        // or untracked ones, stay as they are.
        if (!historyFolderName(directory, root, environment.roots).isEmpty())
            continue;
        const auto state = loadState(directory);
        // Sessions without a usable state have no record to move; the manifest step at the end
        // deals with them.
        if (!state)
            continue;
        sessions.append(directory);
        tracked.insert(CanonicalPath::standardized(state->filePath));
    }

    // A visible file that is no tracked record would be left behind in a
    // folder the user believes emptied.
    const auto isUntracked = [&](const QString& path) {
        // The path is compared in standardised form, the same form in which the tracked paths were
        // stored. With "a.md" tracked, a loose "b.txt" beside it stops the whole operation before
        // a record has moved.
        return QFileInfo(path).fileName() != u".DS_Store"
            && !tracked.contains(CanonicalPath::standardized(path));
    };
    for (const QString& name : defaultSystemDirectoryNames() + legacyDefaultCategoryNames()) {
        const QString folder = QDir(root).filePath(name);
        const QFileInfo info(folder);
        if (!info.isDir() || info.isSymLink() || !QDir(folder).isReadable())
            continue;
        for (const QString& file : regularFiles(folder)) {
            if (isUntracked(file))
                return failure(ArchiveError::folderContainsUnmanagedItems);
        }
    }
    const QFileInfoList entries = QDir(root).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (!entry.isSymLink() && entry.isFile() && isUntracked(entry.filePath()))
            return failure(ArchiveError::folderContainsUnmanagedItems);
    }

    // Records go first. If the move fails, the manifests are not touched and still name the
    // default area.
    const auto moved = moveArchivedDocuments(sessions, destinationName, root, environment);
    if (!moved)
        return moved;
    {
        // moveArchivedDocuments takes this lock itself and has released it on return, so it is
        // taken anew for the manifests alone.
        std::lock_guard guard(synchronizationLock());
        reassignUntrackedSessionManifestFolders(
            QString(), destinationName, sessionsBaseDirectory, environment.store);
    }
    return moved;
}

} // namespace velmora::LongSessionRecordArchive
