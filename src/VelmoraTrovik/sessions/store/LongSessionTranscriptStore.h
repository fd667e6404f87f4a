#pragma once

#include "VelmoraBase/core/Error.h"
#include "VelmoraBase/files/UniqueFd.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace velmora {

class Calendar;
class Clock;
class GateFileManager;
class OrderedMutex;
class OrderedRecursiveMutex;
struct AtomicWriteOptions;
enum class AppLanguage;
enum class AtomicWriteStep;

// The records and values the store only passes by reference or returns are
// declared: a unit that names the store need not pay for the manifest's whole
// model (LongSessionStoreRecords.h) or for the value headers; a unit that
// reads or builds them includes their headers.
class LongSessionGenerationProvenanceRecorder;
struct LongSessionContinuationContext;
struct LongSessionContinuationJournal;
struct LongSessionGenerationProvenance;
struct LongSessionHistoryItem;
struct LongSessionInsightState;
struct LongSessionManifest;
struct LongSessionPortableTitleProtection;
struct LongSessionRecordPresentationSnapshot;
struct LongSessionRecordedCharacterContribution;
struct LongSessionRecordingBatch;
struct LongSessionSegmentRecord;
struct LongSessionStoreEnvironment;
struct LongSessionStoreHistoryPage;
enum class LongSessionAudioSource;
enum class LongSessionContinuationError;
enum class LongSessionDisplayTitleSource;
enum class LongSessionSegmentStatus;
enum class LongSessionSessionOrigin;

// The on-disk folder of one long session: its manifest, the published,
// edited and pending transcripts and the continuation journal.
//
// A light value over the folder: it keeps nothing but the folder and the
// environment it was given, reads what each operation needs afresh and writes
// it back, so copies of it on any thread see one another's changes. Every
// multi-file change is staged so that a reader never sees a half-written file
// and the next load() completes or discards what a crash interrupted.
//
// Every read-modify-write of a manifest runs under continuationTransactionLock
// with its load inside (updateManifest), so writers of one session never lose
// each other's fields. Failures come back as Error: file errors (FileError),
// unreadable JSON (JsonReadError), a date that cannot be stored
// (LongSessionManifestEncodingError), the refusals of a continuation
// (LongSessionTranscriptStore::ContinuationError) and the deletion gate's.
// The operations block on file I/O: keep them off the main thread.
struct LongSessionTranscriptStore {
    using RecordedCharacterContribution = LongSessionRecordedCharacterContribution;
    using RecordingBatch = LongSessionRecordingBatch;
    using SegmentRecord = LongSessionSegmentRecord;
    using Manifest = LongSessionManifest;

    // "completed", "empty", "failed", "hitTokenLimit", "unresolvedLanguage";
    // "unknown" for an unknown status.
    static QString segmentStatusName(LongSessionSegmentStatus status);
    // The status a stored name stands for; unknown for any other name.
    static LongSessionSegmentStatus segmentStatusFromName(const QString& name);

    using ContinuationJournal = LongSessionContinuationJournal;

    using ContinuationContext = LongSessionContinuationContext;
    using ContinuationError = LongSessionContinuationError;
    using Environment = LongSessionStoreEnvironment;

    // The directory need not exist; nothing on disk is touched. The store
    // keeps the environment's address: a temporary one is refused.
    LongSessionTranscriptStore(QString directory, const Environment& environment);
    LongSessionTranscriptStore(QString directory, const Environment&& environment) = delete;

    const QString& directory() const { return m_directory; }
    const Environment& environment() const { return *m_environment; }

    static QString manifestFileName() { return QStringLiteral("manifest.json"); }
    static QString rawFileName() { return QStringLiteral("raw.txt"); }
    static QString editedRawFileName() { return QStringLiteral("raw.edited.txt"); }
    static QString pendingEditedRawFileName() { return QStringLiteral("raw.edited.pending"); }
    static QString cleanFileName() { return QStringLiteral("clean.txt"); }
    static QString continuationJournalFileName() { return QStringLiteral("continuation.json"); }

