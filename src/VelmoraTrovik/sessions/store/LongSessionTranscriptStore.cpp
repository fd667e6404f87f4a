/*
 * Keeps one session's transcript as files in a folder, with the manifest as the record and
 * "raw.txt" built from its segments as long as the user has not edited the text. A change loads
 * the manifest, which first repairs what interrupted work left behind, alters it in memory and
 * writes it back; a segment merge then rewrites "raw.txt". Loads, merges and manifest updates hold
 * one recursive lock, so a method holding it can call load again. Manifest and text both reach
 * their names through a ".tmp" file that is renamed into place, after which the folder is synced.
 */
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"
#include "VelmoraTrovik/safety/GateFileManager.h"
#include "VelmoraTrovik/sessions/store/InsightDateStrategy.h"
#include "VelmoraTrovik/sessions/store/LongSessionContinuationContext.h"
#include "VelmoraTrovik/sessions/store/LongSessionImportTypes.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreSupport.h"
#include "VelmoraTrovik/sessions/store/PublishedTranscriptAssembler.h"
#include "VelmoraTrovik/values/LongSessionAudioSource.h"

#include "VelmoraBase/concurrency/OrderedMutex.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/dates/Calendar.h"
#include "VelmoraBase/files/AtomicRename.h"
#include "VelmoraBase/files/FileStamp.h"
#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/hash/UuidText.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/TextTrimming.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

using Store = LongSessionTranscriptStore;
using namespace longsession_store;

namespace {

const QString kStagingExtension = QStringLiteral(".tmp");
const QString kSourceAudioBaseName = QStringLiteral("source_audio");

// The name without its last extension ("a.b.wav" -> "a.b"); a leading dot
// starts no extension.
QString deletingLastExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    // Testing for more than 0 covers a name without a dot (-1) and one with only a leading dot
    // (0); both come back whole.
    return dot > 0 ? name.left(dot) : name;
}

// The merge rule outside a continuation: a completed result is never
// replaced by a failure.
bool keepsCompletedAgainst(const Store::SegmentRecord& incoming)
{
    // A status not listed here does replace a completed record, empty included.
    return incoming.status == LongSessionSegmentStatus::failed
        || incoming.status == LongSessionSegmentStatus::hitTokenLimit
        || incoming.status == LongSessionSegmentStatus::unresolvedLanguage;
}

} // namespace

// ---- Segment records and derived values ----

bool Store::SegmentRecord::isAcceptable() const
{
    // A failed segment counts as settled only when its error starts with the prefix below. A
    // failure without an error text, or with another one, keeps the session incomplete.
    if (status == LongSessionSegmentStatus::completed || status == LongSessionSegmentStatus::empty)
        return true;
    return status == LongSessionSegmentStatus::failed && error
        && error->startsWith(QLatin1String("engine_empty_input_detected="));
}

// The test is whether a revision is set, not whether it has text: an empty revision publishes
// nothing rather than falling back to the recognised text.
QString Store::SegmentRecord::publishedText() const
{
    if (revisedText)
        return *revisedText;
    return text.value_or(QString());
}

// One unacceptable segment outweighs a stored status of "complete". With no segments the loop
// passes, and the status or the terminal flag decides.
bool Store::Manifest::isTranscriptionComplete() const
{
    for (const Store::SegmentRecord& segment : segments) {
        if (!segment.isAcceptable())
            return false;
    }
    // A stored status decides alone. After markTerminal with "failed", terminal is true but this
    // still answers false.
    if (transcriptionStatus)
        return *transcriptionStatus == QLatin1String("complete");
    return terminal;
}

qint64 Store::Manifest::recordedCharacterCount(const QDateTime& day, const Calendar& calendar) const
{
    // Without batches there is only one date to go by, so the whole count falls on the start day:
    // a session begun at 23:50 with 900 characters gives 900 for that day and 0 for the next.
    if (!recordingBatches)
        return calendar.isSameDay(startedAt, day) ? rawCharacterCount : 0;
    qint64 total = 0;
    for (const Store::RecordingBatch& batch : *recordingBatches) {
        for (const Store::RecordedCharacterContribution& contribution : batch.characterContributions) {
            // Each contribution carries its own date, so one batch can be split over two days.
            // Once batches exist rawCharacterCount is not consulted, and an empty list gives 0.
            if (calendar.isSameDay(contribution.recordedAt, day))
                total += contribution.characterCount;
        }
    }
    return total;
}

