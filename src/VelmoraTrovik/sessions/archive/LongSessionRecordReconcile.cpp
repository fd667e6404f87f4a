/*
 * Brings the saved mappings from sessions to record files back in line with what lies below the
 * records root. A full pass indexes the Markdown files by session marker, optionally adopts
 * untracked ones, then visits the session folders one by one: deletion marks first, then the
 * recorded path, then a search for a moved file, and last the merge of outside edits. PassContext
 * carries the index and the growing result through these steps. readBackArchivedDocument does the
 * merge for a single session, while the remaining functions tell a missing root from one not yet
 * created and act on that.
 */
#include "VelmoraTrovik/sessions/archive/LongSessionRecordReconcile.h"

#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveLock.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveRecovery.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordDocument.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordExternalEdits.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordFolders.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordIdentity.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordRoot.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordSnapshot.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/dates/Calendar.h"
#include "VelmoraBase/files/FileStamp.h"
#include "VelmoraBase/hash/LongSessionStableSHA256.h"
#include "VelmoraBase/hash/UuidText.h"
#include "VelmoraBase/log/LogFormat.h"
#include "VelmoraBase/log/Trovlog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <utility>

namespace velmora::LongSessionRecordArchive {

bool holdsRecordMapping(const QString& sessionDirectory)
{
    // Tests that the state file exists, not that it can be loaded; a damaged mapping still counts
    // as one here.
    return QFileInfo(QDir(sessionDirectory).filePath(stateFileName())).exists();
}

namespace {

const QString kFolderConfigurationName = QStringLiteral(".velmora-folders.md");

bool isMarkdown(const QString& path)
{
    return QFileInfo(path).suffix().toLower() == QLatin1String("md");
}

// Every ".md" file below the root (hidden items and links left out) by the
// session its tail marker names, in walk order.
std::map<QString, QStringList> buildMarkerIndex(const QString& root)
{
    // Copies of one record carry the same marker, so an identity can have several files. They are
    // all kept, and the choice is made later.
    std::map<QString, QStringList> index;
    for (const QString& file : regularFiles(root)) {
        if (!isMarkdown(file) || !isSafeArchiveLocation(file, root))
            continue;
        if (const auto id = sessionMarkerID(file))
            index[*id].append(file);
    }
    return index;
}

// The session folders in listing order, hidden ones included when asked.
QStringList sessionDirectories(const QString& sessionsBaseDirectory, bool includeHidden)
{
    // The reconcile pass asks for hidden folders; the root checks and the bulk deletion below
    // leave them out.
    QDir::Filters filters = QDir::Dirs | QDir::NoDotAndDotDot;
    if (includeHidden)
        filters |= QDir::Hidden;
    QStringList directories;
    const QDir base(sessionsBaseDirectory);
    for (const QString& name : base.entryList(filters, QDir::Name))
        directories.append(base.filePath(name));
    return directories;
}

// A marked record of the session whose identity held still while it was read.
bool isVerifiedCandidate(const QString& file, const QString& sessionID)
{
    return verifiedFileIdentity(file, sessionID).has_value();
}

// The verified record, parsed as this session's: only such a copy clears a
// shared-library deletion mark.
bool isLiveRecordOf(const QString& file, const QString& sessionID)
{
    if (!isVerifiedCandidate(file, sessionID))
        return false;
    // Verification yields an identity, not the text, so the document is read again for the parse.
    // A file that disappears in between is not live.
    const auto again = readIdentityDocument(file);
    return again && LongSessionRecordDocument::parse(*again, sessionID).has_value();
}

// Filled by position in reconcileArchivedDocuments, so the order of the members matters. Three
// members are references to that function's arguments, and the context must not outlive the call.
// sharedDeleted and libraryPresent stay empty and false unless untracked documents are included.
struct PassContext {
    QString root;
    const QString& sessionsBaseDirectory;
    bool includeUntracked;
    bool isSharedLibrary;
    const CloudConflictProbe& probe;
    const FolderOperationEnvironment& environment;
    std::map<QString, QStringList> markerIndex;
    std::set<QString> sharedDeleted;
    bool libraryPresent = false;
    ReconcileResult result;
};

// Sets the shared-library deletion mark; true when the manifest changed.
bool markSharedDeleted(const PassContext& pass, const QString& directory, bool deleted)
{
    const LongSessionTranscriptStore store(directory, pass.environment.store);
    const auto changed = store.setSharedRecordDeleted(deleted, pass.environment.store.clock.wallNow());
    // A failed write is reported like an unchanged manifest.
    return changed && *changed;
}

// The untouched starter guide whose record the library no longer holds
// (or holds only in its recently-deleted folder) is marked deleted. True
// when this changed the manifest.
bool applyStarterRule(PassContext& pass, const QString& directory, const std::optional<QString>& mappedFile)
{
    if (!pass.includeUntracked || QFileInfo(directory).fileName().toUpper() != starterGuideSessionID())
        return false;
    const QString id = starterGuideSessionID();
    // A file with the guide's marker is still in the library, so nothing was deleted.
    if (pass.markerIndex.contains(id))
        return false;
    // Absence alone proves nothing. Either the recently-deleted folder names the guide, or some
    // other sign shows that the library is there; an empty root with no such sign leaves the guide
    // alone.
    if (!pass.sharedDeleted.contains(id) && !pass.libraryPresent)
        return false;
    if (mappedFile && isMarkdown(*mappedFile) && isSafeArchiveLocation(*mappedFile, pass.root))
        return false;
    const auto& isUnmodified = pass.environment.starterGuide.isUnmodifiedLocalStarterSession;
    // The hook may be unset, and then the guide cannot be shown to be untouched and is kept.
    if (!isUnmodified || !isUnmodified(directory))
        return false;
    // A mark that was already set also ends here with false, and the caller carries on with its
    // ordinary steps.
    if (!markSharedDeleted(pass, directory, true))
        return false;
    if (const auto uuid = UuidText::parse(id))
        pass.result.deletedSessionIDs.append(*uuid);
    return true;
}

// Whether the record still holds exactly the text the mapping last saw,
// with both baselines known: the external-edit step has nothing to do then,
// and the pass spares it opening the root (which walks the whole tree) once
// per session.
bool isUnchangedSinceLastWrite(const QString& file, const ArchiveState& state)
{
    // Both baselines are required: with one missing, the edit step has to run even if the text is
    // the same.
    if (!state.contentSHA256 || !state.appSectionSHA256)
        return false;
    const auto text = readIdentityDocument(file);
    return text && LongSessionStableSHA256::hexDigest(*text) == *state.contentSHA256;
}

void synchronizeEdits(PassContext& pass, const QString& directory, const QString& file,
    const ArchiveState& state, const QUuid& uuid)
{
    if (isUnchangedSinceLastWrite(file, state))
        return;
    const auto changed = synchronizeExternalDocumentIfNeeded(directory, file, state, pass.root,
        pass.isSharedLibrary, pass.probe, pass.environment, Calendar::current(pass.environment.store.clock));
    // A failed merge leaves the session out of the list and does not stop the pass.
    if (changed && *changed)
        pass.result.externallyUpdatedSessionIDs.append(uuid);
}

void countMissing(PassContext& pass, const QString& directory)
{
    ++pass.result.missingDocumentCount;
    TROVLOG_INFO(Trovlog::general, "RecordArchive: archived document missing; preserved session %s",
        QFileInfo(directory).fileName());
}

// Settles one session, returning at the first step that decides it. The recorded path is preferred
// over any search, so copies elsewhere do not matter while that file verifies.
void reconcileSession(PassContext& pass, const QString& directory)
{
    const auto mapping = loadState(directory);
    // Without a mapping there is no record to follow; the starter guide is the one case that can
    // still be marked.
    if (!mapping) {
        applyStarterRule(pass, directory, std::nullopt);
        return;
    }
    const ArchiveState& state = *mapping;
    if (applyStarterRule(pass, directory, state.filePath))
        return;

    const auto uuid = UuidText::parse(QFileInfo(directory).fileName());
    if (!uuid) {
        countMissing(pass, directory);
        return;
    }
    const QString id = UuidText::format(*uuid);
    const auto indexed = pass.markerIndex.find(id);
    const QStringList marked = indexed == pass.markerIndex.end() ? QStringList {} : indexed->second;

    if (pass.includeUntracked) {
        const bool inRecentlyDeleted = pass.sharedDeleted.contains(id);
        // The record exists only among the recently deleted ones. The session is done whether or
        // not the mark was new, but only a new mark is reported.
        if (inRecentlyDeleted && marked.isEmpty()) {
            if (markSharedDeleted(pass, directory, true))
                pass.result.deletedSessionIDs.append(*uuid);
            return;
        }
        // Clearing a mark takes exactly one marked file, and that file must parse as this
        // session's record; with two copies the mark stays. A cleared mark goes into the same list
        // as a set one, so deletedSessionIDs holds changes in both directions.
        if (marked.size() == 1 && !inRecentlyDeleted && isLiveRecordOf(marked.first(), id)
            && markSharedDeleted(pass, directory, false))
            pass.result.deletedSessionIDs.append(*uuid);
        const auto manifest = LongSessionTranscriptStore(directory, pass.environment.store).load();
        // A mark that is still set ends the work: a deleted record is neither relinked nor merged.
        // A manifest that does not load does not stop the session here.
        if (manifest && manifest->sharedRecordDeletedAt)
            return;
    }

    const QString& recorded = state.filePath;
    if (isSafeArchiveLocation(recorded, pass.root) && isMarkdown(recorded)
        && isVerifiedCandidate(recorded, id)) {
        synchronizeEdits(pass, directory, recorded, state, *uuid);
        return;
    }

    QStringList candidates;
    // The index was built at the start of the pass, so each file is verified again before it can
    // become the record.
    for (const QString& file : marked) {
        if (isVerifiedCandidate(file, id))
            candidates.append(file);
    }
    const auto chosen = relocatedArchiveURL(candidates, state);
    if (!chosen) {
        countMissing(pass, directory);
        return;
    }

    ArchiveState relinked;
    // Section hashes belong with the current version; a state without them keeps the version it
    // had.
    relinked.version = state.sectionSHA256 ? ArchiveState::kCurrentVersion : state.version;
    relinked.filePath = *chosen;
    // The hashes are carried over unchanged instead of being taken from the found file. They are
    // the baseline that lets the edit step notice changes made to the file around its move.
    relinked.contentSHA256 = state.contentSHA256;
    relinked.sectionSHA256 = state.sectionSHA256;
    relinked.appSectionSHA256 = state.appSectionSHA256;
    // Saved before it is counted. On failure the old mapping stays, and the session is neither
    // reported as relocated nor merged.
    if (const auto saved = saveState(relinked, QDir(directory).filePath(stateFileName())); !saved) {
        TROVLOG_ERROR(Trovlog::general, "RecordArchive: mapping update failed for %s: %s",
            QFileInfo(directory).fileName(), saved.error().message(AppLanguage::en));
        return;
    }
    ++pass.result.relocatedCount;
    pass.result.relocatedSessionIDs.append(*uuid);
    // Takes the new state, since the old one still names the former path.
    synchronizeEdits(pass, directory, *chosen, relinked, *uuid);
}

} // namespace

// The largest file a candidate for a moved record may be: far above any
// record's text, so that a large file of another program is never read whole.
constexpr qint64 kMostCandidateBytes = 64 * 1024 * 1024;

// Picks the moved record, or none if the choice is ambiguous. A single exact match with the last
// written text wins: of an edited A and an unchanged B, B is taken. Otherwise a lone candidate is
// accepted even though its text differs, because an edited record may have moved too. Two edited
// copies, or two identical ones, give none.
std::optional<QString> relocatedArchiveURL(const QStringList& candidates, const ArchiveState& state)
{
    if (state.contentSHA256) {
        QStringList matching;
        for (const QString& candidate : candidates) {
            // A file past the bound is no record of ours and is not read.
            QFile file(candidate);
            if (!file.open(QIODevice::ReadOnly) || file.size() > kMostCandidateBytes)
                continue;
            // Asks for one byte more than the bound, so a file that grew after the size test is
            // still noticed.
            const QByteArray bytes = file.read(kMostCandidateBytes + 1);
            if (bytes.size() > kMostCandidateBytes)
                continue;
            // The stored hash is compared with the hash of the decoded text, so the bytes are
            // decoded first.
            const QString text = QString::fromUtf8(bytes);
            if (LongSessionStableSHA256::hexDigest(text) == *state.contentSHA256)
                matching.append(candidate);
        }
        if (matching.size() == 1)
            return matching.first();
    }
    if (candidates.size() == 1)
        return candidates.first();
    return std::nullopt;
}

ReconcileResult reconcileArchivedDocuments(const std::optional<QString>& baseDirectory,
    const QString& sessionsBaseDirectory, bool includeUntrackedDocuments,
    const FolderOperationEnvironment& environment, std::optional<bool> sharedLibrary,
    const CloudConflictProbe& hasUnresolvedCloudConflict, const CancellationToken& cancel)
{
    // Held for the whole pass, so the index, the mappings and the merges belong to one locked run.
    std::lock_guard guard(synchronizationLock());
    const auto root = resolvedRecordsRoot(baseDirectory, environment.roots);
    // An unreadable root gives an empty result. Going on would count the record of each tracked
    // session as missing merely because the root cannot be reached.
    if (!root || !isReadableDirectory(*root))
        return {};

    PassContext pass { *root, sessionsBaseDirectory, includeUntrackedDocuments,
        sharedLibrary ? *sharedLibrary : isManagedSharedLibraryRoot(*root, environment.roots),
        hasUnresolvedCloudConflict, environment, buildMarkerIndex(*root), {}, false, {} };
    // Adoption comes before the presence test, which reads the marker index. Any one sign is
    // enough for presence: a marked file, a recently deleted identity, a configured folder or the
    // configuration file.
    if (includeUntrackedDocuments) {
        pass.result.importedSessionIDs = adoptUntrackedMarkdownDocuments(
            pass.markerIndex, *root, sessionsBaseDirectory, environment);
        pass.sharedDeleted = sharedDeletedDocumentIdentities(*root);
        pass.libraryPresent = !pass.markerIndex.empty() || !pass.sharedDeleted.empty()
            || !configuredFolderNamesFromSharedConfig(*root).empty()
            || QFileInfo::exists(QDir(*root).filePath(kFolderConfigurationName));
    }
    // Listed after adoption, so session folders added by it are visited in the same pass.
    for (const QString& directory : sessionDirectories(sessionsBaseDirectory, true)) {
        // Looked at between sessions: a session once begun is finished, and the result covers
        // those done so far.
        if (cancel.isCancelled())
            break;
        reconcileSession(pass, directory);
    }
    return pass.result;
}

// True only if the merge changed something. A record that is no longer at its recorded path is not
// searched for here; the answer is false and relinking is left to the full pass.
bool readBackArchivedDocument(const QString& sessionDirectory, const FolderOperationEnvironment& environment,
    std::optional<bool> sharedLibrary, const CloudConflictProbe& hasUnresolvedCloudConflict)
{
    std::lock_guard guard(synchronizationLock());
    const auto mapping = loadState(sessionDirectory);
    if (!mapping)
        return false;
    const auto uuid = UuidText::parse(QFileInfo(sessionDirectory).fileName());
    if (!uuid)
        return false;
    const auto root = resolvedRecordsRoot(std::nullopt, environment.roots);
    if (!root || !isReadableDirectory(*root))
        return false;
    const QString& recorded = mapping->filePath;
    if (!isSafeArchiveLocation(recorded, *root) || !isMarkdown(recorded)
        || !isVerifiedCandidate(recorded, UuidText::format(*uuid)))
        return false;
    // Spares the merge, which opens the root, when the text equals the last one written.
    if (isUnchangedSinceLastWrite(recorded, *mapping))
        return false;
    const auto changed = synchronizeExternalDocumentIfNeeded(sessionDirectory, recorded, *mapping, *root,
        sharedLibrary ? *sharedLibrary : isManagedSharedLibraryRoot(*root, environment.roots),
        hasUnresolvedCloudConflict, environment, Calendar::current(environment.store.clock));
    if (!changed) {
        TROVLOG_INFO(Trovlog::general, "RecordArchive: record of %s not read back before its open: %s",
            QFileInfo(sessionDirectory).fileName(), changed.error().message(AppLanguage::en));
        return false;
    }
    return *changed;
}

QStringList sessionsWithoutRecords(
    const QString& sessionsBaseDirectory, const FolderOperationEnvironment& environment)
{
    const auto root = resolvedRecordsRoot(std::nullopt, environment.roots);
    if (!root)
        return {};
    const QStringList directories = sessionDirectories(sessionsBaseDirectory, false);
    const bool anyTracked = std::any_of(directories.begin(), directories.end(), holdsRecordMapping);
    // Tracked records with an unreadable root mean that the root is away, not that records are
    // lacking, so nothing is offered for backfill. With nothing tracked, an unreadable root may
    // simply not exist yet, and the listing goes on.
    if (anyTracked && !isReadableDirectory(*root)) {
        TROVLOG_ERROR(Trovlog::general, "RecordArchive: backfill paused because tracked Records root is unavailable");
        return {};
    }
    QStringList missing;
    for (const QString& directory :
        LongSessionTranscriptStore::historySessionDirectories(sessionsBaseDirectory, environment.store)) {
        if (!holdsRecordMapping(directory))
            missing.append(directory);
    }
    return missing;
}

RootAvailability rootAvailability(const std::optional<QString>& baseDirectory,
    const QString& sessionsBaseDirectory, const FolderOperationEnvironment& environment)
{
    // The answer for a root that cannot be resolved or read. One mapping is enough to show that
    // records once existed, hence the early end of the loop.
    RootAvailability fallback = RootAvailability::notCreated;
    for (const QString& directory : sessionDirectories(sessionsBaseDirectory, false)) {
        if (holdsRecordMapping(directory)) {
            fallback = RootAvailability::unavailableWithTrackedArchives;
            break;
        }
    }
    const auto root = resolvedRecordsRoot(baseDirectory, environment.roots);
    if (root && isReadableDirectory(*root))
        return RootAvailability::available;
    return fallback;
}

velmora::Result<BulkDeleteResult> confirmRecordsRootDeletion(const std::optional<QString>& baseDirectory,
    const QString& sessionsBaseDirectory, const FolderOperationEnvironment& environment)
{
    // Evaluated anew at the moment of deletion, so a root that has come back in the meantime stops
    // it. A root that was never created is refused with the same error.
    if (rootAvailability(baseDirectory, sessionsBaseDirectory, environment)
        != RootAvailability::unavailableWithTrackedArchives)
        return std::unexpected(Error(ArchiveError::recordsRootStillAvailable));
    BulkDeleteResult result;
    for (const QString& directory : sessionDirectories(sessionsBaseDirectory, false)) {
        const auto manifest = LongSessionTranscriptStore(directory, environment.store).load();
        // Sessions that are not terminal, or whose manifest does not load, are kept and appear in
        // neither count.
        if (!manifest || !manifest->terminal)
            continue;
        if (const auto deleted
            = LongSessionTranscriptStore::deleteSession(directory, sessionsBaseDirectory, environment.files);
            deleted) {
            ++result.deletedCount;
        } else {
            // One failure does not stop the others; the caller sees a partly completed deletion in
            // the two counts.
            ++result.failedCount;
            TROVLOG_ERROR(Trovlog::general, "RecordArchive: confirmed root-delete cleanup failed for %s: %s",
                QFileInfo(directory).fileName(), deleted.error().message(AppLanguage::en));
        }
    }
    return result;
}

} // namespace velmora::LongSessionRecordArchive
