/*
 * Completes a first archive that stopped midway, by one of two paths. recoverPendingFirstArchive()
 * replays a journal found in the session folder, once the folders, the record and its hash match
 * what the journal holds. adoptUncommittedFirstArchive() starts from a record found by its session
 * marker, requires its sections to equal the application's, and writes a journal of its own before
 * saving. Both save the snapshot, then the state, and remove the journal last, so a stop in
 * between leaves a journal that can be replayed.
 */
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveRecovery.h"

#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordIdentity.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordRoot.h"

#include "VelmoraRecords/library/RecordLibrary.h"

#include "VelmoraBase/files/CanonicalPath.h"
#include "VelmoraBase/files/DirectoryWalker.h"
#include "VelmoraBase/files/FileStamp.h"
#include "VelmoraBase/hash/LongSessionStableSHA256.h"
#include "VelmoraBase/hash/UuidText.h"
#include "VelmoraBase/log/LogFormat.h"
#include "VelmoraBase/log/Trovlog.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace velmora::LongSessionRecordArchive {

namespace Doc = LongSessionRecordDocument;

namespace {

// Symlinks are resolved before the identity is taken, so a folder reached through a link compares
// equal to the folder itself.
velmora::Result<FileIdentity> directoryIdentity(const QString& path)
{
    return fileIdentity(resolvingExistingAncestorSymlinks(path), ItemType::directory);
}

// Succeeds without asking when the library is not shared or there is no probe. A probe that fails
// is returned as an error, not taken as the absence of a conflict.
velmora::Result<void> noConflict(bool isShared, const CloudConflictProbe& probe, const QString& path)
{
    if (!isShared || !probe)
        return {};
    const auto conflicted = probe(path);
    if (!conflicted)
        return std::unexpected(conflicted.error());
    if (*conflicted)
        return failure(ArchiveError::archivedDocumentCloudConflict);
    return {};
}

bool isMarkdownPath(const QString& path)
{
    return path.endsWith(QStringLiteral(".md"), Qt::CaseInsensitive);
}

} // namespace

// The callers here pass the bytes they have just loaded or saved, so the gate is given the content
// the journal is expected to have.
velmora::Result<void> removePendingFirstArchive(
    const QString& sessionDirectory, const QByteArray& bytes, GateFileManager& files)
{
    return ExecuteSafetyGate::removeVerifiedWorkFile(
        QDir(sessionDirectory).filePath(pendingFirstArchiveFileName()), bytes,
        ExecuteSafetyGate::WorkFilePurpose {
            ExecuteSafetyGate::WorkFilePurpose::Kind::recordArchivePending, {} },
        files);
}

// Uses a fresh RecordMarkers, so each call walks the root again. A caller with many sessions to
// look up keeps one instance instead.
velmora::Result<QStringList> markedRecordCandidates(const QString& root, const QString& sessionID)
{
    return RecordMarkers().candidates(root, sessionID);
}

// One walk indexes the marked files by session, so later calls for the same root are lookups. A
// failed walk is remembered too: it is returned for each session asked about until the root
// changes.
velmora::Result<QStringList> RecordMarkers::candidates(const QString& root, const QString& sessionID)
{
    // A candidate no longer at its path (its folder renamed by a write of
    // the pass, say) means the walk no longer describes the root: the root
    // is walked again.
    const auto moved = [&] {
        const auto found = m_bySession.constFind(sessionID);
        // A session missing from the index does not cause another walk; otherwise each session
        // without a record would cost one.
        if (found == m_bySession.constEnd())
            return false;
        return std::any_of(
            found->begin(), found->end(), [](const QString& file) { return !FileStamp::mayExist(file); });
    };
    if (m_root != root || moved()) {
        m_root = root;
        // An old failure and the paths of an earlier root are dropped before the walk, so neither
        // can answer for the new one.
        m_failure.reset();
        m_bySession.clear();
        DirectoryWalkOptions options;
        options.skipHidden = true;
        const auto walked = DirectoryWalker::walk(root, options);
        if (!walked) {
            m_failure = Error(ArchiveError::recordsUnavailableForDeletion);
        } else if (!walked->errors.empty()) {
            // A folder that could not be read may hold the session's record.
            m_failure = Error(ArchiveError::invalidArchiveState);
        } else {
            for (const WalkEntry& entry : walked->entries) {
                if (entry.stamp.kind != FileStamp::Kind::regular || !isMarkdownPath(entry.name))
                    continue;
                const QString file = QDir(root).filePath(entry.relativePath);
                // Files with the same marker are all listed, which lets the caller see that the
                // record is ambiguous.
                if (const std::optional<QString> marker = sessionMarkerID(file))
                    m_bySession[*marker].append(file);
            }
        }
    }
    // Must come before the lookup: the index is empty after a failure, and an empty list would
    // tell the caller that no record exists, on which recoverPendingFirstArchive() removes its
    // journal.
    if (m_failure)
        return std::unexpected(*m_failure);
    return m_bySession.value(sessionID);
}

