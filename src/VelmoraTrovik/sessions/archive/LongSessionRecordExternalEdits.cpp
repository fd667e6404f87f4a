/*
 * Merges edits made in a record file with the session's own content, and builds sessions from
 * records that have none. The merge path reads and parses the file, renders the session's files as
 * a second document, merges the two against the section hashes in the state, and commits while the
 * archive write is held. Each commit saves the snapshot before the state, both under one document
 * hash, and the title step afterwards reloads them and acts only when the hashes agree. The import
 * path fills a staging folder completely, state and snapshot included, before its content reaches
 * the sessions folder.
 */
#include "VelmoraTrovik/sessions/archive/LongSessionRecordExternalEdits.h"

#include "VelmoraTrovik/records/short/ShortRecordArchive.h"
#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordFolders.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordIdentity.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordMutations.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordRoot.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightState.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/sessions/store/PublishedTranscriptAssembler.h"
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"

#include "VelmoraRecords/document/MarkdownRecord.h"

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/files/AtomicFile.h"
#include "VelmoraBase/files/AtomicRename.h"
#include "VelmoraBase/files/CanonicalPath.h"
#include "VelmoraBase/files/FileStamp.h"
#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/files/RootAccess.h"
#include "VelmoraBase/hash/LongSessionStableSHA256.h"
#include "VelmoraBase/hash/UuidText.h"
#include "VelmoraBase/log/LogFormat.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraBase/text/Utf8Decoder.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