QDateTime Store::Manifest::historySortDate() const
{
    return lastRecordedAt.value_or(startedAt);
}

QString Store::Manifest::resolvedDisplayTitle(
    AppLanguage lang, const std::optional<QString>& fileBaseName) const
{
    // A title of nothing but whitespace counts as unset and falls through to the file name, then
    // to a default title made from the start date.
    if (displayTitle) {
        const QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(*displayTitle);
        if (!trimmed.isEmpty())
            return trimmed;
    }
    if (fileBaseName && !fileBaseName->isEmpty())
        return deletingLastExtension(*fileBaseName);
    return LongSessionL10n::defaultNeutralSessionTitle(lang, startedAt);
}

// ---- The store value ----

Store::LongSessionTranscriptStore(QString directory, const Environment& environment)
    : m_directory(QDir::cleanPath(directory)), m_environment(&environment)
{
}

QString Store::pathOf(const QString& name) const
{
    return PosixFile::join(m_directory, name);
}

QString Store::manifestURL() const
{
    return pathOf(manifestFileName());
}

QString Store::rawURL() const
{
    return pathOf(rawFileName());
}

QString Store::editedRawURL() const
{
    return pathOf(editedRawFileName());
}

QString Store::pendingEditedRawURL() const
{
    return pathOf(pendingEditedRawFileName());
}

QString Store::cleanURL() const
{
    return pathOf(cleanFileName());
}

QString Store::continuationJournalURL() const
{
    return pathOf(continuationJournalFileName());
}

bool Store::exists(const QString& name) const
{
    return itemExists(pathOf(name));
}

// A pending edit counts as much as an installed one, so an edit that was interrupted already keeps
// the segments from deciding the transcript.
bool Store::hasEditedRawFiles() const
{
    return exists(editedRawFileName()) || exists(pendingEditedRawFileName());
}

// The static is shared by every store value whatever its folder, so work on different sessions
// also takes turns. It must be recursive: updateManifest and upsertSegments hold it while they
// call load, which takes it again.
OrderedRecursiveMutex& Store::continuationTransactionLock()
{
    static OrderedRecursiveMutex lock(
        LockRank::continuationTransaction, "LongSessionTranscriptStore.continuationTransactionLock");
    return lock;
}

OrderedMutex& Store::provenanceWriteLock()
{
    static OrderedMutex lock(LockRank::provenanceWrite, "LongSessionTranscriptStore.provenanceWriteLock");
    return lock;
}

// An absent hook answers 0, which lets the step go on; callers turn another value into a file
// error as if it were an errno. The environment is held by address, so it must outlive the store.
int Store::hook(AtomicWriteStep step) const
{
    return m_environment->faultHook ? m_environment->faultHook(step) : 0;
}

AtomicWriteOptions Store::writeOptions() const
{
    AtomicWriteOptions options;
    // Owner read and write only. The rename into place keeps the mode, so the final file has it
    // too.
    options.mode = 0600;
    options.faultHook = m_environment->faultHook;
    return options;
}

Result<void> Store::createDirectory() const
{
    if (auto made = makePrivateDirectories(m_directory); !made)
        return std::unexpected(Error(made.error()));
    return {};
}

// Both names are resolved against one open folder, which keeps the rename inside a single file
// system, where it replaces the target in one step. A reader finds the old file or the new one,
// never a part of either.
Result<void> Store::renameInFolder(const QString& from, const QString& to) const
{
    const QString target = pathOf(to);
    auto dir = PosixFile::openDirectory(m_directory);
    if (!dir)
        return std::unexpected(Error(FileError::fromErrno(dir.error().posixCode, FileAccess::write, target)));
    if (const int err = hook(AtomicWriteStep::beforeRename))
        return std::unexpected(Error(FileError::fromErrno(err, FileAccess::write, target)));
    if (::renameat(
            dir->get(), PosixFile::encode(from).constData(), dir->get(), PosixFile::encode(to).constData())
        != 0)
        return std::unexpected(Error(FileError::fromErrno(errno, FileAccess::write, target)));
    // From here on an error no longer means that nothing changed: the new file already stands
    // under its final name.
    if (const int err = hook(AtomicWriteStep::renamed))
        return std::unexpected(Error(FileError::fromErrno(err, FileAccess::write, target)));
    // The rename is an entry in the folder, so the folder itself has to be synced; without that a
    // power loss could bring the old file back.
    if (auto synced = PosixFile::syncDirectory(dir->get(), target); !synced)
        return std::unexpected(Error(synced.error()));
    return {};
}

