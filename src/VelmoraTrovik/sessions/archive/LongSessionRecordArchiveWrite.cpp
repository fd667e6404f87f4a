/*
 * Publishes one session's record as a Markdown file below the records root and keeps the session's
 * own state files in step with it. archive() takes the synchronization lock and runs its steps in
 * a fixed order over one ArchiveCall, where each step fills fields that later steps read: the
 * session, the root, leftovers of earlier writes, the stored state, the merge with outside edits,
 * the text and the target. RecordWrite then changes the record through the locked root, after
 * checking again what the earlier steps found. Failures travel back as error results, and the
 * first one ends the call.
 */
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveWrite.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveWriteSteps.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveTakeIn.h"

#include "VelmoraTrovik/records/bridge/RecordsSyncConfiguration.h"
#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"
#include "VelmoraTrovik/sessions/archive/LongSessionMarkdownExporter.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveLock.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveRecovery.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordIdentity.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordMutations.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordNaming.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordPlacement.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordRoot.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"

#include "VelmoraRecords/document/MarkdownRecord.h"
#include "VelmoraRecords/store/RecordConflictRecovery.h"

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraBase/files/CanonicalPath.h"
#include "VelmoraBase/files/FileStamp.h"
#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/files/RootAccess.h"
#include "VelmoraBase/hash/LongSessionStableSHA256.h"
#include "VelmoraBase/hash/UuidText.h"
#include "VelmoraBase/log/LogFormat.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/Utf8Decoder.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <mutex>

