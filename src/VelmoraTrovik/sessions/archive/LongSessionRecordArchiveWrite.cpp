#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveWrite.h"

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

namespace {

velmora::Result<void> fail(ArchiveError error)
{
    return std::unexpected(Error(error));
}

bool isMarkdownPath(const QString& path)
{
    return path.endsWith(QStringLiteral(".md"), Qt::CaseInsensitive);
}

bool isSafeRecordPath(const QString& path, const QString& root)
{
    return isSafeArchiveLocation(path, root) && isMarkdownPath(path);
}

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
    const auto relative
        = CanonicalPath::relativeInside(resolvingExistingAncestorSymlinks(path), access.path());
    if (!relative)
        return std::unexpected(Error(ArchiveError::unsafeArchivePath));
    return *relative;
}

bool isSharedLibraryRoot(
    const ArchiveRequest& request, const QString& root, const RecordsRootSources& sources)
{
    if (request.sharedLibrary)
        return *request.sharedLibrary;
    return isManagedSharedLibraryRoot(root, sources);
}

Error fromWrite(const CompareAndWriteError& error)
{
    if (error.kind == CompareAndWriteError::Kind::file)
        return Error(error.file);
    return Error(ArchiveError::archivedDocumentChangedDuringWrite);
}

velmora::Result<FileIdentity> directoryIdentity(const QString& path)
{
    return fileIdentity(resolvingExistingAncestorSymlinks(path), ItemType::directory);
}

// The record as it was read before the write, and the file it was read from.
struct CurrentRecord {
    QString path;
    QString text;
    FileIdentity identity;
};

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
    if (auto unchanged = requireUnchangedArchive(path, current.text); !unchanged)
        return unchanged;
    const auto identity = fileIdentity(path, ItemType::regularFile);
    if (!identity)
        return std::unexpected(identity.error());
    if (*identity != current.identity)
        return fail(ArchiveError::archivedDocumentChangedDuringWrite);
    return {};
}

QString& hashOf(Doc::SectionHashes& hashes, Doc::Section section)
{
    switch (section) {
    case Doc::Section::overview:
        return hashes.overview;
    case Doc::Section::insights:
        return hashes.insights;
    case Doc::Section::structured:
        return hashes.structured;
    case Doc::Section::raw:
        break;
    }
    return hashes.raw;
}

// The file is what the state says, but the edit started from an older
// version: the file's baseline for it. What the file changed since the
// edit's baseline counts as the application's own only where the state took
// that component from the application; a component the state holds from
// elsewhere (another program's version kept over an edit) counts as changed
// outside since the edit's baseline. None when the edit names no older
// baseline of both sides.
std::optional<Doc::SectionHashes> fileBaselineSinceOlderEdit(
    const ArchiveState& state, const std::optional<EditingBaseline>& baseline)
{
    if (!baseline || !baseline->external || !baseline->app || baseline->contentHash == *state.contentSHA256)
        return std::nullopt;
    Doc::SectionHashes external = *state.sectionSHA256;
    const Doc::SectionHashes& apps = *state.appSectionSHA256;
    if (external.title != apps.title)
        external.title = baseline->external->title;
    for (Doc::Section section : Doc::kAllSections) {
        if (external.hash(section) != apps.hash(section))
            hashOf(external, section) = baseline->external->hash(section);
    }
    return external;
}

// What the outside edits leave to write.
struct TakenIn {
    Doc::Document document;
    bool externalChanges = false;
    bool externalTitleChanged = false;
    bool legacyDiffering = false;
    bool currentReadsAsRecord = false;
    std::optional<Doc::Document> currentDocument;
};