// ---- Write primitives ----

Result<void> Store::writeManifest(const Manifest& manifest) const
{
    // Encoding comes first, so a manifest that cannot be encoded fails before a file is touched.
    const Result<QByteArray> bytes = manifest.encode();
    if (!bytes)
        return std::unexpected(bytes.error());
    const QString staging = manifestFileName() + kStagingExtension;
    // The staging copy is itself written atomically (AtomicFile), so a crash
    // leaves it whole or absent; the move below then swaps it in under the
    // real name. The staging name is the store's own, fixed "<name>.tmp": a
    // crash's leftover is taken over by the next write, and the safety gate
    // lets the store remove it (ExecuteSafetyGate's ".tmp" rule), which a
    // random staging name of AtomicFile's would not give.
    auto dir = PosixFile::openDirectory(m_directory);
    if (!dir) {
        return std::unexpected(
            Error(FileError::fromErrno(dir.error().posixCode, FileAccess::write, pathOf(staging))));
    }
    if (auto written = AtomicFile::replaceAt(dir->get(), staging, *bytes, writeOptions(), pathOf(staging));
        !written)
        return std::unexpected(Error(written.error()));
    return renameInFolder(staging, manifestFileName());
}

Result<void> Store::replaceTextFile(const QString& path, const QString& text) const
{
    // This makes the store's own folder, while the staging file goes beside the target; the two
    // are the same for a path built by pathOf, and another folder must exist already.
    if (auto created = createDirectory(); !created)
        return created;
    const QFileInfo target(path);
    const QString folder = target.path();
    const QString staging = target.fileName() + kStagingExtension;
    const QString stagingPath = PosixFile::join(folder, staging);
    if (itemExists(stagingPath)) {
        // A leftover of an interrupted write.
        const ExecuteSafetyGate::Receipt receipt
            = ExecuteSafetyGate::removePermanently(stagingPath, m_environment->files);
        using Kind = ExecuteSafetyGate::Outcome::Kind;
        // A failed or refused removal is logged but does not end the write, which goes on to use
        // the same staging name.
        const Kind kind = receipt.outcome.kind;
        if (kind == Kind::failed || kind == Kind::deniedSecret || kind == Kind::deniedNotAllowlisted) {
            TROVLOG_ERROR(Trovlog::general(),
                "LongSession: preserved staging file after cleanup failed path=%s", stagingPath);
        }
    }
    auto dir = PosixFile::openDirectory(folder);
    if (!dir)
        return std::unexpected(
            Error(FileError::fromErrno(dir.error().posixCode, FileAccess::write, stagingPath)));
    if (auto written = AtomicFile::replaceAt(dir->get(), staging, text.toUtf8(), writeOptions(), stagingPath);
        !written)
        return std::unexpected(Error(written.error()));
    // The steps match renameInFolder, but work on the folder of the given path. Until the rename
    // succeeds the old text stays under its name.
    if (const int err = hook(AtomicWriteStep::beforeRename))
        return std::unexpected(Error(FileError::fromErrno(err, FileAccess::write, path)));
    if (::renameat(dir->get(), PosixFile::encode(staging).constData(), dir->get(),
            PosixFile::encode(target.fileName()).constData())
        != 0)
        return std::unexpected(Error(FileError::fromErrno(errno, FileAccess::write, path)));
    if (const int err = hook(AtomicWriteStep::renamed))
        return std::unexpected(Error(FileError::fromErrno(err, FileAccess::write, path)));
    if (auto synced = PosixFile::syncDirectory(dir->get(), path); !synced)
        return std::unexpected(Error(synced.error()));
    return {};
}

// ---- Changing the manifest ----

Result<Store::Manifest> Store::updateManifest(const ManifestUpdate& change) const
{
    // The lock covers load, change and write together; released in between, two updates could
    // start from the same manifest and the later write would drop the earlier change.
    std::lock_guard lock(continuationTransactionLock());
    Result<Manifest> manifest = load();
    if (!manifest)
        return manifest;
    // The callback edits the loaded manifest in place. An error from it returns before the write,
    // and a callback that answers keep must have left the manifest alone, or the caller receives
    // values that are not on disk.
    const Result<ManifestChange> changed = change(*manifest);
    if (!changed)
        return std::unexpected(changed.error());
    if (*changed == ManifestChange::write) {
        if (auto written = writeManifest(*manifest); !written)
            return std::unexpected(written.error());
    }
    return manifest;
}