namespace velmora::LongSessionRecordArchive {

namespace Doc = LongSessionRecordDocument;

// The steps the record writes share (the kept outside version too).
namespace detail {


// For functions that return a Result of void. Those returning a Result of another type have to
// build the unexpected value themselves.
velmora::Result<void> fail(ArchiveError error)
{
    return std::unexpected(Error(error));
}

// Only the ending counts, in either case: "notes.MD" passes and "notes.md.bak" does not.
bool isMarkdownPath(const QString& path)
{
    return path.endsWith(QStringLiteral(".md"), Qt::CaseInsensitive);
}

bool isSafeRecordPath(const QString& path, const QString& root)
{
    return isSafeArchiveLocation(path, root) && isMarkdownPath(path);
}

// An unreadable manifest and one that does not decode both give none, so callers cannot tell the
// two apart and go on as if the session had no manifest.
std::optional<LongSessionTranscriptStore::Manifest> readManifest(const QString& sessionDirectory)
{
    const auto bytes = PosixFile::readFile(
        QDir(sessionDirectory).filePath(LongSessionTranscriptStore::manifestFileName()));
    if (!bytes)
        return std::nullopt;
    auto manifest = LongSessionTranscriptStore::Manifest::decode(*bytes);
    if (!manifest)
        return std::nullopt;
    return *manifest;
}

// The path below the open root, for RootAccess; unsafeArchivePath for a
// path that resolves outside it.
velmora::Result<QString> relativeToRoot(const RootAccess& access, const QString& path)
{
    // The path is resolved before the comparison, so it is judged by where it leads and not by how
    // it is spelled. The result is what RootAccess calls such as read, move and makeFolders take.
    const auto relative
        = CanonicalPath::relativeInside(resolvingExistingAncestorSymlinks(path), access.path());
    if (!relative)
        return std::unexpected(Error(ArchiveError::unsafeArchivePath));
    return *relative;
}

bool isSharedLibraryRoot(
    const ArchiveRequest& request, const QString& root, const RecordsRootSources& sources)
{
    // An answer in the request wins even when it is false; the root is looked up among the sources
    // only when the request leaves the question open.
    if (request.sharedLibrary)
        return *request.sharedLibrary;
    return isManagedSharedLibraryRoot(root, sources);
}

Error fromWrite(const CompareAndWriteError& error)
{
    // File errors pass through with their detail. The other kinds become the changed-during-write
    // error, which is also what the checks before the write report.
    if (error.kind == CompareAndWriteError::Kind::file)
        return Error(error.file);
    return Error(ArchiveError::archivedDocumentChangedDuringWrite);
}

velmora::Result<FileIdentity> directoryIdentity(const QString& path)
{
    return fileIdentity(resolvingExistingAncestorSymlinks(path), ItemType::directory);
}


// Read through the open root: a link in the path, or a file that is no
// regular file, is refused; the identity is the one of the descriptor read.
velmora::Result<CurrentRecord> readCurrentRecord(const RootAccess& access, const QString& path)
{
    const auto relative = relativeToRoot(access, path);
    if (!relative)
        return std::unexpected(relative.error());
    const auto contents = access.read(*relative, RootAccess::kRecordMaxBytes);
    if (!contents)
        return std::unexpected(Error(contents.error()));
    const auto text = Utf8Decoder::decode(contents->bytes);
    if (!text)
        return std::unexpected(Error(text.error()));
    // The path is asked for its identity once more after the read. If another file took its place
    // in between, the two identities differ and the text just read is not that of the file now at
    // the path, so the read fails.
    const auto identity = fileIdentity(path, ItemType::regularFile);
    if (!identity)
        return std::unexpected(identity.error());
    if (*identity != FileIdentity::of(contents->stamp))
        return std::unexpected(Error(ArchiveError::archivedDocumentChangedDuringWrite));
    return CurrentRecord { path, *text, *identity };
}

// The file at `path` is the record this write saw, the same item, holding
// `text`.
velmora::Result<void> requireSameRecord(const CurrentRecord& current, const QString& path)
{
    // Text and identity are both needed. A different file with equal text passes this first check
    // and fails the identity one; an edit made in place may keep the identity and fails here.
    if (auto unchanged = requireUnchangedArchive(path, current.text); !unchanged)
        return unchanged;
    const auto identity = fileIdentity(path, ItemType::regularFile);
    if (!identity)
        return std::unexpected(identity.error());
    if (*identity != current.identity)
        return fail(ArchiveError::archivedDocumentChangedDuringWrite);
    return {};
}

// Sets the document's portable metadata line from the file's earlier line, the manifest and the
// request. It has to run before the text is rendered, because the line is part of the document
// that compose() turns into text.
void setMetadataLine(Doc::Document& document, const ArchiveRequest& request,
    const ArchiveWriteEnvironment& environment, const std::optional<CurrentRecord>& current,
    const std::optional<Doc::Document>& currentDocument, const Doc::Document& app,
    const std::optional<ArchiveState>& state,
    const std::optional<LongSessionTranscriptStore::Manifest>& manifest)
{
    const bool syncOn
        = environment.folders.roots.defaults.boolValue(RecordsSyncConfiguration::cloudEnabledKey);
    // With sync off no line is added to a document that lacks one, but a line that is already
    // there is still refreshed.
    if (!syncOn && !document.portableMetadataLine)
        return;
    std::optional<MarkdownRecord> previous;
    // The old line supplies the creation date, the manual note flag and the title source. If there
    // is no current file or its text does not parse, `previous` stays empty and the request's
    // start time stands in as the creation date.
    if (current) {
        auto parsed
            = MarkdownRecord::parse(current->text, QUuid::createUuid(), request.startedAt, request.startedAt);
        if (parsed)
            previous = *parsed;
    }
    const Doc::SectionHashes hashes = document.sectionHashes();
    // Compared by section hashes with the file as it was read. If the merge leaves all of them
    // equal, the old modification time is kept; if one insight differs, the clock's present time
    // is used. Without this, archiving an unchanged record again would give it a new date.
    const bool unchanged = currentDocument && currentDocument->sectionHashes() == hashes;
    const QDateTime createdAt = previous ? previous->createdAt() : request.startedAt;
    const QDateTime modifiedAt = unchanged ? (previous ? previous->modifiedAt() : request.startedAt)
                                           : environment.folders.store.clock.wallNow();
    // The manifest's flag decides when it is set, also when it says false; then the flag in the
    // old line; otherwise the record is no manual note.
    bool manualNote = false;
    if (manifest && manifest->isManualNote)
        manualNote = *manifest->isManualNote;
    else if (previous)
        manualNote = previous->isManualNote();
    // True when the title about to be written is the one the application itself had at the last
    // write, according to the state.
    const bool appTitleUnchanged
        = state && state->appSectionSHA256 && state->appSectionSHA256->title == hashes.title;
    const std::optional<MarkdownRecord::TitleSource> source
        = portableTitleSource(document.semantic.title, app.semantic.title,
            manifest ? manifest->displayTitleSource : std::nullopt, appTitleUnchanged, previous);
    document.portableMetadataLine
        = MarkdownRecord::metadataLine(createdAt, modifiedAt, manualNote, source, document.semantic.title);
}

PresentationSnapshot snapshotOf(const Doc::Document& document, const QString& finalHash,
    const Doc::Document& app, const QList<LongSessionInsightItem>& insights, LongSessionPromptPurpose purpose,
    const QDateTime& now)
{
    PresentationSnapshot snapshot;
    snapshot.version = kPresentationSnapshotVersion;
    // The hash of the complete final text, the same value that prepareStateFiles() puts in the new
    // state, so snapshot and state refer to the same bytes.
    snapshot.documentSHA256 = finalHash;
    snapshot.title = document.semantic.title;
    snapshot.overview = document.semantic.overview;
    snapshot.structuredText = document.semantic.structuredText;
    snapshot.rawText = document.semantic.rawText;
    snapshot.promptPurpose = purpose;
    snapshot.synchronizedAt = now;
    // The application's own items are kept only while both the insights and the raw text are still
    // the application's. An outside edit to the raw text alone is enough to have the items rebuilt
    // from the record, with `now` as their creation time.
    const bool appInsights = document.semantic.insights == app.semantic.insights
        && document.semantic.rawText == app.semantic.rawText;
    snapshot.insights = appInsights ? insights : insightItemsFromRecord(document.semantic.insights, now);
    return snapshot;
}

void announce(const ArchiveWriteEnvironment& environment, ArchiveWriteStep step)
{
    if (environment.afterStep)
        environment.afterStep(step);
}

// The caller's veto; without a callback nothing is vetoed. It is asked when the session is
// resolved, again under the root's lock, and once more just before the record is touched, because
// the answer can change while the write is under way.
velmora::Result<void> validate(const ArchiveWriteEnvironment& environment)
{
    if (environment.validateContext)
        return environment.validateContext();
    return {};
}

// Without a probe there is no conflict to report. A probe that fails returns its error and not
// false, so callers must test the result before reading its value.
velmora::Result<bool> probeConflict(const ArchiveWriteEnvironment& environment, const QString& path)
{
    if (!environment.hasUnresolvedCloudConflict)
        return false;
    return environment.hasUnresolvedCloudConflict(path);
}

} // namespace detail

using namespace detail;

namespace {

// One archive() call: what it was asked, and what each of its steps found,
// in the order they run.
struct ArchiveCall {
    // Both references must outlive the call object. archive() initializes just these two members;
    // `folders` is bound from `environment` and so has to stay declared after it.
    const ArchiveRequest& request;
    const ArchiveWriteEnvironment& environment;
    const FolderOperationEnvironment& folders = environment.folders;