    QString manifestURL() const;
    QString rawURL() const;
    QString editedRawURL() const;
    QString pendingEditedRawURL() const;
    QString cleanURL() const;
    QString continuationJournalURL() const;

    // Held across the critical file sequences of every store value: a
    // re-entrant lock, since the operations that hold it call load().
    static OrderedRecursiveMutex& continuationTransactionLock();
    // Held while one line is appended to a session's provenance log; taken
    // before the transaction lock when both are needed.
    static OrderedMutex& provenanceWriteLock();

    // ---- Write primitives ----

    // Replaces "manifest.json" through the staging file "manifest.json.tmp";
    // the folder must exist. On a failed move the staging file stays and the
    // next write overwrites it.
    Result<void> writeManifest(const Manifest& manifest) const;
    // Replaces one text file of the folder (created first when missing)
    // through "<name>.tmp". A leftover staging file is removed through the
    // deletion gate first; one the gate keeps is logged and written over.
    Result<void> replaceTextFile(const QString& path, const QString& text) const;

    // ---- Changing the manifest ----

    enum class ManifestChange { write, keep };
    using ManifestUpdate = std::function<Result<ManifestChange>(Manifest& manifest)>;
    // The one way to read, change and write a session's manifest: under
    // continuationTransactionLock, load() (with its repairs), hand the result
    // to `change`, and write it when `change` says so. Returns the manifest
    // as changed (or as loaded when nothing is written); a failure of
    // `change` is returned and nothing is written.
    Result<Manifest> updateManifest(const ManifestUpdate& change) const;

    // ---- Creation, loading and segments ----

    // Creates the folder and writes the first manifest (replacing any); the
    // identity is the folder's name when that is a UUID, else a new one.
    // `firstContent` adds what the session starts with (its insight state)
    // to that manifest before it is written.
    Result<Manifest> create(const QDateTime& startedAt, const std::optional<QString>& recordFolderName,
        std::optional<LongSessionAudioSource> audioSource,
        const std::function<void(Manifest&)>& firstContent = {}) const;
    // The manifest after completing whatever a crash left half done: a
    // continuation journal's staged write, else an interrupted edited
    // transcript, else a "raw.txt" behind its segments.
    Result<Manifest> load() const;
    // The manifest as stored, without the repairs of load(): for a check
    // that reads a few of its fields before every model call, where load()
    // would bring "raw.txt" up to its segments each time.
    Result<Manifest> readManifest() const;
    // Merges segment records by index (a completed record is never replaced
    // by a failure) and rebuilds "raw.txt" unless the transcript was edited.
    // A folder with no manifest is started afresh only while it is empty.
    // While a continuation is open the continuation's rules apply instead.
    Result<Manifest> upsertSegments(const QList<SegmentRecord>& records) const;
    // Writes the published transcript of `segments` to "raw.txt" unless the
    // transcript was edited.
    Result<void> rebuildRawFromSegments(const QList<SegmentRecord>& segments) const;
    // Moves every segment at or above `index` one index up, for a segment
    // inserted there. Refuses an index that would overflow.
    Result<Manifest> reserveSegmentIndexForInsertion(int index) const;
    // Closes the session: terminal unless the status is other than
    // "complete" or "failed"; an edited transcript keeps its own count.
    Result<void> markTerminal(const QDateTime& endedAt, std::optional<double> durationSeconds,
        qint64 rawCharacterCount, const std::optional<QString>& transcriptionStatus) const;
    // Copies an imported audio file to "source_audio.<extension>" (never over
    // an existing copy) and returns the copy's path. The extension follows
    // LongSessionImportTypes::copyExtension.
    Result<QString> persistSourceAudio(const QString& sourcePath) const;
    // The folder's "source_audio" copy, in listing order; none on any failure.
    static std::optional<QString> findSourceAudioURL(const QString& directory);

    // ---- Continuation ----