// Does nothing and succeeds when there is no journal. A mismatch in the checks ends with an error
// and leaves the journal in place; the one case that drops it without saving anything is a journal
// that wrote no record. The checks on folders and journal come first, those on the record's
// content inside the coordinated write.
velmora::Result<void> recoverPendingFirstArchive(const QString& sessionDirectory, const QString& root,
    bool isSharedLibrary, const CloudConflictProbe& hasUnresolvedCloudConflict, GateFileManager& files,
    const std::function<void(ArchiveWriteStep)>& afterStep)
{
    const QString pendingPath = QDir(sessionDirectory).filePath(pendingFirstArchiveFileName());
    // Only a missing file means there is nothing to recover. Another failure to read the stamp is
    // returned, so a journal that cannot be reached is not taken for an absent one.
    if (const auto stamp = FileStamp::read(pendingPath); !stamp) {
        if (stamp.error().isNoSuchFile())
            return {};
        return std::unexpected(Error(stamp.error()));
    }
    const auto loaded = loadPendingFirstArchive(sessionDirectory);
    if (!loaded)
        return failure(ArchiveError::invalidArchiveState);
    const PendingFirstArchive& pending = loaded->entry;
    if (pending.version != PendingFirstArchive::kCurrentVersion)
        return failure(ArchiveError::invalidArchiveState);
    const std::optional<QUuid> uuid
        = UuidText::parse(QFileInfo(CanonicalPath::standardized(sessionDirectory)).fileName());
    // The folder name is parsed and formatted again before the comparison, so the ID is compared
    // in the spelling that UuidText::format gives.
    if (!uuid || UuidText::format(*uuid) != pending.sessionID)
        return failure(ArchiveError::invalidArchiveState);
    if (resolvingExistingAncestorSymlinks(root) != pending.rootPath)
        return failure(ArchiveError::invalidArchiveState);
    const auto rootIdentity = directoryIdentity(root);
    if (!rootIdentity)
        return std::unexpected(rootIdentity.error());
    const auto sessionIdentity = directoryIdentity(sessionDirectory);
    if (!sessionIdentity)
        return std::unexpected(sessionIdentity.error());
    // The identities catch a folder that was replaced by another at the same path, which the
    // comparison of paths above would let through.
    if (*rootIdentity != pending.rootIdentity || *sessionIdentity != pending.sessionIdentity)
        return failure(ArchiveError::invalidArchiveState);
    // The file is later compared with the state's hash alone, so this check is what ties the
    // snapshot to the same content. It also makes the later dereference of contentSHA256 valid.
    if (!pending.state.contentSHA256 || *pending.state.contentSHA256 != pending.presentation.documentSHA256)
        return failure(ArchiveError::invalidArchiveState);

    // The path comes out of the journal, so its location and extension are checked before the
    // record is opened.
    const QString recordPath = CanonicalPath::standardized(pending.state.filePath);
    if (!isSafeArchiveLocation(recordPath, root) || !isMarkdownPath(recordPath))
        return failure(ArchiveError::unsafeArchivePath);

    // A journal saved before its record file was ever written: nothing at
    // its path and no file of the root carries the session's marker. It
    // describes no file, so it goes and the session is archived afresh.
    const auto marked = pending.documentIdentity || FileStamp::mayExist(recordPath)
        ? velmora::Result<QStringList>(QStringList { recordPath })
        : markedRecordCandidates(root, pending.sessionID);
    // A failed search, or a marked file at another path, does not count as empty. The journal then
    // stays, and the presence of the file at recordPath is checked again inside the coordinated
    // write.
    if (marked && marked->isEmpty()) {
        TROVLOG_INFO(
            Trovlog::general, "RecordArchive: removing a first-archive journal that wrote no record");
        return removePendingFirstArchive(sessionDirectory, loaded->bytes, files);
    }

    // Comes after the removal above, so a journal that wrote no record can go even when its parent
    // folder is gone or replaced.
    const auto parentIdentity = directoryIdentity(QFileInfo(recordPath).path());
    if (!parentIdentity)
        return std::unexpected(parentIdentity.error());
    if (*parentIdentity != pending.parentIdentity)
        return failure(ArchiveError::unsafeArchivePath);

    const QString stateFile = QDir(sessionDirectory).filePath(stateFileName());
    // A stop between saving the state and removing the journal leaves a state file equal to the
    // journal's, and the replay goes on. A state that differs, or cannot be loaded, is not
    // overwritten.
    if (FileStamp::mayExist(stateFile)) {
        const auto state = loadState(sessionDirectory);
        if (!state || *state != pending.state)
            return failure(ArchiveError::invalidArchiveState);
    }

    auto access = RootAccess::open(root);
    if (!access)
        return std::unexpected(Error(access.error()));
    return coordinateArchiveWrite(*access, std::nullopt, recordPath,
        [&](const RootAccess::Locked&, const std::optional<QString>&,
            const QString& path) -> velmora::Result<void> {
            if (!FileStamp::mayExist(path))
                return failure(ArchiveError::archivedDocumentMissing);
            if (auto clear = noConflict(isSharedLibrary, hasUnresolvedCloudConflict, path); !clear)
                return clear;
            // The identity is taken before the text is read and again after it. Both must be
            // equal, so the hash belongs to the file that was identified and not to one swapped in
            // during the read.
            const auto first = verifiedFileIdentity(path, pending.sessionID);
            if (!first)
                return std::unexpected(first.error());
            // A journal saved without a document identity has nothing to compare here; the content
            // hash below still has to match.
            if (pending.documentIdentity && *pending.documentIdentity != *first)
                return failure(ArchiveError::documentIdentityUnverified);
            const auto text = readIdentityDocument(path);
            if (!text)
                return std::unexpected(text.error());
            // A record edited since the journal was saved has another hash, and recovery ends
            // before the session's files are touched.
            if (LongSessionStableSHA256::hexDigest(*text) != *pending.state.contentSHA256)
                return failure(ArchiveError::archivedDocumentChangedDuringWrite);
            const auto second = verifiedFileIdentity(path, pending.sessionID);
            if (!second)
                return std::unexpected(second.error());
            if (*second != *first)
                return failure(ArchiveError::archivedDocumentChangedDuringWrite);
            // The order matters: snapshot, state, then the journal's removal. A stop after either
            // save leaves the journal, and the next run writes the same data again.
            if (auto saved = savePresentationSnapshot(pending.presentation, sessionDirectory); !saved)
                return saved;
            if (auto saved = saveState(pending.state, stateFile); !saved)
                return saved;
            // The journal is still in place when the hook runs.
            if (afterStep)
                afterStep(ArchiveWriteStep::stateSaved);
            return removePendingFirstArchive(sessionDirectory, loaded->bytes, files);
        });
}