    // The session.
    QString sessionDirectory {};
    QString sessionID {};
    std::optional<LongSessionTranscriptStore::Manifest> manifest {};
    LongSessionPromptPurpose purpose = LongSessionPromptPurpose::meeting;
    // The application's document of it.
    std::optional<Doc::Document> app {};
    QString appText {};
    // The records root and where the record belongs below it.
    QString root {};
    bool shared = false;
    QString stateFile {};
    QString destinationFolder {};
    // Empty means that the session has no archive state yet, which makes this write a first
    // archive with a journal around it.
    std::optional<ArchiveState> state {};
    // The record as read, and what its outside edits leave to write.
    std::optional<CurrentRecord> current {};
    TakenIn taken {};
    // What is written, and where.
    Doc::Document document {};
    QString finalText {};
    QString finalHash {};
    QString target {};
    // Set only when the current record lies at another path than the target, that is, when the
    // file has to move.
    std::optional<QString> source {};
    // What the session's state files say once it is written.
    PresentationSnapshot snapshot {};
    ArchiveState newState {};
    bool firstArchive = false;
};

// The session the request names, and the application's document of it.
velmora::Result<void> resolveSession(ArchiveCall& call)
{
    const ArchiveRequest& request = call.request;
    if (auto valid = validate(call.environment); !valid)
        return std::unexpected(valid.error());
    call.sessionDirectory = CanonicalPath::standardized(request.sessionDirectory);
    // The session directory's name must be a UUID. It is parsed and formatted again, so the ID
    // used in the session marker and in comparisons does not depend on how the folder name is
    // written.
    const std::optional<QUuid> uuid = UuidText::parse(QFileInfo(call.sessionDirectory).fileName());
    if (!uuid)
        return std::unexpected(Error(ArchiveError::invalidArchiveState));
    call.sessionID = UuidText::format(*uuid);

    call.manifest = readManifest(call.sessionDirectory);
    call.purpose = effectiveArchivePurpose(
        request.purpose, call.manifest ? call.manifest->isManualNote : std::nullopt);

    // appDocument() makes the same export again and returns none both for an empty body and for
    // one that does not parse. Testing the body here first keeps the two apart: empty is a file
    // write error, unparsable an invalid archive state.
    const QString body = LongSessionMarkdownExporter::document(request.title, request.overview,
        request.insights, request.structuredText, request.rawText, request.language);
    if (body.isEmpty())
        return std::unexpected(
            Error(FileError::make(FileErrorCode::NSFileWriteUnknownError, call.sessionDirectory)));
    call.app = appDocument(call.sessionID, request.title, request.overview, request.insights,
        request.structuredText, request.rawText, request.language);
    if (!call.app)
        return std::unexpected(Error(ArchiveError::invalidArchiveState));
    // Rendered from the parsed document and not taken from the exported body, so that it can be
    // compared directly with the text of a record file when outside edits are taken in.
    call.appText = call.app->text(call.sessionID);
    return {};
}

// The records root, whether it is the shared library, and there a record
// deleted in the library is not made again.
velmora::Result<void> resolveRoot(ArchiveCall& call)
{
    const auto resolvedRoot = resolvedRecordsRoot(call.request.baseDirectory, call.folders.roots);
    if (!resolvedRoot)
        return std::unexpected(resolvedRoot.error());
    call.root = *resolvedRoot;
    call.shared = isSharedLibraryRoot(call.request, call.root, call.folders.roots);

    if (call.shared) {
        // The manifest is read afresh instead of using call.manifest, so a deletion noted since
        // resolveSession() is seen. The deletion can be known from the manifest or from the
        // identities kept for the root, and either one stops the write.
        const std::optional<LongSessionTranscriptStore::Manifest> again = readManifest(call.sessionDirectory);
        if (again && again->sharedRecordDeletedAt)
            return std::unexpected(Error(ArchiveError::archivedDocumentMissing));
        if (sharedDeletedDocumentIdentities(call.root).contains(call.sessionID))
            return std::unexpected(Error(ArchiveError::archivedDocumentMissing));
    }
    return {};
}

// What earlier writes left: a first record a crash interrupted, one written
// but not committed, the legacy default folders; then where the record
// belongs.
velmora::Result<void> finishEarlierWrites(ArchiveCall& call)
{
    const ArchiveWriteEnvironment& environment = call.environment;
    const FolderOperationEnvironment& folders = call.folders;
    // Null for a write that belongs to no pass. Within a pass, later writes reuse its markers, its
    // migrated root and its open root.
    ArchivePass* pass = environment.pass.get();
    const CloudConflictProbe probe = [&](const QString& path) { return probeConflict(environment, path); };
    if (auto recovered = recoverPendingFirstArchive(
            call.sessionDirectory, call.root, call.shared, probe, folders.files, environment.afterStep);
        !recovered)
        return std::unexpected(recovered.error());

    // The state file is looked for only after the recovery above has run, so the test below sees
    // whatever the recovery left there.
    call.stateFile = QDir(call.sessionDirectory).filePath(stateFileName());
    // Adoption is tried only for a session without a state file under a root that exists: with a
    // state the record is already known, and without a root there is no file to find.
    if (!FileStamp::mayExist(call.stateFile) && FileStamp::mayExist(call.root)) {
        if (auto adopted = adoptUncommittedFirstArchive(call.sessionDirectory, call.root, call.sessionID,
                *call.app, call.request.insights, call.purpose, call.shared, probe, folders.files,
                folders.store.clock.wallNow(), pass ? &pass->markers : nullptr);
            !adopted)
            return std::unexpected(adopted.error());
    }

    // Once per root in a pass: its later writes find nothing left to migrate.
    if (!pass || pass->migratedRoot != call.root) {
        if (auto migrated = migrateLegacyDefaultDirectoriesAt(call.root, folders.sessionsBaseDirectory, folders,
                QDir(ExecuteSafetyGate::productVelmoraSupportRoot())
                    .filePath(QStringLiteral("folder-delete-recovery-v1")));
            !migrated)
            return std::unexpected(migrated.error());
        if (pass)
            pass->migratedRoot = call.root;
    }

    const bool chinesePath = usesChinesePath(call.request.preferredLanguages);
    call.destinationFolder = archiveDestinationDirectory(
        call.root, call.request.configuredFolderName, call.purpose, chinesePath);
    return {};
}

// The session's archive state, when it has one.
velmora::Result<void> loadArchiveState(ArchiveCall& call)
{
    // A missing state file is no error and leaves call.state empty. One that is there but cannot
    // be loaded stops the write; taking it for a first archive would ignore the record the session
    // already has.
    if (!FileStamp::mayExist(call.stateFile))
        return {};
    auto loaded = loadState(call.sessionDirectory);
    if (!loaded)
        return std::unexpected(Error(ArchiveError::invalidArchiveState));
    call.state = *loaded;
    return {};
}

// The records root opened (into `opened`, or the pass's for the writes
// after its first); the first record of a new root makes the root.
velmora::Result<const RootAccess*> openRoot(const ArchiveCall& call, std::optional<RootAccess>& opened)
{
    ArchivePass* pass = call.environment.pass.get();
    // The path is compared as well as the presence of an open root, because writes in one pass may
    // go to different roots.
    if (pass && pass->root && pass->rootPath == call.root)
        return &*pass->root;
    if (!FileStamp::mayExist(call.root) && !QDir().mkpath(call.root))
        return std::unexpected(Error(FileError::make(FileErrorCode::NSFileWriteUnknownError, call.root)));
    auto access = RootAccess::open(call.root);
    if (!access)
        return std::unexpected(Error(access.error()));
    // The returned pointer points into the pass or into the caller's `opened`, so that object must
    // stay alive and unchanged while the access is used. Root and path are replaced only after a
    // successful open; a failed one leaves the pass's earlier pair matching.
    std::optional<RootAccess>& into = pass ? pass->root : opened;
    into.emplace(std::move(*access));
    if (pass)
        pass->rootPath = call.root;
    return &*into;
}

// The record the state names read as it is now, checked against the edit's
// baseline and merged with the edits made in it outside.
velmora::Result<void> readAndTakeIn(ArchiveCall& call, const RootAccess& access)
{
    // Without a state no file is read and the application's document is what gets written.
    call.taken.document = *call.app;
    if (!call.state)
        return {};
    // This path comes from a stored file, so it must be inside the root and end in .md before
    // anything is read from it.
    const QString currentPath = CanonicalPath::standardized(call.state->filePath);
    if (!isSafeRecordPath(currentPath, call.root))
        return std::unexpected(Error(ArchiveError::unsafeArchivePath));
    // A record the state names but which is gone is reported and not written anew; its absence may
    // be a deletion made outside.
    if (!FileStamp::mayExist(currentPath))
        return std::unexpected(Error(ArchiveError::archivedDocumentMissing));
    auto read = readCurrentRecord(access, currentPath);
    if (!read)
        return std::unexpected(read.error());
    call.current = *read;
    auto merged = takeInExternalEdits(
        call.request, *call.state, *call.current, *call.app, call.appText, call.sessionID, call.environment);
    if (!merged)
        return std::unexpected(merged.error());
    call.taken = *merged;
    return {};
}

// The document to write, its metadata line and its text.
void compose(ArchiveCall& call)
{
    call.document = call.taken.document;
    // Set before the comparison and the rendering below, since both work on the document with its
    // metadata line.
    setMetadataLine(call.document, call.request, call.environment, call.current, call.taken.currentDocument,
        *call.app, call.state, call.manifest);
    // A record that already says what would be written keeps its bytes (an
    // outside program's line ends and spacing included).
    const bool keepsFileText = call.current && call.state && call.state->contentSHA256
        && call.taken.currentDocument && Doc::sameRecordContent(call.document, *call.taken.currentDocument);
    // Keeping the file's text also makes finalText equal to current->text, which is the condition
    // on which moveAndWrite() skips the write. A state without a content hash does not get this
    // treatment, and its document is rendered.
    call.finalText = keepsFileText ? call.current->text : call.document.text(call.sessionID);
    call.finalHash = LongSessionStableSHA256::hexDigest(call.finalText);
}

// Where the record goes (its folder made), and the file it moves from.
velmora::Result<void> resolveTarget(ArchiveCall& call, const RootAccess& access)
{
    const ArchiveRequest& request = call.request;
    // The name is built from the title of the merged document and not from request.title, so a
    // title taken from an outside edit also counts for the file name.
    const QString desired = CanonicalPath::standardized(
        QDir(call.destinationFolder)
            .filePath(recordFileName(call.purpose, call.document.semantic.title, request.startedAt,
                request.preferredLanguages, call.environment.calendar.timeZone())));
    if (!isSafeArchiveLocation(desired, call.root))
        return std::unexpected(Error(ArchiveError::unsafeArchivePath));
    // The desired path is only a proposal. archiveTargetURL() settles the target from it together
    // with the current path, the state, the title hash and the folder names.
    ArchiveTargetQuestion question;
    question.desiredURL = desired;
    question.state = call.state;
    if (call.current)
        question.currentURL = call.current->path;
    question.externalTitleChanged = call.taken.externalTitleChanged;
    question.documentTitleHash = call.document.sectionHashes().title;
    question.isLegacyRecord = call.taken.legacyDiffering;
    question.requestedFolderName = request.configuredFolderName;
    question.root = call.root;
    question.destinationFolder = call.destinationFolder;
    call.target = CanonicalPath::standardized(archiveTargetURL(question));

    const auto targetRelative = relativeToRoot(access, call.target);
    if (!targetRelative)
        return std::unexpected(targetRelative.error());
    const QString targetFolderRelative = QFileInfo(*targetRelative).path();
    // A dot means that the target lies directly in the root and needs no folder. For "Notes/a.md"
    // the folder is "Notes"; for "a.md" it is ".".
    if (targetFolderRelative != QStringLiteral(".")) {
        if (auto made = access.makeFolders(targetFolderRelative); !made)
            return std::unexpected(Error(made.error()));
    }
    // The earlier check was of the desired path, and the target may be another one. This one also
    // runs after the folders were made, so it judges the path as it now exists on disk.
    if (!isSafeRecordPath(call.target, call.root))
        return std::unexpected(Error(ArchiveError::unsafeArchivePath));
    call.source = call.current && call.current->path != call.target
        ? std::optional<QString>(call.current->path)
        : std::nullopt;
    return {};
}

// What the state files say once the record is written.
void prepareStateFiles(ArchiveCall& call)
{
    // One reading of the clock serves both the snapshot's synchronizedAt and the creation time of
    // insights rebuilt from the record. saveStateFiles() relies on the two being equal to
    // recognize such insights.
    const QDateTime now = call.folders.store.clock.wallNow();
    call.snapshot
        = snapshotOf(call.document, call.finalHash, *call.app, call.request.insights, call.purpose, now);
    call.newState.filePath = call.target;
    call.newState.contentSHA256 = call.finalHash;
    // The merged document's hashes are kept beside the application's own. Where they differ, the
    // section came from outside: after an outside edit to the overview only the two overview
    // hashes differ, and the next merge can tell whose version the file holds.
    call.newState.sectionSHA256 = call.document.sectionHashes();
    call.newState.appSectionSHA256 = call.app->sectionHashes();
    call.firstArchive = !call.state.has_value();
}

// The file changes of one archive() call, under the records root's lock:
// the record moved from `from` (when given) and written at `to`, a first
// record journaled around it, then the session's state files.
class RecordWrite {
public:
    RecordWrite(const ArchiveCall& call, const RootAccess::Locked& held, const std::optional<QString>& from,
        const QString& to)
        : m_call(call), m_held(held), m_from(from), m_to(to)
    {
    }
    // m_call is a reference, and the constructor above would accept a temporary that is gone
    // before run() is called. Deleting this overload turns that into a compile error.
    RecordWrite(const ArchiveCall&& call, const RootAccess::Locked& held, const std::optional<QString>& from,
        const QString& to)
        = delete;

