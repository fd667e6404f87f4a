// Another program's version of a record, kept as a copy beside it before
// the record is written over.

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

using namespace detail;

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
    // The version the edit began from, as far as it is known: the caller's,
    // or the file as last read here when that is the file the edit saw.
    std::optional<QString> baseRaw = request.editingBaseRawText;
    if (!baseRaw && request.editingBaseline) {
        if (auto seen = loadPresentationSnapshot(sessionDirectory);
            seen && seen->documentSHA256 == request.editingBaseline->contentHash)
            baseRaw = seen->rawText;
    }
    if (baseRaw) {
        if (const auto base = appDocument(sessionID, request.title, request.overview, request.insights,
                request.structuredText, *baseRaw, request.language))
            preservation.base = base->text(sessionID).toUtf8();
    }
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
    // A title the person gave the session against another program's title
    // was not written: the session keeps it and shows it, and it is not the
    // title the file was last given from here, so the file's is never taken
    // over it. Both sides keep the title the edit started from as their
    // baseline: the other program's title going back to it is no change of
    // the file's, and the person's title is written then.
    bool titleKept = false;
    if (const std::optional<EditingBaseline>& baseline = request.editingBaseline;
        baseline && baseline->external && baseline->app) {
        const QString& fileTitle = rebased.sectionSHA256->title;
        const QString& appTitle = rebased.appSectionSHA256->title;
        titleKept = fileTitle != baseline->external->title && appTitle != baseline->app->title && fileTitle != appTitle;
        if (titleKept) {
            rebased.sectionSHA256->title = baseline->external->title;
            rebased.appSectionSHA256->title = baseline->app->title;
        }
    }
    const std::optional<LongSessionTranscriptStore::Manifest> manifest = readManifest(sessionDirectory);
    const LongSessionPromptPurpose purpose
        = effectiveArchivePurpose(request.purpose, manifest ? manifest->isManualNote : std::nullopt);
    PresentationSnapshot snapshot
        = snapshotOf(*outside, hash, *app, request.insights, purpose, folders.store.clock.wallNow());
    if (titleKept)
        snapshot.title = app->semantic.title;
    if (auto same = requireSameRecord(*current, path); !same)
        return std::unexpected(same.error());
    if (auto saved = savePresentationSnapshot(snapshot, sessionDirectory); !saved)
        return std::unexpected(saved.error());
    if (auto saved = saveState(rebased, QDir(sessionDirectory).filePath(stateFileName())); !saved)
        return std::unexpected(saved.error());
    return KeptOutsideVersion { *kept, true };
}

} // namespace velmora::LongSessionRecordArchive