// ---- Creation and loading ----

Result<Store::Manifest> Store::readManifest() const
{
    // Reads the file as it stands, without repairs and without taking the lock; loadRepairing
    // calls it with the lock held.
    auto bytes = PosixFile::readFile(manifestURL());
    if (!bytes)
        return std::unexpected(Error(bytes.error()));
    JsonReadResult<Manifest> manifest = Manifest::decode(*bytes);
    if (!manifest)
        return std::unexpected(Error(manifest.error()));
    return std::move(*manifest);
}

Result<Store::Manifest> Store::freshManifest() const
{
    Manifest manifest;
    manifest.sessionID = sessionIdentityOf(m_directory);
    // The clock is read once, so the start and update times of a new manifest are exactly equal.
    manifest.startedAt = m_environment->clock.wallNow();
    manifest.updatedAt = manifest.startedAt;
    return manifest;
}

Result<Store::Manifest> Store::create(const QDateTime& startedAt,
    const std::optional<QString>& recordFolderName, std::optional<LongSessionAudioSource> audioSource,
    const std::function<void(Manifest&)>& firstContent) const
{
    if (auto created = createDirectory(); !created)
        return std::unexpected(created.error());
    Manifest manifest;
    manifest.recordFolderName = recordFolderName;
    if (audioSource)
        manifest.liveAudioSourceRaw = toString(*audioSource);
    manifest.sessionID = sessionIdentityOf(m_directory);
    manifest.startedAt = startedAt;
    manifest.updatedAt = startedAt;
    // Runs after the standard fields are set, so it can override them, and before the single
    // write, so the first manifest on disk already holds its content.
    if (firstContent)
        firstContent(manifest);
    if (auto written = writeManifest(manifest); !written)
        return std::unexpected(written.error());
    return manifest;
}

Result<Store::Manifest> Store::load() const
{
    return loadRepairing(RawCatchUp::run);
}

// The order of the repairs matters. The segment journal goes first and lets the load continue;
// after it at most one of the others runs: the open continuation, a pending edit, an installed
// edit the manifest does not know of, or the catch-up of "raw.txt".
Result<Store::Manifest> Store::loadRepairing(RawCatchUp catchUp) const
{
    std::lock_guard lock(continuationTransactionLock());
    if (exists(segmentJournalFileName())) {
        // A journal that cannot be repaired now stays for the next load.
        if (auto recovered = recoverSegmentJournal(); !recovered)
            TROVLOG_ERROR(Trovlog::session(), "LongSessionStore: segment journal repair failed: %{public}s",
                recovered.error().typeName());
    }
    if (exists(continuationJournalFileName())) {
        if (auto installed = recoverPendingContinuationWrite(); !installed) {
            // A changed source is the one continuation error the load can get past, by retiring
            // the continuation; another error fails the whole load.
            if (!installed.error().is(ContinuationError::sourceChanged))
                return std::unexpected(installed.error());
            return retireChangedContinuation();
        }
        // While a continuation is open its journal owns the transcript files:
        // no edited-transcript repair runs.
        return readManifest();
    }
    Result<Manifest> manifest = readManifest();
    if (!manifest)
        return manifest;
    // The pending file is looked at before the installed one, so when both exist the unfinished
    // edit is settled first.
    if (exists(pendingEditedRawFileName()))
        return recoverPendingEditedRaw(std::move(*manifest));
    // An edited file together with rawEditedAt is the normal state after an edit. Only the file
    // without the mark needs repair.
    if (exists(editedRawFileName()) && !manifest->rawEditedAt)
        return reconcilePreviouslyInstalledEditedRaw(std::move(*manifest));
    // Only upsertSegments passes deferred, and it then answers for the catch-up itself. A catch-up
    // that fails also fails the load, although the manifest was read.
    if (catchUp == RawCatchUp::run) {
        if (auto repaired = reconcilePublishedRawIfManifestIsAhead(*manifest); !repaired)
            return std::unexpected(repaired.error());
    }
    return manifest;
}

// ---- Segments ----