    // The order matters. All checks come first, so a refusal leaves the record untouched; a first
    // record's journal is saved before its file is made and removed only after snapshot and state
    // are saved, so an interruption in between leaves a journal for recoverPendingFirstArchive().
    velmora::Result<void> run()
    {
        if (auto checked = checkPaths(); !checked)
            return checked;
        if (auto conflicts = checkCloudConflicts(); !conflicts)
            return conflicts;
        if (auto unchanged = checkRecordUnchanged(); !unchanged)
            return unchanged;
        if (auto saved = savePending(); !saved)
            return saved;
        if (auto written = moveAndWrite(); !written)
            return written;
        announce(m_call.environment, ArchiveWriteStep::recordWritten);
        if (auto verified = readBackFirstArchive(); !verified)
            return verified;
        if (auto saved = saveStateFiles(); !saved)
            return saved;
        announce(m_call.environment, ArchiveWriteStep::stateSaved);
        return removePending();
    }

private:
    // The caller's veto, the paths inside the root, and below it.
    velmora::Result<void> checkPaths()
    {
        if (auto valid = validate(m_call.environment); !valid)
            return valid;
        // Both paths are checked again because they arrive through coordinateArchiveWrite() and
        // time has passed since resolveTarget(). The relative forms computed below are what the
        // locked root's operations use.
        if (!isSafeRecordPath(m_to, m_call.root) || (m_from && !isSafeRecordPath(*m_from, m_call.root)))
            return fail(ArchiveError::unsafeArchivePath);
        const auto toRelative = relativeToRoot(m_held.access(), m_to);
        if (!toRelative)
            return std::unexpected(toRelative.error());
        m_toRelative = *toRelative;
        if (m_from) {
            auto relative = relativeToRoot(m_held.access(), *m_from);
            if (!relative)
                return std::unexpected(relative.error());
            m_fromRelative = *relative;
        }
        return {};
    }