velmora::Result<TakenIn> takeInExternalEdits(const ArchiveRequest& request, const ArchiveState& state,
    const CurrentRecord& current, const Doc::Document& app, const QString& appText, const QString& sessionID,
    const ArchiveWriteEnvironment& environment)
{
    TakenIn taken;
    taken.document = app;
    const QString currentHash = LongSessionStableSHA256::hexDigest(current.text);
    const std::optional<Doc::Document> parsed = Doc::parse(current.text, sessionID);
    taken.currentDocument = parsed;
    taken.currentReadsAsRecord = parsed.has_value();

    // A file that is still exactly what this app wrote last holds no edit
    // made outside: an editing baseline older than that write only trails
    // the app's own publications (a continued record published after the
    // editor opened), and the edit is no concurrent one.
    const bool unchangedSinceOwnWrite = state.contentSHA256 && currentHash == *state.contentSHA256;
    const bool rejectConcurrentEdits = request.rejectConcurrentEdits && !unchangedSinceOwnWrite;

    if (rejectConcurrentEdits && request.editingBaseline
        && (!request.editingBaseline->external || !request.editingBaseline->app)
        && currentHash != request.editingBaseline->contentHash && current.text != appText)
        return std::unexpected(Error(ArchiveError::archivedDocumentModified));

    const auto applyMerge = [&](const Doc::MergeResult& merged) {
        taken.document = merged.document;
        taken.externalTitleChanged = merged.externalTitleChanged;
    };

    if (state.contentSHA256 && state.sectionSHA256 && state.appSectionSHA256) {
        if (!parsed)
            return std::unexpected(Error(ArchiveError::archivedDocumentModified));
        // An edit from before the application's last write is weighed
        // against what changed since its own baseline.
        const std::optional<Doc::SectionHashes> sinceOlderEdit
            = request.rejectConcurrentEdits && unchangedSinceOwnWrite
            ? fileBaselineSinceOlderEdit(state, request.editingBaseline)
            : std::nullopt;
        if (sinceOlderEdit
            && Doc::hasConcurrentEdits(*parsed, app, *sinceOlderEdit, *request.editingBaseline->app))
            return std::unexpected(Error(ArchiveError::archivedDocumentModified));
        if (rejectConcurrentEdits) {
            const Doc::SectionHashes externalBaseline
                = request.editingBaseline && request.editingBaseline->external
                ? *request.editingBaseline->external
                : *state.sectionSHA256;
            const Doc::SectionHashes appBaseline = request.editingBaseline && request.editingBaseline->app
                ? *request.editingBaseline->app
                : *state.appSectionSHA256;
            if (Doc::hasConcurrentEdits(*parsed, app, externalBaseline, appBaseline))
                return std::unexpected(Error(ArchiveError::archivedDocumentModified));
        }
        const Doc::MergeResult merged = sinceOlderEdit
            ? Doc::merge(*parsed, app, *sinceOlderEdit, *request.editingBaseline->app)
            : Doc::merge(*parsed, app, *state.sectionSHA256, *state.appSectionSHA256);
        applyMerge(merged);
        taken.externalChanges = merged.externalContentChanged || currentHash != *state.contentSHA256;
    } else if (state.contentSHA256 && state.sectionSHA256) {
        if (!parsed)
            return std::unexpected(Error(ArchiveError::archivedDocumentModified));
        applyMerge(Doc::mergeLegacyExternalEdit(*parsed, app, request.startedAt, environment.calendar));
        taken.externalChanges = current.text != appText;
    } else if (state.contentSHA256) {
        if (currentHash != *state.contentSHA256 && current.text != appText) {
            if (!parsed)
                return std::unexpected(Error(ArchiveError::archivedDocumentModified));
            applyMerge(Doc::mergeLegacyExternalEdit(*parsed, app, request.startedAt, environment.calendar));
            taken.externalChanges = true;
        }
    } else {
        const std::optional<QString> marker = sessionMarker(request.sessionDirectory);
        taken.legacyDiffering = isLegacyRecord(state, current.text, appText, marker.value_or(QString()));
    }

    if (parsed) {
        if (auto raw = requireNoContinuationRawConflict(request.sessionDirectory, *parsed, app, state); !raw)
            return std::unexpected(raw.error());
    }
    return taken;
}