    // Opens a continuation on a finished session. The baseline is the text
    // the user sees (a manual note may continue from an empty text).
    Result<ContinuationContext> beginContinuation(const QDateTime& startedAt) const;
    // Checkpoints the capture's end and duration, and the added text's
    // manifest changes, when a continuation pauses.
    Result<void> updateContinuationCapture(const QDateTime& endedAt, double batchDurationSeconds) const;
    Result<bool> continuationHasAddedText() const;
    // Closes the continuation: with added text as a new batch, without it by
    // going back to the baseline.
    Result<Manifest> finishContinuation(const QDateTime& endedAt, double batchDurationSeconds,
        const std::optional<QString>& transcriptionStatus) const;
    // Finishes a continuation a crash cut off, as incomplete.
    Result<Manifest> recoverInterruptedContinuation() const;
    // `added` joined to `baseline` with a paragraph break ("\n\n", completed
    // from what the baseline already ends with); a blank addition changes
    // nothing and an empty baseline takes the addition as it is.
    static QString appendingContinuation(const QString& added, const QString& baseline);
    // The installed transcript file's text; none when there is no such file.
    Result<std::optional<QString>> installedContinuationRaw() const;

    // ---- Live segment journal ----
    // "segment-journal.jsonl": while a live session records into this folder,
    // every segment record is appended to it as its outcome reaches the
    // screen, with the work file the segment came from, so a crash loses none
    // of the records the manifest's batched writes had not taken yet. The
    // recording holds the journal's lock; a load() that can take the lock
    // (its writer is gone) repairs from it: the records are merged, the
    // session's segment files left in the work folder are settled (one whose
    // record is stored goes; one without a record is attached as an
    // interrupted segment that keeps its audio, or goes when it holds no
    // audio), and the journal goes.

    static QString segmentJournalFileName() { return QStringLiteral("segment-journal.jsonl"); }
    QString segmentJournalURL() const;
    // Keeps the audio of a live segment whose recognition did not succeed at
    // LongSessionKeptSegmentAudio::path in this folder (a copy left there
    // before goes first, through the deletion gate), so that it can be
    // recognised again; the kept file's path, or none when it could not be
    // kept.
    std::optional<QString> keepSegmentAudio(const QString& segmentPath, int index) const;
    // The record of a segment file found in the work folder after a crash.
    static inline const QString kInterruptedSegmentError = QStringLiteral("interrupted_before_recognition");

    // The journal of one live recording; its lock is held while it lives.
    class SegmentJournal {
    public:
        SegmentJournal(const LongSessionTranscriptStore& store, UniqueFd locked);
        LongSessionTranscriptStore store() const;
        const QString& directory() const { return m_directory; }
        // Appends one record and syncs it to disk.
        Result<void> append(const SegmentRecord& record, const std::optional<QString>& segmentFile) const;
        // Every record is in the manifest now: the journal goes (through the
        // deletion gate) and its lock with it.
        Result<void> close();

    private:
        QString m_directory;
        const Environment* m_environment;
        UniqueFd m_locked;
    };
    // Opens the journal (created when missing) and takes its lock. The
    // recording's segment files are the "<segmentFilePrefix>*.wav" files of
    // `workFolder`.
    Result<std::shared_ptr<SegmentJournal>> openSegmentJournal(
        const QString& workFolder, const QString& segmentFilePrefix) const;

    // ---- Edited transcript ----