    // In the shared library, no unresolved cloud versions of either file.
    velmora::Result<void> checkCloudConflicts() const
    {
        if (!m_call.shared)
            return {};
        for (const std::optional<QString>& path : { m_from, std::optional<QString>(m_to) }) {
            if (!path || !FileStamp::mayExist(*path))
                continue;
            const auto conflicted = probeConflict(m_call.environment, *path);
            // A probe that fails stops the write just as a conflict does, since it has not shown
            // that the file is free of one.
            if (!conflicted)
                return std::unexpected(conflicted.error());
            if (*conflicted)
                return fail(ArchiveError::archivedDocumentCloudConflict);
        }
        return {};
    }

    // The record is still what was read, and nothing took the target.
    velmora::Result<void> checkRecordUnchanged() const
    {
        const std::optional<CurrentRecord>& current = m_call.current;
        // Three cases. For a move from a.md to b.md, a.md must be the record that was read and
        // b.md must not exist. For a write in place the target must be that record. Otherwise the
        // target must not exist. `current` can be dereferenced because a source path is set only
        // together with it.
        if (m_from) {
            if (auto same = requireSameRecord(*current, *m_from); !same)
                return same;
            if (FileStamp::mayExist(m_to))
                return fail(ArchiveError::archivedDocumentChangedDuringWrite);
        } else if (current && current->path == m_to) {
            if (auto same = requireSameRecord(*current, m_to); !same)
                return same;
        } else if (FileStamp::mayExist(m_to)) {
            return fail(ArchiveError::archivedDocumentChangedDuringWrite);
        }
        return {};
    }