Result<Store::Manifest> Store::upsertSegments(const QList<SegmentRecord>& records) const
{
    std::lock_guard lock(continuationTransactionLock());
    if (auto created = createDirectory(); !created)
        return std::unexpected(created.error());
    // A merge that changes the segments writes "raw.txt" itself, so the
    // load's catch-up of "raw.txt" waits until it is known whether one will.
    Result<Manifest> loaded = loadRepairing(RawCatchUp::deferred);
    // The catch-up is owed only when a stored manifest was loaded and no continuation is open,
    // since an open one owns the transcript files.
    bool catchUpPending = bool(loaded) && !exists(continuationJournalFileName());
    if (!loaded) {
        // Only a folder that holds nothing yet may start without a manifest.
        auto entries = m_environment->files.contentsOfDirectory(m_directory);
        if (!entries)
            return std::unexpected(Error(entries.error()));
        // With anything in the folder the load error is returned instead: a fresh manifest here
        // would overwrite a damaged one and lose its segments.
        if (!entries->isEmpty())
            return loaded;
        loaded = freshManifest();
    }
    Manifest manifest = std::move(*loaded);
    if (exists(continuationJournalFileName()))
        return upsertContinuationSegments(records, std::move(manifest));

    bool applied = false;
    // Each record is compared with the list as the batch has changed it so far. If a batch brings
    // index 3 completed and then index 3 failed, the first is added and the second is skipped, so
    // the completed one stays.
    for (const SegmentRecord& incoming : records) {
        const auto stored = std::find_if(manifest.segments.cbegin(), manifest.segments.cend(),
            [&](const SegmentRecord& segment) { return segment.index == incoming.index; });
        if (stored != manifest.segments.cend() && stored->status == LongSessionSegmentStatus::completed
            && keepsCompletedAgainst(incoming))
            continue;
        // Removing every record with this index before the append keeps indexes unique. The
        // iterator found above is invalid from here on.
        manifest.segments.removeIf(
            [&](const SegmentRecord& segment) { return segment.index == incoming.index; });
        manifest.segments.append(incoming);
        applied = true;
    }
    // No record was taken, so the rewrite of "raw.txt" that would have replaced the deferred
    // catch-up will not happen, and it has to run now.
    if (!applied) {
        if (catchUpPending) {
            if (auto repaired = reconcilePublishedRawIfManifestIsAhead(manifest); !repaired)
                return std::unexpected(repaired.error());
        }
        return manifest;
    }

    // Records were appended at the end, so stored indexes 1 and 5 with an incoming 2 stand as 1,
    // 5, 2 until this sort.
    sortByIndex(manifest.segments);
    manifest.updatedAt = m_environment->clock.wallNow();
    // Once the user has edited the text, new segments are still stored, but neither the character
    // count nor "raw.txt" is taken from them.
    const bool followsSegments = !manifest.rawEditedAt && !hasEditedRawFiles();
    const PublishedTranscriptAssembler::Document published
        = PublishedTranscriptAssembler::assemble(manifest.segments);
    if (followsSegments)
        manifest.rawCharacterCount = published.characterCount();
    // The manifest goes first. A stop before "raw.txt" is written leaves the manifest ahead, the
    // state the load's catch-up looks for; the other order would leave text that no stored segment
    // accounts for.
    if (auto written = writeManifest(manifest); !written)
        return std::unexpected(written.error());
    // The rebuild's own edit check would load the manifest just written;
    // under the lock its answer is already known.
    if (!followsSegments || hasEditedRawFiles())
        return load();
    if (auto rebuilt = replaceTextFile(rawURL(), published.formattedText); !rebuilt)
        return std::unexpected(rebuilt.error());
    // Under the lock the folder now holds exactly this manifest and the
    // transcript of its segments, so a fresh load() would find nothing to
    // repair and only read back what was written: the same values, with the
    // dates this merge brought in cut to whole seconds. Reading back a
    // manifest of thousands of segments would double the cost of a merge.
    manifest.startedAt = InsightDates::storedInstant(manifest.startedAt);
    manifest.updatedAt = InsightDates::storedInstant(manifest.updatedAt);
    for (SegmentRecord& segment : manifest.segments) {
        segment.queuedAt = InsightDates::storedInstant(segment.queuedAt);
        if (segment.completedAt)
            segment.completedAt = InsightDates::storedInstant(*segment.completedAt);
        if (segment.recognitionStartedAt)
            segment.recognitionStartedAt = InsightDates::storedInstant(*segment.recognitionStartedAt);
    }
    return manifest;
}

// Makes no check of its own, so a caller must already know that the transcript is not edited.
Result<void> Store::writeRawWithoutEditCheck(const QList<SegmentRecord>& segments) const
{
    return replaceTextFile(rawURL(), PublishedTranscriptAssembler::assemble(segments).formattedText);
}