void setMetadataLine(Doc::Document& document, const ArchiveRequest& request,
    const ArchiveWriteEnvironment& environment, const std::optional<CurrentRecord>& current,
    const std::optional<Doc::Document>& currentDocument, const Doc::Document& app,
    const std::optional<ArchiveState>& state,
    const std::optional<LongSessionTranscriptStore::Manifest>& manifest)
{
    const bool syncOn
        = environment.folders.roots.defaults.boolValue(RecordsSyncConfiguration::cloudEnabledKey);
    if (!syncOn && !document.portableMetadataLine)
        return;
    std::optional<MarkdownRecord> previous;
    if (current) {
        auto parsed
            = MarkdownRecord::parse(current->text, QUuid::createUuid(), request.startedAt, request.startedAt);
        if (parsed)
            previous = *parsed;
    }
    const Doc::SectionHashes hashes = document.sectionHashes();
    const bool unchanged = currentDocument && currentDocument->sectionHashes() == hashes;
    const QDateTime createdAt = previous ? previous->createdAt() : request.startedAt;
    const QDateTime modifiedAt = unchanged ? (previous ? previous->modifiedAt() : request.startedAt)
                                           : environment.folders.store.clock.wallNow();
    bool manualNote = false;
    if (manifest && manifest->isManualNote)
        manualNote = *manifest->isManualNote;
    else if (previous)
        manualNote = previous->isManualNote();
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
    snapshot.documentSHA256 = finalHash;
    snapshot.title = document.semantic.title;
    snapshot.overview = document.semantic.overview;
    snapshot.structuredText = document.semantic.structuredText;
    snapshot.rawText = document.semantic.rawText;
    snapshot.promptPurpose = purpose;
    snapshot.synchronizedAt = now;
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

velmora::Result<void> validate(const ArchiveWriteEnvironment& environment)
{
    if (environment.validateContext)
        return environment.validateContext();
    return {};
}

velmora::Result<bool> probeConflict(const ArchiveWriteEnvironment& environment, const QString& path)
{
    if (!environment.hasUnresolvedCloudConflict)
        return false;
    return environment.hasUnresolvedCloudConflict(path);
}

} // namespace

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
    std::lock_guard guard(synchronizationLock());
    const FolderOperationEnvironment& folders = environment.folders;

    if (auto valid = validate(environment); !valid)
        return std::unexpected(valid.error());
    const QString sessionDirectory = CanonicalPath::standardized(request.sessionDirectory);
    const std::optional<QUuid> uuid = UuidText::parse(QFileInfo(sessionDirectory).fileName());
    if (!uuid)
        return std::unexpected(Error(ArchiveError::invalidArchiveState));
    const QString sessionID = UuidText::format(*uuid);

    const std::optional<LongSessionTranscriptStore::Manifest> manifest = readManifest(sessionDirectory);
    const LongSessionPromptPurpose purpose
        = effectiveArchivePurpose(request.purpose, manifest ? manifest->isManualNote : std::nullopt);

    const QString body = LongSessionMarkdownExporter::document(request.title, request.overview,
        request.insights, request.structuredText, request.rawText, request.language);
    if (body.isEmpty())
        return std::unexpected(
            Error(FileError::make(FileErrorCode::NSFileWriteUnknownError, sessionDirectory)));
    const std::optional<Doc::Document> app = appDocument(sessionID, request.title, request.overview,
        request.insights, request.structuredText, request.rawText, request.language);
    if (!app)
        return std::unexpected(Error(ArchiveError::invalidArchiveState));
    const QString appText = app->text(sessionID);

    const auto resolvedRoot = resolvedRecordsRoot(request.baseDirectory, folders.roots);
    if (!resolvedRoot)
        return std::unexpected(resolvedRoot.error());
    const QString root = *resolvedRoot;
    const bool shared = isSharedLibraryRoot(request, root, folders.roots);

    if (shared) {
        const std::optional<LongSessionTranscriptStore::Manifest> again = readManifest(sessionDirectory);
        if (again && again->sharedRecordDeletedAt)
            return std::unexpected(Error(ArchiveError::archivedDocumentMissing));
        if (sharedDeletedDocumentIdentities(root).contains(sessionID))
            return std::unexpected(Error(ArchiveError::archivedDocumentMissing));
    }

    const CloudConflictProbe probe = [&](const QString& path) { return probeConflict(environment, path); };
    if (auto recovered = recoverPendingFirstArchive(
            sessionDirectory, root, shared, probe, folders.files, environment.afterStep);
        !recovered)
        return std::unexpected(recovered.error());

    const QString stateFile = QDir(sessionDirectory).filePath(stateFileName());
    if (!FileStamp::mayExist(stateFile) && FileStamp::mayExist(root)) {
        if (auto adopted = adoptUncommittedFirstArchive(sessionDirectory, root, sessionID, *app,
                request.insights, purpose, shared, probe, folders.files, folders.store.clock.wallNow());
            !adopted)
            return std::unexpected(adopted.error());
    }

    if (auto migrated = migrateLegacyDefaultDirectoriesAt(root, folders.sessionsBaseDirectory, folders,
            QDir(ExecuteSafetyGate::productVelmoraSupportRoot())
                .filePath(QStringLiteral("folder-delete-recovery-v1")));
        !migrated)
        return std::unexpected(migrated.error());

    const bool chinesePath = usesChinesePath(request.preferredLanguages);
    const QString destinationFolder
        = archiveDestinationDirectory(root, request.configuredFolderName, purpose, chinesePath);

    std::optional<ArchiveState> state;
    if (FileStamp::mayExist(stateFile)) {
        auto loaded = loadState(sessionDirectory);
        if (!loaded)
            return std::unexpected(Error(ArchiveError::invalidArchiveState));
        state = *loaded;
    }

    // The first record of a new root makes the root.
    if (!FileStamp::mayExist(root) && !QDir().mkpath(root))
        return std::unexpected(Error(FileError::make(FileErrorCode::NSFileWriteUnknownError, root)));
    auto access = RootAccess::open(root);
    if (!access)
        return std::unexpected(Error(access.error()));

    std::optional<CurrentRecord> current;
    TakenIn taken;
    taken.document = *app;
    if (state) {
        const QString currentPath = CanonicalPath::standardized(state->filePath);
        if (!isSafeRecordPath(currentPath, root))
            return std::unexpected(Error(ArchiveError::unsafeArchivePath));
        if (!FileStamp::mayExist(currentPath))
            return std::unexpected(Error(ArchiveError::archivedDocumentMissing));
        auto read = readCurrentRecord(*access, currentPath);
        if (!read)
            return std::unexpected(read.error());
        current = *read;
        auto merged = takeInExternalEdits(request, *state, *current, *app, appText, sessionID, environment);
        if (!merged)
            return std::unexpected(merged.error());
        taken = *merged;
    }
    Doc::Document document = taken.document;
    setMetadataLine(document, request, environment, current, taken.currentDocument, *app, state, manifest);
    // A record that already says what would be written keeps its bytes (an
    // outside program's line ends and spacing included).
    const bool keepsFileText = current && state && state->contentSHA256 && taken.currentDocument
        && Doc::sameRecordContent(document, *taken.currentDocument);
    const QString finalText = keepsFileText ? current->text : document.text(sessionID);
    const QString finalHash = LongSessionStableSHA256::hexDigest(finalText);

    const QString desired = CanonicalPath::standardized(
        QDir(destinationFolder)
            .filePath(recordFileName(purpose, document.semantic.title, request.startedAt,
                request.preferredLanguages, environment.calendar.timeZone())));
    if (!isSafeArchiveLocation(desired, root))
        return std::unexpected(Error(ArchiveError::unsafeArchivePath));
    ArchiveTargetQuestion question;
    question.desiredURL = desired;
    question.state = state;
    if (current)
        question.currentURL = current->path;
    question.externalTitleChanged = taken.externalTitleChanged;
    question.documentTitleHash = document.sectionHashes().title;
    question.isLegacyRecord = taken.legacyDiffering;
    question.requestedFolderName = request.configuredFolderName;
    question.root = root;
    question.destinationFolder = destinationFolder;
    const QString target = CanonicalPath::standardized(archiveTargetURL(question));

    const auto targetRelative = relativeToRoot(*access, target);
    if (!targetRelative)
        return std::unexpected(targetRelative.error());
    const QString targetFolderRelative = QFileInfo(*targetRelative).path();
    if (targetFolderRelative != QStringLiteral(".")) {
        if (auto made = access->makeFolders(targetFolderRelative); !made)
            return std::unexpected(Error(made.error()));
    }
    if (!isSafeRecordPath(target, root))
        return std::unexpected(Error(ArchiveError::unsafeArchivePath));
    const std::optional<QString> source
        = current && current->path != target ? std::optional<QString>(current->path) : std::nullopt;

    const QDateTime now = folders.store.clock.wallNow();
    const PresentationSnapshot snapshot
        = snapshotOf(document, finalHash, *app, request.insights, purpose, now);
    ArchiveState newState;
    newState.filePath = target;
    newState.contentSHA256 = finalHash;
    newState.sectionSHA256 = document.sectionHashes();
    newState.appSectionSHA256 = app->sectionHashes();
    const bool firstArchive = !state.has_value();

    const auto writeBody = [&](const RootAccess::Locked& held, const std::optional<QString>& from,
                               const QString& to) -> velmora::Result<void> {
        if (auto valid = validate(environment); !valid)
            return valid;
        if (!isSafeRecordPath(to, root) || (from && !isSafeRecordPath(*from, root)))
            return fail(ArchiveError::unsafeArchivePath);
        const auto toRelative = relativeToRoot(held.access(), to);
        if (!toRelative)
            return std::unexpected(toRelative.error());
        std::optional<QString> fromRelative;
        if (from) {
            auto relative = relativeToRoot(held.access(), *from);
            if (!relative)
                return std::unexpected(relative.error());
            fromRelative = *relative;
        }

        if (shared) {
            for (const std::optional<QString>& path : { from, std::optional<QString>(to) }) {
                if (!path || !FileStamp::mayExist(*path))
                    continue;
                const auto conflicted = probeConflict(environment, *path);
                if (!conflicted)
                    return std::unexpected(conflicted.error());
                if (*conflicted)
                    return fail(ArchiveError::archivedDocumentCloudConflict);
            }
        }

        if (from) {
            if (auto same = requireSameRecord(*current, *from); !same)
                return same;
            if (FileStamp::mayExist(to))
                return fail(ArchiveError::archivedDocumentChangedDuringWrite);
        } else if (current && current->path == to) {
            if (auto same = requireSameRecord(*current, to); !same)
                return same;
        } else if (FileStamp::mayExist(to)) {
            return fail(ArchiveError::archivedDocumentChangedDuringWrite);
        }

        std::optional<QByteArray> pendingBytes;
        PendingFirstArchive pending;
        if (firstArchive) {
            pending.transactionID = QUuid::createUuid();
            pending.sessionID = sessionID;
            pending.rootPath = resolvingExistingAncestorSymlinks(root);
            const auto rootIdentity = directoryIdentity(root);
            const auto sessionIdentity = directoryIdentity(sessionDirectory);
            const auto parentIdentity = directoryIdentity(QFileInfo(to).path());
            if (!rootIdentity)
                return std::unexpected(rootIdentity.error());
            if (!sessionIdentity)
                return std::unexpected(sessionIdentity.error());
            if (!parentIdentity)
                return std::unexpected(parentIdentity.error());
            pending.rootIdentity = *rootIdentity;
            pending.sessionIdentity = *sessionIdentity;
            pending.parentIdentity = *parentIdentity;
            pending.state = newState;
            pending.presentation = snapshot;
            auto saved = savePendingFirstArchive(
                pending, sessionDirectory, std::nullopt, folders.files, environment.faultHook);
            if (!saved)
                return std::unexpected(saved.error());
            pendingBytes = *saved;
            announce(environment, ArchiveWriteStep::pendingSaved);
        }

        bool wrote = false;
        bool moved = false;
        // Puts the record back where and as it was after a failed move,
        // only while the file still holds what this write left there.
        const auto rollBack = [&] {
            if (!moved)
                return;
            bool restored = false;
            const QString leftText = wrote ? finalText : current->text;
            const auto before = fileIdentity(to, ItemType::regularFile);
            if (before && !FileStamp::mayExist(*from)) {
                const auto left = readIdentityDocument(to);
                const auto after = fileIdentity(to, ItemType::regularFile);
                if (left && *left == leftText && after && *after == *before) {
                    const auto written = held.compareAndWrite(
                        *toRelative, ExpectedContent::bytes(leftText.toUtf8()), current->text.toUtf8());
                    restored = written && held.move(*toRelative, *fromRelative).has_value();
                }
            }
            if (!restored)
                TROVLOG_ERROR(Trovlog::general,
                    "RecordArchive: preserved document after archive rollback could not complete");
        };
        const auto failAfterWrite = [&](const Error& error) -> velmora::Result<void> {
            rollBack();
            return std::unexpected(error);
        };

        if (auto valid = validate(environment); !valid) {
            if (pendingBytes)
                (void)removePendingFirstArchive(sessionDirectory, *pendingBytes, folders.files);
            return valid;
        }
        if (from) {
            if (auto movedNow = held.move(*fromRelative, *toRelative); !movedNow) {
                if (pendingBytes && !FileStamp::mayExist(to))
                    (void)removePendingFirstArchive(sessionDirectory, *pendingBytes, folders.files);
                return std::unexpected(Error(movedNow.error()));
            }
            moved = true;
        }
        const bool skipWrite = !from && current && current->text == finalText;
        if (!skipWrite) {
            const ExpectedContent expected = current && (from || current->path == to)
                ? ExpectedContent::bytes(current->text.toUtf8())
                : ExpectedContent::absent();
            auto written = held.compareAndWrite(*toRelative, expected, finalText.toUtf8());
            if (!written) {
                if (pendingBytes && !FileStamp::mayExist(to))
                    (void)removePendingFirstArchive(sessionDirectory, *pendingBytes, folders.files);
                return failAfterWrite(fromWrite(written.error()));
            }
            wrote = true;
        }
        announce(environment, ArchiveWriteStep::recordWritten);

        if (firstArchive) {
            const auto identity = verifiedFileIdentity(to, sessionID);
            if (!identity)
                return std::unexpected(identity.error());
            pending.documentIdentity = *identity;
            auto saved = savePendingFirstArchive(
                pending, sessionDirectory, pendingBytes, folders.files, environment.faultHook);
            if (!saved)
                return std::unexpected(saved.error());
            pendingBytes = *saved;
            announce(environment, ArchiveWriteStep::pendingUpdated);
        }
        // A record left as it was keeps state files that already say so:
        // reading a record back writes nothing.
        const bool snapshotCurrent = skipWrite && [&] {
            auto stored = loadPresentationSnapshot(sessionDirectory);
            if (!stored)
                return false;
            // Only the moment of this write differs: the snapshot's, and
            // that of insights read from the record.
            stored->synchronizedAt = snapshot.synchronizedAt;
            for (qsizetype i = 0; i < std::min(stored->insights.size(), snapshot.insights.size()); ++i) {
                if (snapshot.insights[i].createdAt == snapshot.synchronizedAt)
                    stored->insights[i].createdAt = snapshot.synchronizedAt;
            }
            return *stored == snapshot;
        }();
        if (!snapshotCurrent) {
            if (auto saved = savePresentationSnapshot(snapshot, sessionDirectory); !saved)
                return failAfterWrite(saved.error());
        }
        if (!(skipWrite && state && *state == newState)) {
            if (auto saved = saveState(newState, stateFile); !saved)
                return failAfterWrite(saved.error());
        }
        announce(environment, ArchiveWriteStep::stateSaved);
        if (firstArchive) {
            if (auto removed = removePendingFirstArchive(sessionDirectory, *pendingBytes, folders.files);
                !removed)
                return std::unexpected(removed.error());
            announce(environment, ArchiveWriteStep::pendingRemoved);
        }
        return {};
    };

    if (auto written = coordinateArchiveWrite(*access, source, target, writeBody); !written) {
        TROVLOG_INFO(Trovlog::general, "RecordArchive: writing %s failed", target);
        return std::unexpected(written.error());
    }
    return ArchiveResult { target, destinationFolder, taken.externalChanges };
}