    // The transcript to show: "raw.edited.pending", else "raw.edited.txt",
    // else "raw.txt" (which need not exist).
    static QString preferredRawURL(const QString& directory);
    // The whole text of preferredRawURL, as one writer left it: chosen and
    // read under continuationTransactionLock, so that no commit of this
    // process moves "raw.edited.pending" into place between the choice and
    // the read. A file that is gone by the time it is read was moved by a
    // writer outside the process, and the file that took its place is read.
    static Result<QString> readPreferredRaw(const QString& directory);
    // The installed transcript: "raw.edited.txt", else "raw.txt".
    static QString preferredInstalledRawURL(const QString& directory);
    // The transcript the user sees: the record's text when it is newer and
    // not blank, else the preferred file's; none when blank or unreadable.
    std::optional<QString> recoverPresentedRaw() const;
    // Makes `text` the session's transcript in two phases through
    // "raw.edited.pending", so that the next load() completes a commit a
    // crash interrupted. Refused while a continuation is open.
    Result<Manifest> commitEditedRaw(
        const QString& text, const QDateTime& editedAt, bool clearStructuredDraft) const;
    // The manifest changes of an edited transcript; `sourceChanged` marks the
    // derived texts stale.
    void applyRawEditMetadata(
        const QString& text, const QDateTime& editedAt, bool sourceChanged, Manifest& manifest) const;
    // Moves "raw.edited.pending" into place as "raw.edited.txt".
    Result<void> installPendingEditedRaw() const;

    // What the session's record shows when that is newer than the local
    // state; none while the insights are stale or the local edit is newer.
    std::optional<LongSessionRecordPresentationSnapshot> currentRecordPresentation(
        const Manifest& manifest, bool waitForArchiveLock) const;

    // ---- Manual notes, history and deletion ----

    // Starts a manual note in this folder: a finished session with empty
    // "raw.edited.txt" and "raw.txt" and an idle insight state, the manifest
    // written last so that a half-made note is never taken for a session.
    Result<Manifest> createManualNote(
        const QDateTime& startedAt, const std::optional<QString>& recordFolderName, const QString& title) const;
    // Removes the note permanently, through its work-directory claim, while
    // it is still exactly as created; false when it is not. Reads the
    // manifest without load()'s repairs, under continuationTransactionLock.
    // `keep`, when given, is asked last, just before the removal: true keeps
    // the note (the person typed into it meanwhile). It may be asked on any
    // thread.
    Result<bool> discardEmptyManualNoteIfNeeded(const std::function<bool()>& keep = {}) const;
    // Whether this folder is a manual note left exactly as created: nothing
    // recorded, structured or analysed, no insights, and only "manifest.json",
    // "raw.txt" and "raw.edited.txt" (regular files, the texts blank). The
    // title does not count. Listing and read failures are errors.
    Result<bool> isDiscardableEmptyManualNote(const Manifest& manifest) const;

    using HistoryItem = LongSessionHistoryItem;

    using HistoryPage = LongSessionStoreHistoryPage;

    // The few manifest members the history sorts and filters by; defined
    // where the history reads them (LongSessionTranscriptStoreHistory.cpp).
    struct HistorySortMetadata;

    // The session folders under `baseDirectory` (hidden entries skipped),
    // newest first by historySortDate(), the greater folder name first on a
    // tie. Leaves out folders without a manifest, sessions whose record was
    // deleted elsewhere and empty manual notes; a folder with a continuation
    // journal is loaded (and so repaired) first. Never fails: an unreadable
    // base is an empty list.
    static QStringList historySessionDirectories(const QString& baseDirectory, const Environment& environment);
    // Light rows from `offset` (clamped into the list) until `limit` rows
    // (at least 1) are found; folders that give no row still count as
    // examined. `hasMore` only when the page filled while folders remained.
    // With `includeUnreadable`, a folder whose manifest cannot be read but
    // whose transcript can gives an unreadableHistoryItem row.
    static HistoryPage historyPage(const QStringList& sessionDirectories, qsizetype offset, qsizetype limit,
        const Environment& environment, bool includeUnreadable = false);
    // Every readable session under the base (hidden entries included) as a
    // full row, newest first.
    static QList<HistoryItem> listSessions(const QString& baseDirectory, const Environment& environment);
    // One row; none when the folder is not a listable session. A light row
    // reads at most the first 4096 bytes of the transcript and never
    // "clean.txt".
    static std::optional<HistoryItem> historyItem(const QString& directory, bool includeFullText,
        bool waitForArchiveLock, const Environment& environment);
    // The row of a folder whose "manifest.json" exists but does not load,
    // when its transcript file reads as text that is not blank: marked
    // manifestUnreadable, terminal, dated by the manifest file, and with the
    // transcript (whole, or its head for a light row). None otherwise.
    static std::optional<HistoryItem> unreadableHistoryItem(
        const QString& directory, bool includeFullText, const Environment& environment);
    // The title history lists show: the resolved display title, or the plain
    // word "Recording" in place of a system title that is only the built-in
    // stamp of the session's start (read in `calendar`) or of no title at all.
    static QString resolvedHistoryDisplayTitle(const Manifest& manifest, AppLanguage lang,
        const std::optional<QString>& fileBaseName, const Calendar& calendar);