// Success is also returned when an edit leaves "raw.txt" untouched, so the result does not tell
// whether it was rewritten. The file check goes first because it can spare loading the manifest.
Result<void> Store::rebuildRawFromSegments(const QList<SegmentRecord>& segments) const
{
    if (hasEditedRawFiles())
        return {};
    // An unreadable manifest counts as no edit.
    if (const Result<Manifest> manifest = load(); manifest && manifest->rawEditedAt)
        return {};
    return writeRawWithoutEditCheck(segments);
}

// Opens a gap for a new segment: with indexes 0, 1, 2, 3 and a request for 2, the last two become
// 3 and 4 and 2 is free.
Result<Store::Manifest> Store::reserveSegmentIndexForInsertion(int index) const
{
    return updateManifest([&](Manifest& manifest) -> Result<ManifestChange> {
        const bool shifts = std::any_of(manifest.segments.cbegin(), manifest.segments.cend(),
            [&](const SegmentRecord& segment) { return segment.index >= index; });
        // With no segment at or above the index it is free already, and the manifest is neither
        // changed nor written.
        if (!shifts)
            return ManifestChange::keep;
        // Adding one to INT_MAX would overflow, which is undefined for a signed int. The test
        // comes before the loop, so a refusal leaves no segment half shifted.
        const bool overflows = index == INT_MAX
            || std::any_of(manifest.segments.cbegin(), manifest.segments.cend(),
                [](const SegmentRecord& segment) { return segment.index == INT_MAX; });
        if (overflows)
            return std::unexpected(
                Error(FileError::make(FileErrorCode::NSFileWriteOutOfSpaceError, manifestURL())));
        for (SegmentRecord& segment : manifest.segments) {
            if (segment.index >= index)
                ++segment.index;
        }
        sortByIndex(manifest.segments);
        manifest.updatedAt = m_environment->clock.wallNow();
        return ManifestChange::write;
    });
}

Result<void> Store::markTerminal(const QDateTime& endedAt, std::optional<double> durationSeconds,
    qint64 rawCharacterCount, const std::optional<QString>& transcriptionStatus) const
{
    auto closed = updateManifest([&](Manifest& manifest) -> Result<ManifestChange> {
        // No status, "complete" and "failed" end the session. Any other status sets the flag to
        // false, even if an earlier close had made it true.
        manifest.terminal = !transcriptionStatus || *transcriptionStatus == QLatin1String("complete")
            || *transcriptionStatus == QLatin1String("failed");
        manifest.endedAt = endedAt;
        manifest.durationSeconds = durationSeconds;
        // The count passed in belongs to the recorded text, so it must not replace the count of an
        // edited one.
        if (!manifest.rawEditedAt && !hasEditedRawFiles())
            manifest.rawCharacterCount = rawCharacterCount;
        // Without a status the stored one stays, and isTranscriptionComplete goes on following it
        // rather than the terminal flag.
        if (transcriptionStatus)
            manifest.transcriptionStatus = transcriptionStatus;
        // Uses the end of the recording, not the clock, so a close written later does not make the
        // session look newer than it is.
        manifest.updatedAt = endedAt;
        return ManifestChange::write;
    });
    if (!closed)
        return std::unexpected(closed.error());
    return {};
}

// ---- Source audio ----

Result<QString> Store::persistSourceAudio(const QString& sourcePath) const
{
    const QString name = kSourceAudioBaseName + u'.' + LongSessionImportTypes::copyExtension(sourcePath);
    const QString target = pathOf(name);
    // The base name is fixed, so a second call with the same extension ends here and the first
    // copy stays as it was.
    if (itemExists(target))
        return std::unexpected(Error(FileError::make(FileErrorCode::NSFileWriteFileExistsError, target)));
    if (auto copied = copyFileNoReplace(sourcePath, m_directory, name, m_environment->faultHook); !copied)
        return std::unexpected(Error(copied.error()));
    return target;
}

// Matches by name without the last extension, since the extension follows the source:
// "source_audio.wav" and "source_audio.m4a" both match, while "source_audio.wav.tmp" reduces to
// "source_audio.wav" and does not. The first match in listing order is returned, and an unreadable
// folder gives none, just like one without audio.
std::optional<QString> Store::findSourceAudioURL(const QString& directory)
{
    const auto names = directoryEntries(directory);
    if (!names)
        return std::nullopt;
    for (const QString& name : *names) {
        if (deletingLastExtension(name) == kSourceAudioBaseName)
            return PosixFile::join(QDir::cleanPath(directory), name);
    }
    return std::nullopt;
}

} // namespace velmora