// With no candidate this succeeds and writes nothing; with one, the record is checked and adopted;
// with more, it is refused, as nothing tells which is the session's. A null markers means a walk
// of the root for this call alone.
velmora::Result<void> adoptUncommittedFirstArchive(const QString& sessionDirectory, const QString& root,
    const QString& sessionID, const Doc::Document& appDocument, const QList<LongSessionInsightItem>& insights,
    LongSessionPromptPurpose purpose, bool isSharedLibrary,
    const CloudConflictProbe& hasUnresolvedCloudConflict, GateFileManager& files, const QDateTime& now,
    RecordMarkers* markers)
{
    // Only files whose tail carries the session's marker are read in full,
    // so a stray large or binary file elsewhere in the root is no obstacle.
    const auto marked
        = markers ? markers->candidates(root, sessionID) : markedRecordCandidates(root, sessionID);
    if (!marked)
        return std::unexpected(marked.error());
    const QStringList& candidates = *marked;
    if (candidates.isEmpty())
        return {};
    if (candidates.size() > 1)
        return failure(ArchiveError::invalidArchiveState);
    const QString candidate = CanonicalPath::standardized(candidates.first());
    if (!isSafeArchiveLocation(candidate, root))
        return failure(ArchiveError::unsafeArchivePath);

    auto access = RootAccess::open(root);
    if (!access)
        return std::unexpected(Error(access.error()));
    return coordinateArchiveWrite(*access, std::nullopt, candidate,
        [&](const RootAccess::Locked&, const std::optional<QString>&,
            const QString& path) -> velmora::Result<void> {
            if (auto clear = noConflict(isSharedLibrary, hasUnresolvedCloudConflict, path); !clear)
                return clear;
            const auto first = verifiedFileIdentity(path, sessionID);
            if (!first)
                return std::unexpected(first.error());
            const auto text = readIdentityDocument(path);
            if (!text)
                return std::unexpected(text.error());
            const std::optional<Doc::Document> parsed = Doc::parse(*text, sessionID);
            if (!parsed)
                return failure(ArchiveError::archivedDocumentModified);
            const Doc::SectionHashes hashes = parsed->sectionHashes();
            const Doc::SectionHashes appHashes = appDocument.sectionHashes();
            // A record that differs in a hashed section is refused rather than adopted, so the
            // file and the application start from equal baselines.
            if (hashes != appHashes)
                return failure(ArchiveError::archivedDocumentModified);
            const auto second = verifiedFileIdentity(path, sessionID);
            if (!second)
                return std::unexpected(second.error());
            if (*second != *first)
                return failure(ArchiveError::archivedDocumentModified);

            // This hash covers the whole text, not its sections, because
            // recoverPendingFirstArchive() compares it with the hash of the whole file.
            const QString hash = LongSessionStableSHA256::hexDigest(*text);
            ArchiveState state;
            state.filePath = path;
            state.contentSHA256 = hash;
            state.sectionSHA256 = hashes;
            state.appSectionSHA256 = appHashes;

            PresentationSnapshot snapshot;
            snapshot.version = kPresentationSnapshotVersion;
            snapshot.documentSHA256 = hash;
            snapshot.title = parsed->semantic.title;
            snapshot.overview = parsed->semantic.overview;
            snapshot.structuredText = parsed->semantic.structuredText;
            snapshot.rawText = parsed->semantic.rawText;
            snapshot.promptPurpose = purpose;
            snapshot.synchronizedAt = now;
            // When the record's insights and raw text equal the application's, the caller's own
            // items are kept. Otherwise the items are built from what the record says.
            const bool appInsights = parsed->semantic.insights == appDocument.semantic.insights
                && parsed->semantic.rawText == appDocument.semantic.rawText;
            snapshot.insights
                = appInsights ? insights : insightItemsFromRecord(parsed->semantic.insights, now);

            // The journal takes its ID from the folder name because recoverPendingFirstArchive()
            // checks it against that name.
            const std::optional<QUuid> uuid
                = UuidText::parse(QFileInfo(CanonicalPath::standardized(sessionDirectory)).fileName());
            if (!uuid)
                return failure(ArchiveError::invalidArchiveState);
            PendingFirstArchive pending;
            pending.transactionID = QUuid::createUuid();
            pending.sessionID = UuidText::format(*uuid);
            // Stored in resolved form, since a replay compares it with the root resolved in the
            // same way.
            pending.rootPath = resolvingExistingAncestorSymlinks(root);
            const auto rootIdentity = directoryIdentity(root);
            if (!rootIdentity)
                return std::unexpected(rootIdentity.error());
            const auto sessionIdentity = directoryIdentity(sessionDirectory);
            if (!sessionIdentity)
                return std::unexpected(sessionIdentity.error());
            const auto parentIdentity = directoryIdentity(QFileInfo(path).path());
            if (!parentIdentity)
                return std::unexpected(parentIdentity.error());
            pending.rootIdentity = *rootIdentity;
            pending.sessionIdentity = *sessionIdentity;
            pending.parentIdentity = *parentIdentity;
            pending.state = state;
            pending.presentation = snapshot;
            // The file already exists here, so its identity is known and a replay will demand the
            // same file.
            pending.documentIdentity = *first;

            // The journal is saved before the snapshot and the state. If either of those saves
            // fails, it remains, and recoverPendingFirstArchive() can finish the adoption.
            const auto saved = savePendingFirstArchive(pending, sessionDirectory, std::nullopt, files);
            if (!saved)
                return std::unexpected(saved.error());
            if (auto written = savePresentationSnapshot(snapshot, sessionDirectory); !written)
                return written;
            if (auto written = saveState(state, QDir(sessionDirectory).filePath(stateFileName())); !written)
                return written;
            TROVLOG_INFO(Trovlog::general, "RecordArchive: adopted record %s", logRedacted(path));
            return removePendingFirstArchive(sessionDirectory, *saved, files);
        });
}

// Collects the session markers of the Markdown files in the root's deleted folder. Several files
// of one session give one entry, and a file without a marker gives none.
std::set<QString> sharedDeletedDocumentIdentities(const QString& root)
{
    std::set<QString> identities;
    const QString deleted = QDir(root).filePath(RecordLibrary::deletedDirectoryName);
    const QString resolvedFolder = resolvingExistingAncestorSymlinks(deleted);
    for (const QString& file : regularFiles(deleted)) {
        if (!isMarkdownPath(file))
            continue;
        const QString resolved = resolvingExistingAncestorSymlinks(file);
        // Skips a file that a link leads out of the deleted folder. The added slash keeps a
        // sibling from matching: with the folder /r/del, the path /r/del2/a.md begins with /r/del
        // but not with /r/del/.
        if (resolved != resolvedFolder && !resolved.startsWith(resolvedFolder + u'/'))
            continue;
        if (const std::optional<QString> id = sessionMarkerID(file))
            identities.insert(*id);
    }
    return identities;
}

} // namespace velmora::LongSessionRecordArchive