namespace velmora::LongSessionRecordArchive {

namespace Doc = LongSessionRecordDocument;

namespace {

// A file that cannot be read and bytes that do not decode give the same nullopt, so each caller
// decides what a loss means: empty text for clean.txt, no merge for the raw transcript, a mismatch
// where the result is compared with text read earlier.
std::optional<QString> readUtf8(const QString& path)
{
    const auto bytes = PosixFile::readFile(path);
    if (!bytes)
        return std::nullopt;
    auto text = Utf8Decoder::decode(*bytes);
    if (!text)
        return std::nullopt;
    return *text;
}

// The application's side of a session, from its own files.
struct SessionContent {
    // Filled even when the manifest has no title, because the neutral default stands in.
    QString title;
    // Absent when the manifest has no insights or marks them stale, which later lets the record
    // keep the overview it shows.
    std::optional<QString> overview;
    QList<LongSessionInsightItem> insights;
    QString structuredText;
    QString rawText;
    // Not part of the rendered document; it only travels into the presentation snapshot.
    LongSessionPromptPurpose purpose = LongSessionPromptPurpose::meeting;
};

// The raw text is handed in, not read here, so the text the caller tested for being blank is the
// one rendered. The language is the record's, which keeps a default title from differing merely
// because the application runs in another language.
SessionContent sessionContent(const QString& sessionDirectory,
    const LongSessionTranscriptStore::Manifest& manifest, const QString& rawText, AppLanguage language)
{
    SessionContent content;
    content.rawText = rawText;
    // Stale structured text is left out, as if clean.txt were missing. Both cases give an empty
    // string, and keepSectionsTheSessionLacks can then fall back on what the file shows.
    if (!manifest.structureSourceStale.value_or(false))
        content.structuredText
            = readUtf8(QDir(sessionDirectory).filePath(QStringLiteral("clean.txt"))).value_or(QString());
    if (manifest.insights && !manifest.insightsSourceStale.value_or(false)) {
        // Presence decides, not length: finalItems that exist but are empty still win over items.
        content.insights = manifest.insights->finalItems.value_or(manifest.insights->items);
        content.overview = manifest.insights->summary;
    }
    // The manual note flag outranks a stored prompt purpose; with neither, the purpose stays at
    // meeting.
    if (manifest.isManualNote.value_or(false))
        content.purpose = LongSessionPromptPurpose::personal;
    else if (manifest.insights && manifest.insights->promptPurpose)
        content.purpose = *manifest.insights->promptPurpose;
    // Trimming comes first, so a title of three spaces counts as missing and gets the default.
    const QString title = manifest.displayTitle.value_or(QString()).trimmed();
    content.title
        = title.isEmpty() ? LongSessionL10n::defaultNeutralSessionTitle(language, manifest.startedAt) : title;
    return content;
}

// The session's own files can lose a summary, insights or a draft without
// anyone asking (insights gone stale after a transcript edit, a draft
// cleared by a rerun): read back from the files, such a loss says nothing
// about what the person wants, so the record keeps the section it shows.
void keepSectionsTheSessionLacks(Doc::Document& merged, const Doc::Document& external)
{
    // Takes the file's block along with the semantic value, so that the two do not describe
    // different content for one section. When the file has no block for it, the merged one is left
    // as it is.
    const auto keep = [&](Doc::Section section) {
        if (const auto block = external.sectionBlocks.find(section); block != external.sectionBlocks.end())
            merged.sectionBlocks[section] = block->second;
    };
    // Fills gaps only. If the merge has no overview and the file says "Budget agreed", the file's
    // text is taken; an overview that is present in the merge stays, whatever the file says.
    if (!merged.semantic.overview && external.semantic.overview) {
        merged.semantic.overview = external.semantic.overview;
        keep(Doc::Section::overview);
    }
    // A list has no absent state, so empty stands for lacking. One merged item is enough to leave
    // the merge alone, even when the file lists five.
    if (merged.semantic.insights.isEmpty() && !external.semantic.insights.isEmpty()) {
        merged.semantic.insights = external.semantic.insights;
        keep(Doc::Section::insights);
    }
    if (!merged.semantic.structuredText && external.semantic.structuredText) {
        merged.semantic.structuredText = external.semantic.structuredText;
        keep(Doc::Section::structured);
    }
}

} // namespace

// Reading and merging happen before the archive write begins, and the write then proves that the
// file still holds the text that was merged. False covers the cases with nothing to do or nothing
// to compare; a file that reads but does not parse is an error, so the caller learns why it was
// left alone.
velmora::Result<bool> synchronizeExternalDocumentIfNeeded(const QString& sessionDirectory,
    const QString& file, const ArchiveState& state, const QString& root, bool isSharedLibrary,
    const CloudConflictProbe& hasUnresolvedCloudConflict, const FolderOperationEnvironment& environment,
    const Calendar& calendar, const std::function<void()>& afterRead)
{
    // Without the hash of the last written text there is nothing to measure a change against.
    if (!state.contentSHA256)
        return false;
    // The name of the session's folder is its ID, and a folder with any other name takes no part.
    const std::optional<QUuid> uuid
        = UuidText::parse(QFileInfo(CanonicalPath::standardized(sessionDirectory)).fileName());
    if (!uuid)
        return false;
    const QString sessionID = UuidText::format(*uuid);
    // A record that cannot be read, its root included, is no change.
    auto access = RootAccess::open(root);
    if (!access)
        return false;
    // Links are resolved before the comparison, so a path that leads out of the root through a
    // link yields no relative path and is refused.
    const auto relative
        = CanonicalPath::relativeInside(resolvingExistingAncestorSymlinks(file), access->path());
    if (!relative)
        return failure(ArchiveError::unsafeArchivePath);
    // This exact text is the reference for the whole run: it is hashed, parsed, compared with a
    // second reading and handed to the write as the expected content.
    std::optional<QString> fileText;
    if (const auto contents = access->read(*relative, RootAccess::kRecordMaxBytes)) {
        if (auto decoded = Utf8Decoder::decode(contents->bytes))
            fileText = *decoded;
    }
    if (!fileText)
        return false;
    // An unchanged file still goes on when the state lacks the application's section hashes. The
    // commit then stores both sets, and the next run with the same file ends here.
    const bool changedExternally = LongSessionStableSHA256::hexDigest(*fileText) != *state.contentSHA256;
    if (!changedExternally && state.appSectionSHA256)
        return false;
    const std::optional<Doc::Document> external = Doc::parse(*fileText, sessionID);
    if (!external)
        return failure(ArchiveError::archivedDocumentModified);

    const LongSessionTranscriptStore store(sessionDirectory, environment.store);
    const auto manifest = store.load();
    if (!manifest)
        return std::unexpected(manifest.error());
    // A blank transcript ends the run, since merging against it would make the session look as if
    // its whole text had been removed.
    const std::optional<QString> raw
        = readUtf8(LongSessionTranscriptStore::preferredRawURL(sessionDirectory));
    if (!raw || raw->trimmed().isEmpty())
        return false;
    const SessionContent content = sessionContent(sessionDirectory, *manifest, *raw, external->language);
    const std::optional<Doc::Document> app = appDocument(sessionID, content.title, content.overview,
        content.insights, content.structuredText, content.rawText, external->language);
    if (!app)
        return failure(ArchiveError::invalidArchiveState);

    // Needs both sides and the old state as they are, so it comes before the merge; a refusal here
    // leaves the file, the snapshot and the state untouched by this run.
    if (auto clear = requireNoContinuationRawConflict(sessionDirectory, *external, *app, state); !clear)
        return std::unexpected(clear.error());

    Doc::Document merged;
    // With "Call" as the last shared title, "Weekly call" in the file and "Budget call" in the
    // session make this true. If both sides became "Budget call", or only one changed, it is
    // false, and it is also false when either baseline is missing.
    const bool titleChangedOnBothSides = state.sectionSHA256 && state.appSectionSHA256
        && external->sectionHashes().title != state.sectionSHA256->title
        && app->sectionHashes().title != state.appSectionSHA256->title
        && external->sectionHashes().title != app->sectionHashes().title;
    if (state.sectionSHA256 && state.appSectionSHA256) {
        // Both sides changed the transcript since the last write: only a
        // conflict when they now disagree.
        const QString externalRaw = external->sectionHashes().raw;
        // With both baselines at R0, a file at R1 and a session at R2 conflict. R1 on both sides,
        // or R1 against an unchanged R0, goes on to the merge.
        const QString appRaw = app->sectionHashes().raw;
        if (appRaw != state.appSectionSHA256->raw && externalRaw != state.sectionSHA256->raw
            && externalRaw != appRaw)
            return failure(ArchiveError::continuationSourceConflict);
        merged = Doc::merge(*external, *app, *state.sectionSHA256, *state.appSectionSHA256).document;
    } else {
        // With a section baseline missing, nothing shows which side changed a section, so this
        // merge works from the two documents, the start time and the calendar.
        merged = Doc::mergeLegacyExternalEdit(*external, *app, manifest->startedAt, calendar).document;
    }
    // Has to run before the comparison below. Otherwise a section that only the session lost would
    // count as a difference and be written out of the record.
    keepSectionsTheSessionLacks(merged, *external);
    // A file that already says what the merge says keeps its bytes (its line
    // ends and spacing are another program's): only a change of content is
    // written back.
    const bool needsWrite = !sameRecordContent(merged, *external);
    // The hash belongs to the text the file will hold after the commit: its own text when nothing
    // is written, the rendered merge otherwise. A hash of the rendering in the first case would
    // make the file look changed on the next run.
    const QString mergedText = needsWrite ? merged.text(sessionID) : *fileText;
    const QString mergedHash = LongSessionStableSHA256::hexDigest(mergedText);

    // Runs last inside the write, once the file holds its final text. The snapshot goes before the
    // state: if saving the state fails, the old content hash remains, and a changed record is
    // still seen as changed next time.
    const auto commit = [&](const QString& path) -> velmora::Result<void> {
        const QDateTime now = environment.store.clock.wallNow();
        PresentationSnapshot snapshot;
        snapshot.version = kPresentationSnapshotVersion;
        // The same hash goes into the state below, and adoptMergedRecordTitle relies on the two
        // being equal.
        snapshot.documentSHA256 = mergedHash;
        snapshot.title = merged.semantic.title;
        snapshot.overview = merged.semantic.overview;
        snapshot.structuredText = merged.semantic.structuredText;
        snapshot.rawText = merged.semantic.rawText;
        snapshot.promptPurpose = content.purpose;
        snapshot.synchronizedAt = now;
        // The session's own items are kept as long as the merged insights and transcript both
        // equal the session's. Otherwise the items are built from the record, stamped with the
        // time of this commit.
        const bool appInsights = merged.semantic.insights == app->semantic.insights
            && merged.semantic.rawText == app->semantic.rawText;
        snapshot.insights
            = appInsights ? content.insights : insightItemsFromRecord(merged.semantic.insights, now);
        if (auto saved = savePresentationSnapshot(snapshot, sessionDirectory); !saved)
            return saved;
        ArchiveState rebased;
        rebased.filePath = path;
        rebased.contentSHA256 = mergedHash;
        // Each side gets its own baseline. After an overview was edited only in the file, the
        // first set holds the edited text and the second the session's; neither side then looks
        // changed on the next run, and the edit stays.
        rebased.sectionSHA256 = merged.sectionHashes();
        rebased.appSectionSHA256 = app->sectionHashes();
        // A title both sides changed, to different titles, since the last
        // write: the file keeps its own and the session its own, each over
        // the title they last shared, which stays the baseline of both.
        if (titleChangedOnBothSides) {
            // With the old baseline back in place, the session's title no longer matches it, so
            // adoptMergedRecordTitle leaves that title alone.
            rebased.sectionSHA256->title = state.sectionSHA256->title;
            rebased.appSectionSHA256->title = state.appSectionSHA256->title;
        }
        return saveState(rebased, QDir(sessionDirectory).filePath(stateFileName()));
    };

    if (afterRead)
        afterRead();
    // No root of this system has file coordination, so every write-back
    // checks what it replaces: the same file, still holding the text merged,
    // and the compare-and-write reads the result back.
    auto written = coordinateArchiveWrite(*access, std::nullopt, file,
        [&](const RootAccess::Locked& held, const std::optional<QString>&,
            const QString& path) -> velmora::Result<void> {
            // Asked only for a shared library with a probe configured. A probe that fails stops
            // the write; it is not read as "no conflict".
            if (isSharedLibrary && hasUnresolvedCloudConflict) {
                const auto conflicted = hasUnresolvedCloudConflict(path);
                if (!conflicted)
                    return std::unexpected(conflicted.error());
                if (*conflicted)
                    return failure(ArchiveError::archivedDocumentCloudConflict);
            }
            // The identity is taken before and after the reading, so that the text compared
            // belongs to the file found at this path and not to one swapped in between.
            const auto before = fileIdentity(path, ItemType::regularFile);
            if (!before)
                return std::unexpected(before.error());
            // A file that can no longer be read gives nullopt, which differs from the text read
            // earlier and so ends here too.
            if (readUtf8(path) != fileText)
                return failure(ArchiveError::archivedDocumentChangedDuringWrite);
            const auto after = fileIdentity(path, ItemType::regularFile);
            if (!after)
                return std::unexpected(after.error());
            if (*after != *before)
                return failure(ArchiveError::archivedDocumentChangedDuringWrite);
            if (needsWrite) {
                // The expected bytes travel with the write, so the comparison is repeated at the
                // replacement itself and a save landing after the checks above is still noticed.
                auto replaced = held.compareAndWrite(
                    *relative, ExpectedContent::bytes(fileText->toUtf8()), mergedText.toUtf8());
                if (!replaced) {
                    // A file error keeps its own cause; the other kinds are reported as a change
                    // during the write.
                    if (replaced.error().kind == CompareAndWriteError::Kind::file)
                        return std::unexpected(Error(replaced.error().file));
                    return failure(ArchiveError::archivedDocumentChangedDuringWrite);
                }
            }
            // Also reached when the file keeps its bytes, because the snapshot and the baselines
            // still have to move on to its content.
            return commit(path);
        });
    if (!written)
        return std::unexpected(written.error());
    // The record and its state are already committed, so a title that could not be taken is logged
    // and does not turn the result into a failure.
    if (auto adopted = adoptMergedRecordTitle(sessionDirectory, environment.store); !adopted)
        TROVLOG_WARNING(Trovlog::general, "RecordArchive: the merged title of %s was not taken: %s",
            QFileInfo(sessionDirectory).fileName(), adopted.error().message(AppLanguage::en));
    // A run that only filled in missing baselines, with the file unchanged and equal to the merge,
    // reports false although it saved a state.
    return changedExternally || needsWrite;
}

// Decides from three titles: the snapshot's, the manifest's and the baseline's digest. With a
// baseline of "Call", a snapshot saying "Budget call" and a manifest still saying "Call", the
// manifest becomes "Budget call" and the baseline follows.
velmora::Result<bool> adoptMergedRecordTitle(
    const QString& sessionDirectory, const LongSessionStoreEnvironment& storeEnvironment)
{
    // The result is compared with the title hash in the state, so prefix and spacing must keep to
    // the form used there. Runs of white space collapse: "  Team   call " is hashed as "value:Team
    // call".
    const auto titleDigest = [](const QString& title) {
        return LongSessionStableSHA256::hexDigest(
            QStringLiteral("value:") + TextTrimming::splitAtWhiteSpace(title).join(u' '));
    };
    const auto state = loadState(sessionDirectory);
    if (!state || !state->contentSHA256 || !state->appSectionSHA256)
        return false;
    const auto snapshot = loadPresentationSnapshot(sessionDirectory);
    // A snapshot with another hash describes another text of the record, and its title may not be
    // the one the file shows now.
    if (!snapshot || snapshot->documentSHA256 != *state->contentSHA256)
        return false;
    const QString fileTitle = TextTrimming::splitAtWhiteSpace(snapshot->title).join(u' ');
    // A blank title is not taken over, and an equal digest means the file already shows the title
    // the session had at the last write.
    if (fileTitle.isEmpty() || titleDigest(fileTitle) == state->appSectionSHA256->title)
        return false;
    const LongSessionTranscriptStore store(sessionDirectory, storeEnvironment);
    bool adopted = false;
    // The test sits inside the update so that it judges the manifest about to be written, not a
    // copy loaded earlier; the flag carries the outcome out of the callback.
    const auto updated = store.updateManifest([&](LongSessionTranscriptStore::Manifest& manifest)
                                                  -> Result<LongSessionTranscriptStore::ManifestChange> {
        // Only a title the session still shares with its last write: one
        // renamed in the window since wins at its own write.
        const QString own = manifest.displayTitle.value_or(QString());
        // A session without a title of its own is left alone, as is one whose title has moved away
        // from the baseline.
        if (TextTrimming::isBlank(own) || titleDigest(own) != state->appSectionSHA256->title)
            return LongSessionTranscriptStore::ManifestChange::keep;
        manifest.displayTitle = fileTitle;
        manifest.displayTitleSource = LongSessionDisplayTitleSource::user;
        manifest.updatedAt = storeEnvironment.clock.wallNow();
        adopted = true;
        return LongSessionTranscriptStore::ManifestChange::write;
    });
    if (!updated)
        return std::unexpected(updated.error());
    if (!adopted)
        return false;
    // Only the application's title baseline moves. The record was not touched, so its content hash
    // and the other section hashes still hold; without this step the new title would look like a
    // change made in the session.
    ArchiveState rebased = *state;
    rebased.appSectionSHA256->title = titleDigest(fileTitle);
    if (auto saved = saveState(rebased, QDir(sessionDirectory).filePath(stateFileName())); !saved)
        return std::unexpected(saved.error());
    return true;
}

namespace {

// The import uses removeClaimedWorkDirectory only as a yes or no, so the receipt that tells of a
// refused removal is put together here.
void publishRefusedCleanup(const QString& path)
{
    ExecuteSafetyGate::Receipt receipt;
    receipt.path = resolvingExistingAncestorSymlinks(path);
    receipt.mode = ExecuteSafetyGate::Mode::permanent;
    receipt.outcome = ExecuteSafetyGate::Outcome::failed(QStringLiteral("ownership-or-content-check-failed"));
    receipt.reason = QStringLiteral("owned-directory-cleanup-refused");
    ExecuteSafetyGate::publish(receipt);
}

// True means the session already has a record below the root, so an import must not take its
// place. The record itself is not opened, and a state that cannot be loaded counts as no mapping.
bool mapsToRecordInside(const QString& sessionDirectory, const QString& root)
{
    const auto state = loadState(sessionDirectory);
    if (!state)
        return false;
    const QString path = CanonicalPath::standardized(state->filePath);
    return path.endsWith(QStringLiteral(".md"), Qt::CaseInsensitive) && isSafeArchiveLocation(path, root);
}

// A record that does not name the source of its title counts as titled by the person. The last
// return serves values outside the enumeration.
std::optional<LongSessionDisplayTitleSource> sessionTitleSource(
    const std::optional<MarkdownRecord::TitleSource>& source)
{
    if (!source)
        return LongSessionDisplayTitleSource::user;
    switch (*source) {
    case MarkdownRecord::TitleSource::system:
        return LongSessionDisplayTitleSource::system;
    case MarkdownRecord::TitleSource::ai:
        return LongSessionDisplayTitleSource::ai;
    case MarkdownRecord::TitleSource::user:
        return LongSessionDisplayTitleSource::user;
    }
    return LongSessionDisplayTitleSource::user;
}

// One import, assembled in the claimed staging folder; what is left of a
// failure is cleaned up by the caller.
velmora::Result<void> fillStagedSession(const QString& staging, const QString& id, const QString& record,
    const QString& text, const Doc::Document& parsed, const MarkdownRecord& portable, const QString& root,
    const FolderOperationEnvironment& environment)
{
    // Stays empty when the record lies in no history folder or only the untracked marker comes
    // back, and the note is then created without a folder.
    std::optional<QString> folder;
    const QString history = historyFolderNameForRecordURL(record, root);
    if (!history.isEmpty() && history != untrackedFolderMarker())
        folder = normalizedConfiguredFolderName(history);

    // Creating the note supplies the manifest that the steps below adjust; it is written again
    // once the text files are in place.
    const LongSessionTranscriptStore store(staging, environment.store);
    auto manifest = store.createManualNote(portable.createdAt(), folder, parsed.semantic.title);
    if (!manifest)
        return std::unexpected(manifest.error());
    const QString rawText = parsed.semantic.rawText.value_or(QString());
    // Both transcript files get the same text, so it does not matter which of them a later reader
    // prefers.
    for (const QString& name : { QStringLiteral("raw.edited.txt"), QStringLiteral("raw.txt") }) {
        if (auto replaced = store.replaceTextFile(QDir(staging).filePath(name), rawText); !replaced)
            return replaced;
    }
    if (parsed.semantic.structuredText) {
        if (auto replaced = store.replaceTextFile(
                QDir(staging).filePath(QStringLiteral("clean.txt")), *parsed.semantic.structuredText);
            !replaced)
            return replaced;
    }
    // The dates come from the record, so an import does not make an old note look recently edited.
    manifest->updatedAt = portable.modifiedAt();
    manifest->rawEditedAt = portable.modifiedAt();
    manifest->displayTitleSource = sessionTitleSource(portable.titleSource());
    manifest->isManualNote = portable.isManualNote();
    // The record's overview and insights go only into the snapshot. The manifest holds none, and
    // the application document below is rendered without them, so its baseline matches what the
    // session really has.
    manifest->insights.reset();
    // White space is not counted: "Hello big world" gives 13.
    manifest->rawCharacterCount = PublishedTranscriptAssembler::nonWhitespaceCharacterCount(rawText);
    manifest->structuredCharacterCount = parsed.semantic.structuredText
        ? PublishedTranscriptAssembler::nonWhitespaceCharacterCount(*parsed.semantic.structuredText)
        : 0;
    if (auto written = store.writeManifest(*manifest); !written)
        return written;

    const std::optional<Doc::Document> app = appDocument(id, parsed.semantic.title, std::nullopt, {},
        parsed.semantic.structuredText.value_or(QString()), rawText, parsed.language);
    if (!app)
        return failure(ArchiveError::invalidArchiveState);
    // Hashed from the record's text as read. With this hash and both section sets in the state,
    // the first synchronization of an unedited record finds nothing to do.
    const QString hash = LongSessionStableSHA256::hexDigest(text);
    ArchiveState state;
    state.filePath = record;
    state.contentSHA256 = hash;
    state.sectionSHA256 = parsed.sectionHashes();
    state.appSectionSHA256 = app->sectionHashes();
    const QString stateFile = QDir(staging).filePath(stateFileName());
    // A non-zero value is taken as a POSIX error number and ends the import just before the state
    // would be saved.
    if (environment.stateWriteFault) {
        if (const int error = environment.stateWriteFault(stateFile))
            return std::unexpected(Error(FileError::posix(error, stateFile)));
    }
    if (auto saved = saveState(state, stateFile); !saved)
        return saved;
    PresentationSnapshot snapshot;
    snapshot.version = kPresentationSnapshotVersion;
    snapshot.documentSHA256 = hash;
    snapshot.title = parsed.semantic.title;
    snapshot.overview = parsed.semantic.overview;
    snapshot.structuredText = parsed.semantic.structuredText;
    snapshot.rawText = parsed.semantic.rawText;
    snapshot.insights = insightItemsFromRecord(parsed.semantic.insights, portable.modifiedAt());
    snapshot.promptPurpose = LongSessionPromptPurpose::personal;
    snapshot.synchronizedAt = portable.modifiedAt();
    if (auto saved = savePresentationSnapshot(snapshot, staging); !saved)
        return saved;
    // Read once more at the end: a record edited during the import would otherwise get a session
    // whose hashes describe text that is no longer there.
    if (readUtf8(record) != text)
        return failure(ArchiveError::archivedDocumentChangedDuringWrite);
    return {};
}

// A rename that never replaces cannot land on an existing session folder, so the starter guide
// takes the imported files one by one. Session files without a counterpart in staging stay.
velmora::Result<void> copyOverStarterGuide(const QString& staging, const QString& session)
{
    for (const QString& name : QDir(staging).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
        const auto bytes = PosixFile::readFile(QDir(staging).filePath(name));
        if (!bytes)
            return std::unexpected(Error(bytes.error()));
        if (auto written = AtomicFile::replace(QDir(session).filePath(name), *bytes); !written)
            return std::unexpected(Error(written.error()));
    }
    return {};
}

} // namespace

// Each record stands alone: a failed check skips to the next one. Nothing is created on disk until
// the record has passed both parsers and shown some content; from then on a failure goes through
// the cleanup at the end of the loop.
QList<QUuid> adoptUntrackedMarkdownDocuments(const std::map<QString, QStringList>& markerIndex,
    const QString& root, const QString& sessionsBaseDirectory, const FolderOperationEnvironment& environment)
{
    QList<QUuid> adopted;
    const QString resolvedRoot = resolvingExistingAncestorSymlinks(root);
    for (const auto& [id, records] : markerIndex) {
        // With two files under one ID, nothing tells which of them is the session's record.
        if (records.size() != 1)
            continue;
        const std::optional<QUuid> uuid = UuidText::parse(id);
        if (!uuid)
            continue;
        const QString record = CanonicalPath::standardized(records.first());
        const auto below
            = CanonicalPath::relativeInside(resolvingExistingAncestorSymlinks(record), resolvedRoot);
        // Looks at the first folder below the root: for "Work/Sub/a.md" that is "Work". A record
        // directly in the root has no slash and passes.
        if (below && below->contains(u'/')
            && ShortRecordArchive::generatedFolderNames().contains(below->section(u'/', 0, 0)))
            continue;

        const QString session = QDir(sessionsBaseDirectory).filePath(id);
        bool replacing = false;
        // An existing session is spared unless everything agrees: the ID is the starter guide's,
        // no record is mapped, the check is configured, and it finds the guide unmodified.
        if (FileStamp::mayExist(session)) {
            const auto& guide = environment.starterGuide.isUnmodifiedLocalStarterSession;
            if (id != starterGuideSessionID() || mapsToRecordInside(session, root) || !guide
                || !guide(session))
                continue;
            replacing = true;
        }
        if (!isSafeArchiveLocation(record, root) || !record.toLower().endsWith(QStringLiteral(".md")))
            continue;
        const std::optional<QString> text = readUtf8(record);
        if (!text)
            continue;
        const std::optional<Doc::Document> parsed = Doc::parse(*text, id);
        if (!parsed)
            continue;
        const QDateTime now = environment.store.clock.wallNow();
        // If the file system reports no creation date, the current time stands in for it, while
        // the modification date still comes from the file.
        const auto stamp = FileStamp::read(record, true);
        const QDateTime createdAt = stamp && stamp->creationDate() ? *stamp->creationDate() : now;
        const QDateTime modifiedAt = stamp ? stamp->modificationDate() : now;
        // The second parser supplies what the first result does not give the import: dates, the
        // source of the title and the manual note flag.
        const auto portable = MarkdownRecord::parse(*text, *uuid, createdAt, modifiedAt);
        if (!portable)
            continue;
        // A record with nothing but a title is not worth a session. A single filled section is
        // enough to go on.
        const Doc::SemanticContent& semantic = parsed->semantic;
        if (semantic.rawText.value_or(QString()).isEmpty()
            && semantic.structuredText.value_or(QString()).isEmpty()
            && semantic.overview.value_or(QString()).isEmpty() && semantic.insights.isEmpty())
            continue;

        // Staging lies below the sessions folder so that the closing rename normally stays on one
        // file system.
        const QString stagingFolder = QDir(sessionsBaseDirectory).filePath(importStagingFolderName());
        const QString staging = QDir(stagingFolder).filePath(id);
        // A folder left by an earlier import is neither reused nor cleared here, since nothing
        // shows whose content it holds.
        if (FileStamp::mayExist(staging))
            continue;

        // Set only while this run still has a staging folder to clear away; empty means the
        // cleanup below has nothing to remove.
        std::optional<ExecuteSafetyGate::WorkDirectory> claim;
        const auto imported = [&]() -> velmora::Result<void> {
            if (!QDir().mkpath(staging))
                return std::unexpected(
                    Error(FileError::make(FileErrorCode::NSFileWriteUnknownError, staging)));
            ::chmod(QFile::encodeName(stagingFolder).constData(), 0700);
            ::chmod(QFile::encodeName(staging).constData(), 0700);
            // Claimed before anything is filled in, because the cleanup removes only a folder it
            // holds a claim for.
            auto claimed = ExecuteSafetyGate::claimWorkDirectory(staging,
                ExecuteSafetyGate::WorkDirectoryPurpose::importStaging, stagingFolder, environment.files);
            if (!claimed)
                return std::unexpected(claimed.error());
            claim = *claimed;
            if (auto filled
                = fillStagedSession(staging, id, record, *text, *parsed, *portable, root, environment);
                !filled)
                return filled;
            // A session that appeared since the first look makes the rename fail, so it is not
            // overwritten.
            if (!replacing) {
                if (auto moved = AtomicRename::renameNoReplace(staging, session); !moved)
                    return std::unexpected(Error(moved.error()));
                // The folder has moved away, so there is nothing left to clean up.
                claim.reset();
                return {};
            }
            // Asked a second time because the guide may have been edited or mapped to a record
            // while staging was being filled.
            const auto& guide = environment.starterGuide.isUnmodifiedLocalStarterSession;
            if (mapsToRecordInside(session, root) || !guide(session))
                return failure(ArchiveError::invalidArchiveState);
            if (auto copied = copyOverStarterGuide(staging, session); !copied)
                return copied;
            // The claim is dropped before the removal, so a refused removal is reported once,
            // here, and the import still counts as done.
            const ExecuteSafetyGate::WorkDirectory done = *claim;
            claim.reset();
            if (!ExecuteSafetyGate::removeClaimedWorkDirectory(done, environment.files))
                publishRefusedCleanup(staging);
            return {};
        }();
        if (!imported) {
            // If the removal is refused, the staging folder stays on disk, and the check for an
            // existing one then skips this ID in later passes.
            if (claim && !ExecuteSafetyGate::removeClaimedWorkDirectory(*claim, environment.files)) {
                publishRefusedCleanup(staging);
                TROVLOG_ERROR(Trovlog::general, "Records sync: preserved unverified local import staging");
            }
            TROVLOG_ERROR(
                Trovlog::general, "Records sync: preserved portable document after local import failed");
            continue;
        }
        adopted.append(*uuid);
    }
    return adopted;
}

} // namespace velmora::LongSessionRecordArchive