    // A first record's journal, saved before its file is made.
    velmora::Result<void> savePending()
    {
        if (!m_call.firstArchive)
            return {};
        m_pending.transactionID = QUuid::createUuid();
        m_pending.sessionID = m_call.sessionID;
        m_pending.rootPath = resolvingExistingAncestorSymlinks(m_call.root);
        const auto rootIdentity = directoryIdentity(m_call.root);
        const auto sessionIdentity = directoryIdentity(m_call.sessionDirectory);
        // The target's folder already exists here, because resolveTarget() made it; its identity
        // could not be taken otherwise.
        const auto parentIdentity = directoryIdentity(QFileInfo(m_to).path());
        if (!rootIdentity)
            return std::unexpected(rootIdentity.error());
        if (!sessionIdentity)
            return std::unexpected(sessionIdentity.error());
        if (!parentIdentity)
            return std::unexpected(parentIdentity.error());
        m_pending.rootIdentity = *rootIdentity;
        m_pending.sessionIdentity = *sessionIdentity;
        m_pending.parentIdentity = *parentIdentity;
        // The journal carries the complete state and snapshot that saveStateFiles() would save
        // later. The document's identity is still open, as the file does not exist yet.
        m_pending.state = m_call.newState;
        m_pending.presentation = m_call.snapshot;
        auto saved = savePendingFirstArchive(m_pending, m_call.sessionDirectory, std::nullopt,
            m_call.folders.files, m_call.environment.faultHook);
        if (!saved)
            return std::unexpected(saved.error());
        // The bytes as saved are kept because the later update and the removal of the journal hand
        // them back to name the version they expect.
        m_pendingBytes = *saved;
        announce(m_call.environment, ArchiveWriteStep::pendingSaved);
        return {};
    }

    // A first record's journal goes when its file is not there.
    void dropPendingUnlessWritten()
    {
        // Does nothing unless a journal was saved. If a file is at the target in spite of the
        // failure, the journal stays, so that the recovery at the next archive() can deal with the
        // two together.
        if (m_pendingBytes && !FileStamp::mayExist(m_to))
            (void)removePendingFirstArchive(m_call.sessionDirectory, *m_pendingBytes, m_call.folders.files);
    }