velmora::Result<KeptOutsideVersion> keepOutsideVersion(
    const ArchiveRequest& request, const ArchiveWriteEnvironment& environment)
{
    std::lock_guard guard(synchronizationLock());
    const FolderOperationEnvironment& folders = environment.folders;
    if (auto valid = validate(environment); !valid)
        return std::unexpected(valid.error());
    const QString sessionDirectory = CanonicalPath::standardized(request.sessionDirectory);
    const std::optional<QUuid> uuid = UuidText::parse(QFileInfo(sessionDirectory).fileName());
    if (!uuid)
        return std::unexpected(Error(ArchiveError::invalidArchiveState));
    const QString sessionID = UuidText::format(*uuid);
    const auto state = loadState(sessionDirectory);
    if (!state)
        return std::unexpected(Error(ArchiveError::invalidArchiveState));
    const std::optional<Doc::Document> app = appDocument(sessionID, request.title, request.overview,
        request.insights, request.structuredText, request.rawText, request.language);
    if (!app)
        return std::unexpected(Error(ArchiveError::invalidArchiveState));

    const auto resolvedRoot = resolvedRecordsRoot(request.baseDirectory, folders.roots);
    if (!resolvedRoot)
        return std::unexpected(resolvedRoot.error());
    const QString root = *resolvedRoot;
    const QString path = CanonicalPath::standardized(state->filePath);
    if (!isSafeRecordPath(path, root))
        return std::unexpected(Error(ArchiveError::unsafeArchivePath));
    auto access = RootAccess::open(root);
    if (!access)
        return std::unexpected(Error(access.error()));
    const auto current = readCurrentRecord(*access, path);
    if (!current)
        return std::unexpected(current.error());
    const auto relative = relativeToRoot(*access, path);
    if (!relative)
        return std::unexpected(relative.error());

    const bool shared = isSharedLibraryRoot(request, root, folders.roots);
    RecordConflictRecovery::Preservation preservation;
    preservation.current = current->text.toUtf8();
    preservation.candidate = app->text(sessionID).toUtf8();
    preservation.recordID = *uuid;
    preservation.relativePath = *relative;
    preservation.location = LibraryLocation { CanonicalPath::standardized(root),
        shared ? LibraryLocation::Kind::iCloud : LibraryLocation::Kind::local, QString(), std::nullopt,
        std::nullopt };
    preservation.directory = environment.conflictRecoveryDirectory;
    const auto kept = RecordConflictRecovery::preserve(preservation, folders.roots.drive);
    if (!kept)
        return std::unexpected(kept.error());
    TROVLOG_INFO(Trovlog::general, "RecordArchive: kept the record changed outside; the edit is in %s", *kept);

    const std::optional<Doc::Document> outside = Doc::parse(current->text, sessionID);
    if (!outside)
        return KeptOutsideVersion { *kept, false };
    // The file is now the edit's baseline on both sides: the application's
    // side is the session as it stands, the edit included, so that neither a
    // read-back nor the next write takes that edit into the file.
    const QString hash = LongSessionStableSHA256::hexDigest(current->text);
    ArchiveState rebased = *state;
    rebased.version = ArchiveState::kCurrentVersion;
    rebased.filePath = path;
    rebased.contentSHA256 = hash;
    rebased.sectionSHA256 = outside->sectionHashes();
    rebased.appSectionSHA256 = app->sectionHashes();
    const std::optional<LongSessionTranscriptStore::Manifest> manifest = readManifest(sessionDirectory);
    const LongSessionPromptPurpose purpose
        = effectiveArchivePurpose(request.purpose, manifest ? manifest->isManualNote : std::nullopt);
    const PresentationSnapshot snapshot
        = snapshotOf(*outside, hash, *app, request.insights, purpose, folders.store.clock.wallNow());
    if (auto same = requireSameRecord(*current, path); !same)
        return std::unexpected(same.error());
    if (auto saved = savePresentationSnapshot(snapshot, sessionDirectory); !saved)
        return std::unexpected(saved.error());
    if (auto saved = saveState(rebased, QDir(sessionDirectory).filePath(stateFileName())); !saved)
        return std::unexpected(saved.error());
    return KeptOutsideVersion { *kept, true };
}

} // namespace velmora::LongSessionRecordArchive