    // Moves one session folder inside `baseDirectory` to the trash through
    // the deletion gate. Anything that is not a folder with a manifest
    // strictly inside the base (links resolved) fails with
    // NSFileNoSuchFileError and leaves no receipt; a gate refusal is
    // NSFileWriteNoPermissionError, a failed move ExecuteSafetyGateError 1.
    static Result<void> deleteSession(
        const QString& directory, const QString& baseDirectory, GateFileManager& files);
    // Sets or clears "sharedRecordDeletedAt"; true when the manifest changed.
    // "updatedAt" stays.
    Result<bool> setSharedRecordDeleted(bool deleted, const QDateTime& at) const;
    // How a stored session was made: from a file when it keeps source audio,
    // has a source duration or a segment with both times; else live.
    static LongSessionSessionOrigin inferredSessionOrigin(
        bool hasSourceAudio, const std::optional<Manifest>& manifest);
    // Whether a segment that is not done still has its audio on disk, so a
    // retry can recognise it again.
    static bool hasRetainedRecoveryAudio(const Manifest& manifest, GateFileManager& files);

private:
    // Whether load() brings "raw.txt" up to its segments now, or leaves that
    // to a caller that rewrites it anyway.
    enum class RawCatchUp { run, deferred };
    Result<Manifest> loadRepairing(RawCatchUp catchUp) const;
    Result<Manifest> freshManifest() const;
    bool hasEditedRawFiles() const;
    bool exists(const QString& name) const;
    QString pathOf(const QString& name) const;
    Result<void> createDirectory() const;
    int hook(AtomicWriteStep step) const;
    AtomicWriteOptions writeOptions() const;
    Result<void> renameInFolder(const QString& from, const QString& to) const;
    Result<void> writeRawWithoutEditCheck(const QList<SegmentRecord>& segments) const;
    // The journal repair of load(); nothing when the journal's writer still runs.
    Result<void> recoverSegmentJournal() const;

    // Continuation steps; callers hold continuationTransactionLock.
    Result<Manifest> upsertContinuationSegments(const QList<SegmentRecord>& records, Manifest manifest) const;
    void applyContinuationMetadata(
        const QString& addedRaw, const ContinuationJournal& journal, Manifest& manifest) const;
    Result<void> stageContinuationWrite(
        const Manifest& manifest, const std::optional<QString>& raw, ContinuationJournal journal) const;
    Result<void> recoverPendingContinuationWrite() const;
    Result<void> writeContinuationJournal(const ContinuationJournal& journal) const;
    Result<std::pair<ContinuationJournal, QByteArray>> readContinuationJournal() const;
    Result<Manifest> retireChangedContinuation() const;
    QString addedText(const Manifest& manifest, const ContinuationJournal& journal) const;

    // The repairs of load() without a journal.
    Result<Manifest> recoverPendingEditedRaw(Manifest manifest) const;
    Result<Manifest> reconcilePreviouslyInstalledEditedRaw(Manifest manifest) const;
    Result<void> reconcilePublishedRawIfManifestIsAhead(const Manifest& manifest) const;