    // Puts the record back where and as it was after a failed move, only
    // while the file still holds what this write left there.
    void rollBack()
    {
        // Only a moved record is put back. A failed write in place or of a first record changes
        // nothing here.
        if (!m_moved)
            return;
        const CurrentRecord& current = *m_call.current;
        bool restored = false;
        // Once the write succeeded the file should hold the new text; before that it still holds
        // the old text at its new place.
        const QString leftText = m_wrote ? m_call.finalText : current.text;
        // The identity is taken before and after the text is read, so the text is known to belong
        // to one and the same item. The old path must also be free, or the move back would meet
        // another file.
        const auto before = fileIdentity(m_to, ItemType::regularFile);
        if (before && !FileStamp::mayExist(*m_from)) {
            const auto left = readIdentityDocument(m_to);
            const auto after = fileIdentity(m_to, ItemType::regularFile);
            if (left && *left == leftText && after && *after == *before) {
                // The old text is restored at the new place first and the file moved back after
                // that. If the content no longer matches, the first step fails, the move is not
                // tried, and the file stays where it is.
                const auto written = m_held.compareAndWrite(
                    m_toRelative, ExpectedContent::bytes(leftText.toUtf8()), current.text.toUtf8());
                restored = written && m_held.move(m_toRelative, *m_fromRelative).has_value();
            }
        }
        if (!restored)
            TROVLOG_ERROR(Trovlog::general,
                "RecordArchive: preserved document after archive rollback could not complete");
    }

    // Returns the error that caused the failure whether or not the rollback succeeded; a failed
    // rollback shows only in the log.
    velmora::Result<void> failAfterWrite(const Error& error)
    {
        rollBack();
        return std::unexpected(error);
    }

    // The record moved to its place, and written unless it holds the text.
    velmora::Result<void> moveAndWrite()
    {
        // Nothing has been moved or written yet, so a journal saved a moment ago can be removed
        // without looking at the target.
        if (auto valid = validate(m_call.environment); !valid) {
            if (m_pendingBytes)
                (void)removePendingFirstArchive(
                    m_call.sessionDirectory, *m_pendingBytes, m_call.folders.files);
            return valid;
        }
        // The move comes before the write, so the content check below finds the old text at the
        // new path. m_moved is set only after the move succeeded, which is what lets rollBack()
        // act.
        if (m_from) {
            if (auto movedNow = m_held.move(*m_fromRelative, m_toRelative); !movedNow) {
                dropPendingUnlessWritten();
                return std::unexpected(Error(movedNow.error()));
            }
            m_moved = true;
        }
        const std::optional<CurrentRecord>& current = m_call.current;
        // Only a record that stays in place can skip the write. After a move the text is written
        // even when it is the same.
        m_skipWrite = !m_from && current && current->text == m_call.finalText;
        if (m_skipWrite)
            return {};
        // A moved or in-place record must still hold the text that was read. In the other case the
        // file must be absent, so one that appeared after checkRecordUnchanged() is not
        // overwritten.
        const ExpectedContent expected = current && (m_from || current->path == m_to)
            ? ExpectedContent::bytes(current->text.toUtf8())
            : ExpectedContent::absent();
        auto written = m_held.compareAndWrite(m_toRelative, expected, m_call.finalText.toUtf8());
        if (!written) {
            dropPendingUnlessWritten();
            return failAfterWrite(fromWrite(written.error()));
        }
        m_wrote = true;
        return {};
    }

    // A first record's file read back for its identity, which completes its
    // journal.
    velmora::Result<void> readBackFirstArchive()
    {
        if (!m_call.firstArchive)
            return {};
        // The file is identified by the session ID it carries as well as by its path. On failure
        // the record and its journal both stay where they are.
        const auto identity = verifiedFileIdentity(m_to, m_call.sessionID);
        if (!identity)
            return std::unexpected(identity.error());
        m_pending.documentIdentity = *identity;
        // The earlier bytes name the journal version being replaced, and m_pendingBytes then takes
        // the new ones; removePending() would otherwise offer an outdated version.
        auto saved = savePendingFirstArchive(m_pending, m_call.sessionDirectory, m_pendingBytes,
            m_call.folders.files, m_call.environment.faultHook);
        if (!saved)
            return std::unexpected(saved.error());
        m_pendingBytes = *saved;
        announce(m_call.environment, ArchiveWriteStep::pendingUpdated);
        return {};
    }

    // The presentation snapshot and the state. A record left as it was
    // keeps state files that already say so: reading a record back writes
    // nothing.
    velmora::Result<void> saveStateFiles()
    {
        const PresentationSnapshot& snapshot = m_call.snapshot;
        // The stored snapshot is loaded only when the write was skipped; after a real write the
        // snapshot is saved in any case.
        const bool snapshotCurrent = m_skipWrite && [&] {
            auto stored = loadPresentationSnapshot(m_call.sessionDirectory);
            if (!stored)
                return false;
            // Only the moment of this write differs: the snapshot's, and
            // that of insights read from the record.
            stored->synchronizedAt = snapshot.synchronizedAt;
            // Say the stored snapshot is from 10:00 and this call from 11:00. An insight rebuilt
            // now carries 11:00, so the stored one is set to 11:00 and compares equal; an
            // application insight with its own time of 9:30 is compared as it stands. Lists of
            // different length are walked to the shorter end and then fail the comparison.
            for (qsizetype i = 0; i < std::min(stored->insights.size(), snapshot.insights.size()); ++i) {
                if (snapshot.insights[i].createdAt == snapshot.synchronizedAt)
                    stored->insights[i].createdAt = snapshot.synchronizedAt;
            }
            return *stored == snapshot;
        }();
        if (!snapshotCurrent) {
            if (auto saved = savePresentationSnapshot(snapshot, m_call.sessionDirectory); !saved)
                return failAfterWrite(saved.error());
        }
        // The state is left alone only if the record was not written and the loaded state equals
        // the new one. A change in the application's section hashes alone is therefore still
        // saved.
        if (!(m_skipWrite && m_call.state && *m_call.state == m_call.newState)) {
            if (auto saved = saveState(m_call.newState, m_call.stateFile); !saved)
                return failAfterWrite(saved.error());
        }
        return {};
    }