    QString m_directory;
    const Environment* m_environment;

public:
    // ---- Generation provenance ----
    // "generation-provenance.jsonl": one line per start and end of every
    // model call made for the session. Lines are only ever appended.

    static QString generationProvenanceFileName() { return QStringLiteral("generation-provenance.jsonl"); }
    QString generationProvenanceURL() const;

    // A recorder for this session: the manifest's identity, this folder, and
    // a sink that appends through appendGenerationProvenance. Fails as load().
    Result<LongSessionGenerationProvenanceRecorder> makeGenerationProvenanceRecorder() const;
    // Appends one line under provenanceWriteLock and syncs it to disk. A
    // record of another session is refused with sessionMismatch and nothing is
    // written. A log whose last line was torn gets a line feed first, so the
    // torn line never swallows this record.
    Result<void> appendGenerationProvenance(const LongSessionGenerationProvenance& record) const;

    // ---- Titles, structure text and analysis results ----
    // Each writer below changes the manifest through updateManifest and
    // stamps updatedAt with the clock.

    enum class StructurePromotionError { emptyStructuredText = 1 };

    // Sets the title, trimmed and cut to its first 120 characters; an absent
    // or blank title clears it. The source is stored either way.
    Result<void> updateDisplayTitle(
        const std::optional<QString>& title, LongSessionDisplayTitleSource source) const;
    // Records a structuring run: a result that is not "failed" and not blank
    // replaces "clean.txt"; otherwise "clean.txt" stays and is marked stale.
    Result<void> updateStructure(const QString& text, const QString& modeID, const QString& status) const;
    // Makes the structured text the session's transcript (commitEditedRaw,
    // clearing the structured draft). A blank text is refused.
    Result<Manifest> promoteStructuredToRaw(const QString& text, const QDateTime& editedAt) const;
    // Writes `text` to "raw.txt" when no edited transcript exists and
    // "raw.txt" holds no visible text, so an analysis reading the folder finds
    // the text it was given. A blank text is refused (invalidSession).
    Result<void> ensureNonemptyRawSnapshotForAnalysis(const QString& text) const;
    // Whether structure and insights must not be shown now: a continuation
    // or raw edit is being installed, the manifest cannot be read, or either
    // output is marked stale. Reads only; anything unreadable answers true.
    bool sourceBoundDerivedOutputMustBeHidden() const;
    Result<void> setPendingAnalysisRunID(const std::optional<QUuid>& runID) const;
    // Stores the insights of an analysis run and makes it the active one; a
    // generated title replaces only a placeholder title the record does not
    // protect. Returns the title now in effect.
    Result<std::optional<QString>> activateAnalysisResult(const LongSessionInsightState& insights,
        const QUuid& runID, const std::optional<QString>& generatedTitle) const;
    // Takes a generated title only for the transcript it was made from: the
    // presented transcript must digest to `sourceSHA256`, else nothing is
    // written (activationFailed). Returns the title now in effect.
    Result<std::optional<QString>> applyGeneratedAnalysisTitle(
        const QString& title, const QString& sourceSHA256) const;
    // Whether a model title may replace the manifest's title: a placeholder
    // title, or none unless the user cleared it.
    bool isPlaceholderTitleEligibleForAI(const Manifest& manifest) const;
    // What of the record's title must be kept: nothing when the manifest's
    // title is not eligible, else the archive's answer for the titles this
    // session may have written there.
    LongSessionPortableTitleProtection portableTitleProtection(const Manifest& manifest) const;
};

QString errorDomain(LongSessionTranscriptStore::ContinuationError error);
int errorCode(LongSessionTranscriptStore::ContinuationError error);
QString errorMessage(LongSessionTranscriptStore::ContinuationError error, AppLanguage language);

QString errorDomain(LongSessionTranscriptStore::StructurePromotionError error);
int errorCode(LongSessionTranscriptStore::StructurePromotionError error);
QString errorMessage(LongSessionTranscriptStore::StructurePromotionError error, AppLanguage language);

} // namespace velmora