    // A first record's journal goes once its state files are saved.
    velmora::Result<void> removePending()
    {
        if (!m_call.firstArchive)
            return {};
        // m_pendingBytes is set here, because savePending() fills it for a first archive or ends
        // the run.
        if (auto removed
            = removePendingFirstArchive(m_call.sessionDirectory, *m_pendingBytes, m_call.folders.files);
            !removed)
            return std::unexpected(removed.error());
        announce(m_call.environment, ArchiveWriteStep::pendingRemoved);
        return {};
    }

    const ArchiveCall& m_call;
    const RootAccess::Locked& m_held;
    // Copies, which share the caller's data.
    const std::optional<QString> m_from;
    const QString m_to;
    QString m_toRelative;
    std::optional<QString> m_fromRelative;
    PendingFirstArchive m_pending;
    // Set only for a first archive: the journal's bytes as last saved.
    std::optional<QByteArray> m_pendingBytes;
    bool m_moved = false;
    bool m_wrote = false;
    bool m_skipWrite = false;
};

} // namespace

// Builds items from what the record's text holds. Sequence numbers are given anew from 1 in the
// order of the record, and the items all share the creation time passed in.
QList<LongSessionInsightItem> insightItemsFromRecord(
    const QList<Doc::ParsedInsight>& insights, const QDateTime& createdAt)
{
    QList<LongSessionInsightItem> items;
    items.reserve(insights.size());
    for (qsizetype i = 0; i < insights.size(); ++i) {
        const Doc::ParsedInsight& parsed = insights[i];
        LongSessionInsightItem item;
        item.seq = i + 1;
        item.point = parsed.point;
        item.detail = parsed.detail;
        item.createdAt = createdAt;
        // The default, which also stays when the placement names an outcome kind that is not
        // recognized.
        item.kind = LongSessionInsightKind::discussion;
        if (parsed.meetingPlacement && parsed.meetingPlacement->outcomeKind) {
            if (const auto kind = longSessionInsightKindFromString(*parsed.meetingPlacement->outcomeKind))
                item.kind = *kind;
        }
        item.evidencePolicy = LongSessionInsightEvidencePolicy::userAuthoredRecordV1;
        item.personalPlacement = parsed.personalPlacement;
        item.meetingPlacement = parsed.meetingPlacement;
        items.append(item);
    }
    return items;
}

// Appends the session marker to the export and reads the result with the same parser that
// takeInExternalEdits() uses on the file, so both sides of a merge are documents of the same form.
// None means an empty export or a text that does not parse.
std::optional<Doc::Document> appDocument(const QString& sessionID, const QString& title,
    const std::optional<QString>& overview, const QList<LongSessionInsightItem>& insights,
    const QString& structuredText, const QString& rawText, AppLanguage language)
{
    const QString body
        = LongSessionMarkdownExporter::document(title, overview, insights, structuredText, rawText, language);
    if (body.isEmpty())
        return std::nullopt;
    return Doc::parse(
        body + QStringLiteral("\n\n<!-- velmora-session:") + sessionID + QStringLiteral(" -->\n"), sessionID);
}

velmora::Result<ArchiveResult> archive(
    const ArchiveRequest& request, const ArchiveWriteEnvironment& environment)
{
    // Held until archive() returns, so the reads that decide what to write and the write itself
    // are not interleaved with another holder of this lock.
    std::lock_guard guard(synchronizationLock());
    ArchiveCall call { request, environment };
    if (auto resolved = resolveSession(call); !resolved)
        return std::unexpected(resolved.error());
    if (auto resolved = resolveRoot(call); !resolved)
        return std::unexpected(resolved.error());
    if (auto finished = finishEarlierWrites(call); !finished)
        return std::unexpected(finished.error());
    if (auto loaded = loadArchiveState(call); !loaded)
        return std::unexpected(loaded.error());
    // Declared here because `access` may point into it and is used down to the coordinated write.
    std::optional<RootAccess> opened;
    const auto access = openRoot(call, opened);
    if (!access)
        return std::unexpected(access.error());
    if (auto taken = readAndTakeIn(call, **access); !taken)
        return std::unexpected(taken.error());
    compose(call);
    if (auto resolved = resolveTarget(call, **access); !resolved)
        return std::unexpected(resolved.error());
    prepareStateFiles(call);

    // The paths are taken from the arguments and not from `call`, so the write acts on what
    // coordinateArchiveWrite() hands it under the lock. `call` is complete by now, and RecordWrite
    // only reads it.
    const CoordinatedArchiveWrite writeBody
        = [&call](const RootAccess::Locked& held, const std::optional<QString>& from, const QString& to) {
              return RecordWrite(call, held, from, to).run();
          };
    if (auto written = coordinateArchiveWrite(**access, call.source, call.target, writeBody); !written) {
        TROVLOG_INFO(Trovlog::general, "RecordArchive: writing %s failed", call.target);
        return std::unexpected(written.error());
    }
    return ArchiveResult { call.target, call.destinationFolder, call.taken.externalChanges };
}

} // namespace velmora::LongSessionRecordArchive
