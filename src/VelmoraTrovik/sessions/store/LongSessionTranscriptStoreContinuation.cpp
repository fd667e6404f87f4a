// Continuation recordings: the journal "continuation.json", the writes staged
// through it, and their repair after a crash.

#include "VelmoraTrovik/markdowntext/VelmoraInlineMarkdownDialect.h"
#include "VelmoraTrovik/sessions/store/LongSessionContinuationContext.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreSupport.h"
#include "VelmoraTrovik/sessions/store/PublishedTranscriptAssembler.h"

#include "VelmoraBase/concurrency/OrderedMutex.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/hash/Sha256.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/TextTrimming.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <mutex>

namespace velmora {

using Store = LongSessionTranscriptStore;
using namespace longsession_store;

namespace {

Error continuationError(Store::ContinuationError error)
{
    return Error(error);
}

// Splits the continuation's segments from the baseline's purely by index. With nextSegmentIndex 5,
// indexes 0 to 4 belong to the baseline and 5 upwards to the continuation. The manifest's order is
// kept, so assembling the result in index order relies on the callers' sorting.
QList<Store::SegmentRecord> continuationSegments(const Store::Manifest& manifest, int nextSegmentIndex)
{
    QList<Store::SegmentRecord> segments;
    for (const Store::SegmentRecord& segment : manifest.segments) {
        if (segment.index >= nextSegmentIndex)
            segments.append(segment);
    }
    return segments;
}

// The one measure for both the transcript total and the per-segment contributions, so that the two
// can be compared.
qint64 characterCount(const QString& text)
{
    return qint64(PublishedTranscriptAssembler::nonWhitespaceCharacterCount(text));
}

// A duration as the journal keeps it: never negative, never undefined.
double storedDuration(double seconds)
{
    // NaN and infinity fail the finite test and become 0, and so does -3. The result is added to
    // the baseline's duration in the manifest, so one bad value here would spread to the session
    // total.
    return std::isfinite(seconds) && seconds >= 0 ? seconds : 0;
}

// Changes only the journal in memory; the caller has to stage it. An end before the start is
// raised to the start, which applyContinuationMetadata needs when it clamps segment times between
// the two.
void checkpointCapture(
    Store::ContinuationJournal& journal, const QDateTime& endedAt, double batchDurationSeconds)
{
    journal.captureEndedAt = endedAt < journal.startedAt ? journal.startedAt : endedAt;
    journal.batchDurationSeconds = storedDuration(batchDurationSeconds);
}

} // namespace

// The transcript files a continuation installs, and what the user saw.

Result<std::optional<QString>> Store::installedContinuationRaw() const
{
    // The installed file is read and not "raw.edited.pending", because this value is what the
    // journal compares to find a changed transcript. An absent file gives none and an empty file
    // gives an empty text; the comparison treats these as different.
    const QString path = preferredInstalledRawURL(m_directory);
    if (!itemExists(path))
        return std::optional<QString>();
    Result<QString> text = readUtf8File(path);
    if (!text)
        return std::unexpected(text.error());
    return std::optional<QString>(std::move(*text));
}

QString Store::appendingContinuation(const QString& added, const QString& baseline)
{
    // The blank test comes first, so a blank addition to an empty baseline gives back the baseline
    // and not the whitespace.
    if (TextTrimming::isBlank(added))
        return baseline;
    if (baseline.isEmpty())
        return added;
    QString separator = QStringLiteral("\n\n");
    // The longer ending is tested first, since a text ending in two line feeds also ends in one.
    // Adding "B" to "A", "A\n" or "A\n\n" gives "A\n\nB" each time. Further trailing line feeds of
    // the baseline are kept as they are.
    if (baseline.endsWith(QLatin1String("\n\n")))
        separator.clear();
    else if (baseline.endsWith(u'\n'))
        separator = QStringLiteral("\n");
    return baseline + separator + added;
}

// Assembles only the continuation's own segments. The baseline text comes from the journal's
// baselineRaw instead, so edits the user made to it are not lost by assembling its old segments
// again.
QString Store::addedText(const Manifest& manifest, const ContinuationJournal& journal) const
{
    return PublishedTranscriptAssembler::assemble(continuationSegments(manifest, journal.nextSegmentIndex))
        .text;
}

// ---- The journal ----

Result<void> Store::writeContinuationJournal(const ContinuationJournal& journal) const
{
    const Result<QByteArray> bytes = journal.encode();
    if (!bytes)
        return std::unexpected(bytes.error());
    // The journal is replaced as a whole, since it is the sole record of the baseline and of a
    // staged write while a continuation is open.
    if (auto written = AtomicFile::replace(continuationJournalURL(), *bytes, writeOptions()); !written)
        return std::unexpected(Error(written.error()));
    return {};
}

// Returns the exact bytes beside the decoded journal. Removal passes those bytes to the deletion
// gate, and retireChangedContinuation names and fills its copy from them; encoding the journal
// again would not be certain to give the same bytes.
Result<std::pair<Store::ContinuationJournal, QByteArray>> Store::readContinuationJournal() const
{
    auto bytes = PosixFile::readFile(continuationJournalURL());
    if (!bytes)
        return std::unexpected(Error(bytes.error()));
    JsonReadResult<ContinuationJournal> journal = ContinuationJournal::decode(*bytes);
    if (!journal)
        return std::unexpected(Error(journal.error()));
    return std::pair { std::move(*journal), std::move(*bytes) };
}

// ---- Opening ----

Result<Store::ContinuationContext> Store::beginContinuation(const QDateTime& startedAt) const
{
    // An early refusal that spares the reads below when a continuation is already open. It decides
    // nothing for good: the same test is repeated under the lock.
    if (exists(continuationJournalFileName()))
        return std::unexpected(continuationError(ContinuationError::alreadyActive));
    const Result<Manifest> manifest = load();
    if (!manifest)
        return std::unexpected(manifest.error());
    const Result<std::optional<QString>> installed = installedContinuationRaw();
    if (!installed)
        return std::unexpected(installed.error());
    const std::optional<QString> presented = recoverPresentedRaw();

    const bool manualNote = manifest->isManualNote == true;
    QString baselineRaw;
    // An ordinary session needs visible text to continue from. A manual note may start from a
    // blank one: when no presented text comes back, its installed file is taken even if empty.
    // With neither, the session is refused as emptyOriginal.
    if (presented && (manualNote || !TextTrimming::isBlank(*presented)))
        baselineRaw = *presented;
    else if (!presented && manualNote && *installed)
        baselineRaw = **installed;
    else
        return std::unexpected(continuationError(ContinuationError::emptyOriginal));

    // The reads above ran without the lock: the journal's baseline must be
    // what is on disk when it is written.
    std::lock_guard lock(continuationTransactionLock());
    // Another caller may have opened a continuation between the first test and taking the lock.
    // Without this second test its journal, with the baseline in it, would be overwritten.
    if (exists(continuationJournalFileName()))
        return std::unexpected(continuationError(ContinuationError::alreadyActive));
    const Result<Manifest> again = load();
    if (!again)
        return std::unexpected(again.error());
    // The whole manifest is compared, so a change to any compared field since the first load
    // refuses the start. Nothing has been written by then, and the caller can begin again.
    if (*again != *manifest)
        return std::unexpected(continuationError(ContinuationError::sourceChanged));
    const Result<std::optional<QString>> installedAgain = installedContinuationRaw();
    if (!installedAgain)
        return std::unexpected(installedAgain.error());
    if (*installedAgain != *installed)
        return std::unexpected(continuationError(ContinuationError::sourceChanged));

    // A session without segments starts at 0. Otherwise the largest index is searched for without
    // relying on the list's order: indexes 0, 1 and 4 give 5, and gaps are not filled.
    int nextSegmentIndex = 0;
    if (!manifest->segments.isEmpty()) {
        const int largest = std::max_element(manifest->segments.cbegin(), manifest->segments.cend(),
            [](const SegmentRecord& left, const SegmentRecord& right) {
                return left.index < right.index;
            })->index;
        // Adding 1 to INT_MAX would overflow a signed int, so no index is left for a new segment.
        if (largest == INT_MAX)
            return std::unexpected(continuationError(ContinuationError::invalidSegment));
        nextSegmentIndex = largest + 1;
    }

    ContinuationJournal journal;
    journal.id = QUuid::createUuid();
    journal.startedAt = startedAt;
    journal.captureEndedAt = startedAt;
    journal.baselineManifest = *manifest;
    // The two texts may differ. baselineRaw is what the user saw, possibly from a newer record,
    // and every join starts from it. expectedInstalledRaw is what the files hold, and serves only
    // to detect a change. The first merge with text brings the files to the joined text.
    journal.baselineRaw = baselineRaw;
    journal.nextSegmentIndex = nextSegmentIndex;
    journal.expectedInstalledRaw = *installed;
    // Writing the journal is what opens the continuation; the manifest and transcript files stay
    // untouched. No manifest is pending yet, so a recovery at this point only checks the installed
    // text.
    if (auto written = writeContinuationJournal(journal); !written)
        return std::unexpected(written.error());
    return ContinuationContext { journal.id, baselineRaw, manifest->durationSeconds.value_or(0),
        nextSegmentIndex };
}

// ---- Segment merges and metadata ----

Result<Store::Manifest> Store::upsertContinuationSegments(
    const QList<SegmentRecord>& records, Manifest manifest) const
{
    auto read = readContinuationJournal();
    if (!read)
        return std::unexpected(read.error());
    const ContinuationJournal& journal = read->first;
    // The baseline's segments can never be replaced, nor a record placed
    // among them.
    for (const SegmentRecord& incoming : records) {
        // All records are checked before any is merged, so one bad index refuses the whole batch
        // and nothing is staged.
        if (incoming.index < journal.nextSegmentIndex)
            return std::unexpected(continuationError(ContinuationError::invalidSegment));
    }
    for (const SegmentRecord& incoming : records) {
        const auto stored = std::find_if(manifest.segments.cbegin(), manifest.segments.cend(),
            [&](const SegmentRecord& segment) { return segment.index == incoming.index; });
        // A continuation keeps every recognised word: not even an empty
        // result replaces one.
        if (stored != manifest.segments.cend() && stored->status == LongSessionSegmentStatus::completed) {
            // Only a stored completed record is protected, and only from a result without usable
            // words. A completed record gives way to a later completed one with text, while a
            // stored failure gives way to whatever arrives. If a batch repeats an index, the later
            // record is judged against the earlier one.
            const bool worse = incoming.status == LongSessionSegmentStatus::failed
                || incoming.status == LongSessionSegmentStatus::hitTokenLimit
                || incoming.status == LongSessionSegmentStatus::unresolvedLanguage
                || incoming.status == LongSessionSegmentStatus::empty
                || TextTrimming::isBlank(incoming.publishedText());
            if (worse)
                continue;
        }
        // The old record is removed before the new one is appended, so an index never appears
        // twice. Sorting follows once all records are in, because the assembler receives them in
        // list order.
        manifest.segments.removeIf(
            [&](const SegmentRecord& segment) { return segment.index == incoming.index; });
        manifest.segments.append(incoming);
    }
    sortByIndex(manifest.segments);

    // While nothing visible has been added, raw stays empty: the manifest still takes the new
    // records, such as failed ones, but the transcript files and the edit metadata are left alone.
    const QString added = addedText(manifest, journal);
    std::optional<QString> raw;
    if (!TextTrimming::isBlank(added)) {
        raw = appendingContinuation(added, journal.baselineRaw);
        applyContinuationMetadata(added, journal, manifest);
    }
    if (auto staged = stageContinuationWrite(manifest, raw, journal); !staged)
        return std::unexpected(staged.error());
    return manifest;
}

// Derives the totals from the journal's baseline and not from the manifest's current values, so
// repeated calls do not add up. With a baseline of 600 seconds and a batch of 90, the duration is
// 690 however often this runs. It sets the status to "running" and terminal to false, so
// finishContinuation must set its own values afterwards.
void Store::applyContinuationMetadata(
    const QString& addedRaw, const ContinuationJournal& journal, Manifest& manifest) const
{
    const Manifest& baseline = journal.baselineManifest;
    const QString combined = appendingContinuation(addedRaw, journal.baselineRaw);
    manifest.rawCharacterCount = characterCount(combined);
    manifest.previewText = VelmoraInlineMarkdown::listPreviewText(combined);
    manifest.rawEditedAt = journal.captureEndedAt;
    manifest.updatedAt = journal.captureEndedAt;
    manifest.lastRecordedAt = journal.captureEndedAt;
    manifest.endedAt = journal.captureEndedAt;
    manifest.terminal = false;
    manifest.transcriptionStatus = QStringLiteral("running");
    manifest.durationSeconds = baseline.durationSeconds.value_or(0) + journal.batchDurationSeconds;
    // Text made from the old transcript no longer matches it, but only something that exists can
    // be stale: a structured count, a mode or a "clean.txt" is required.
    if (manifest.structuredCharacterCount > 0 || manifest.structureModeID || exists(cleanFileName()))
        manifest.structureSourceStale = true;
    // A manual note's insights that were never touched hold nothing made from the text, so they
    // are not marked stale.
    if (manifest.insights && !(manifest.isManualNote == true && insightsAreUntouched(*manifest.insights)))
        manifest.insightsSourceStale = true;

    // Rebuilt from the baseline every time, so the running continuation
    // always has exactly one batch.
    QList<RecordingBatch> batches;
    if (baseline.recordingBatches) {
        batches = *baseline.recordingBatches;
    } else {
        // A baseline without a batch list gets one batch that stands for the original recording,
        // with all its characters dated at its start. Without it, the list would hold only the
        // continuation and leave out the earlier text.
        batches.append(RecordingBatch { baseline.sessionID, baseline.startedAt,
            baseline.endedAt.value_or(baseline.startedAt), baseline.durationSeconds.value_or(0),
            { RecordedCharacterContribution { baseline.startedAt, characterCount(journal.baselineRaw) } } });
    }
    RecordingBatch batch { journal.id, journal.startedAt, journal.captureEndedAt,
        journal.batchDurationSeconds, {} };
    for (const SegmentRecord& segment : continuationSegments(manifest, journal.nextSegmentIndex)) {
        // Other statuses contribute no characters here, even when the record carries text. A
        // record with a count of 0 is left out too.
        if (segment.status != LongSessionSegmentStatus::completed
            && segment.status != LongSessionSegmentStatus::empty)
            continue;
        const qint64 count = characterCount(segment.publishedText());
        if (count < 1)
            continue;
        // The time is held within the capture. For a capture from 10:00 to 10:05, a segment queued
        // at 10:07 counts at 10:05 and one queued at 9:58 at 10:00. A later checkpoint moves the
        // end, and the rebuilt batch then follows it.
        const QDateTime recordedAt
            = std::max(journal.startedAt, std::min(segment.queuedAt, journal.captureEndedAt));
        batch.characterContributions.append(RecordedCharacterContribution { recordedAt, count });
    }
    batches.append(std::move(batch));
    manifest.recordingBatches = std::move(batches);
}

// ---- Staging and installing ----

Result<void> Store::stageContinuationWrite(
    const Manifest& manifest, const std::optional<QString>& raw, ContinuationJournal journal) const
{
    // Compared before the journal is rewritten, so a transcript changed from elsewhere refuses the
    // write while the journal on disk is still as it was.
    const Result<std::optional<QString>> installed = installedContinuationRaw();
    if (!installed)
        return std::unexpected(installed.error());
    if (*installed != journal.expectedInstalledRaw)
        return std::unexpected(continuationError(ContinuationError::sourceChanged));
    // This replaces whatever was pending in the journal. Callers therefore load() first, which
    // installs an earlier staged write instead of losing it. The journal is a by-value copy, so
    // the caller's own stays unchanged.
    journal.pendingManifest = manifest;
    journal.pendingRaw = raw;
    // The commit point: from here on the write is completed, now or by the
    // next load().
    if (auto written = writeContinuationJournal(journal); !written)
        return written;
    return recoverPendingContinuationWrite();
}

// Carries out the write the journal describes: manifest, edited transcript, raw transcript, then
// the journal itself. The journal must come last, because once its pending fields are cleared
// nothing is left to repeat the earlier steps from.
Result<void> Store::recoverPendingContinuationWrite() const
{
    auto read = readContinuationJournal();
    if (!read)
        return std::unexpected(read.error());
    auto& [journal, bytes] = *read;
    const Result<std::optional<QString>> installed = installedContinuationRaw();
    if (!installed)
        return std::unexpected(installed.error());
    // The staged text may already be in place when an install was cut off.
    const bool expected = *installed == journal.expectedInstalledRaw
        || (journal.pendingRaw && *installed && **installed == *journal.pendingRaw);
    if (!expected)
        return std::unexpected(continuationError(ContinuationError::sourceChanged));
    if (!journal.pendingManifest)
        return {};

    // Every step writes the same content when repeated, so a write cut off
    // anywhere here is simply installed again.
    if (auto written = writeManifest(*journal.pendingManifest); !written)
        return written;
    if (journal.pendingRaw) {
        if (auto written = replaceTextFile(editedRawURL(), *journal.pendingRaw); !written)
            return written;
        if (auto written = replaceTextFile(rawURL(), *journal.pendingRaw); !written)
            return written;
        // The files now hold the staged text, so the next comparison must expect it. The change
        // reaches the disk with the journal write at the end; until then the pendingRaw comparison
        // above covers the gap.
        journal.expectedInstalledRaw = journal.pendingRaw;
    }
    if (journal.closing) {
        // A nonzero result of the hook is an errno and ends the operation as a failed write to the
        // journal's path.
        if (const int err = hook(AtomicWriteStep::beforeRemove))
            return std::unexpected(
                Error(FileError::fromErrno(err, FileAccess::write, continuationJournalURL())));
        // Nothing on the closing path rewrites the journal, so the bytes read at the top are still
        // its content. Removing it ends the continuation, which is why it follows the manifest and
        // text writes.
        if (auto removed = ExecuteSafetyGate::removeVerifiedWorkFile(continuationJournalURL(), bytes,
                { ExecuteSafetyGate::WorkFilePurpose::Kind::continuationJournal, {} }, m_environment->files);
            !removed)
            return removed;
        if (const int err = hook(AtomicWriteStep::removed))
            return std::unexpected(
                Error(FileError::fromErrno(err, FileAccess::write, continuationJournalURL())));
        return {};
    }
    journal.pendingManifest.reset();
    journal.pendingRaw.reset();
    return writeContinuationJournal(journal);
}

Result<Store::Manifest> Store::retireChangedContinuation() const
{
    // The transcript changed behind the journal's back. The installed files
    // stay the truth and the journal is kept beside them, so the session
    // loads again instead of failing until someone resolves it by hand.
    auto read = readContinuationJournal();
    if (!read)
        return std::unexpected(read.error());
    const QByteArray& bytes = read->second;
    // The name carries the first 16 of the digest's 64 hex digits, so different journals get
    // different names in practice and an earlier recovered copy is not replaced.
    const QString copyName = QStringLiteral("continuation-recovered-%1.json")
                                 .arg(Sha256::hexDigest(QByteArrayView(bytes)).left(16));
    auto dir = PosixFile::openDirectory(m_directory);
    if (!dir)
        return std::unexpected(
            Error(FileError::fromErrno(dir.error().posixCode, FileAccess::write, pathOf(copyName))));
    // The same journal bytes always give the same name, so a retry finds
    // its own copy already there.
    if (auto copied = AtomicFile::createAt(dir->get(), copyName, bytes, writeOptions(), pathOf(copyName));
        !copied && !copied.error().isFileExists())
        return std::unexpected(Error(copied.error()));

    // Read without repairs, because load() would go back to the journal that is being retired.
    Result<Manifest> manifest = readManifest();
    if (!manifest)
        return manifest;
    manifest->transcriptionStatus = QStringLiteral("incomplete");
    manifest->terminal = false;
    manifest->updatedAt = m_environment->clock.wallNow();
    if (auto written = writeManifest(*manifest); !written)
        return std::unexpected(written.error());
    // The journal goes only after its copy and the incomplete status are on disk. A failure before
    // this leaves it in place, and the whole sequence can run again.
    if (auto removed = ExecuteSafetyGate::removeVerifiedWorkFile(continuationJournalURL(), bytes,
            { ExecuteSafetyGate::WorkFilePurpose::Kind::continuationJournal, {} }, m_environment->files);
        !removed)
        return std::unexpected(removed.error());
    TROVLOG_ERROR(Trovlog::general(),
        "LongSession: continuation journal did not match the installed transcript; kept the installed "
        "transcript, saved the journal as %{public}s and closed the continuation as incomplete",
        copyName);
    // With the journal gone, this load runs the ordinary repairs on the installed files instead of
    // the continuation's.
    return load();
}

// ---- Checkpoints and finishing ----

Result<void> Store::updateContinuationCapture(const QDateTime& endedAt, double batchDurationSeconds) const
{
    std::lock_guard lock(continuationTransactionLock());
    if (!exists(continuationJournalFileName()))
        return {};
    Result<Manifest> manifest = load();
    if (!manifest)
        return std::unexpected(manifest.error());
    // load() may itself end the continuation, by completing a staged closing write or by retiring
    // the journal. There is then nothing left to checkpoint.
    if (!exists(continuationJournalFileName()))
        return {};
    auto read = readContinuationJournal();
    if (!read)
        return std::unexpected(read.error());
    ContinuationJournal& journal = read->first;
    // The checkpoint must precede applyContinuationMetadata, which copies the end and the duration
    // from the journal into the manifest.
    checkpointCapture(journal, endedAt, batchDurationSeconds);
    const QString added = addedText(*manifest, journal);
    if (!TextTrimming::isBlank(added))
        applyContinuationMetadata(added, journal, *manifest);
    // No text is passed, since a checkpoint changes times and not words. Even when nothing visible
    // was added, staging still stores the new end and duration in the journal.
    return stageContinuationWrite(*manifest, std::nullopt, journal);
}

Result<bool> Store::continuationHasAddedText() const
{
    std::lock_guard lock(continuationTransactionLock());
    if (!exists(continuationJournalFileName()))
        return false;
    const Result<Manifest> manifest = load();
    if (!manifest)
        return std::unexpected(manifest.error());
    if (!exists(continuationJournalFileName()))
        return false;
    auto read = readContinuationJournal();
    if (!read)
        return std::unexpected(read.error());
    // Failed or blank segments alone answer false, the same test by which finishContinuation
    // chooses between a new batch and the baseline.
    return !TextTrimming::isBlank(addedText(*manifest, read->first));
}

Result<Store::Manifest> Store::finishContinuation(const QDateTime& endedAt, double batchDurationSeconds,
    const std::optional<QString>& transcriptionStatus) const
{
    std::lock_guard lock(continuationTransactionLock());
    if (!exists(continuationJournalFileName()))
        return load();
    Result<Manifest> manifest = load();
    // A failed load is passed on. A successful one without a journal means the load already closed
    // the continuation, and its manifest is the final result.
    if (!manifest || !exists(continuationJournalFileName()))
        return manifest;
    auto read = readContinuationJournal();
    if (!read)
        return std::unexpected(read.error());
    ContinuationJournal& journal = read->first;
    checkpointCapture(journal, endedAt, batchDurationSeconds);
    // Stored with the staged write, so that a crash after the commit still ends in removal of the
    // journal when the next load() completes it.
    journal.closing = true;

    const QList<SegmentRecord> added = continuationSegments(*manifest, journal.nextSegmentIndex);
    const QString addedRaw = PublishedTranscriptAssembler::assemble(added).text;
    if (!TextTrimming::isBlank(addedRaw)) {
        applyContinuationMetadata(addedRaw, journal, *manifest);
        // All segments count here, the baseline's included: one unacceptable record makes the
        // session "incomplete" whatever status was passed. If all are acceptable and no status was
        // given, it becomes "complete" and terminal; a passed "incomplete" leaves it non-terminal.
        const bool anyUnacceptable = std::any_of(manifest->segments.cbegin(), manifest->segments.cend(),
            [](const SegmentRecord& segment) { return !segment.isAcceptable(); });
        const QString status = anyUnacceptable ? QStringLiteral("incomplete")
                                               : transcriptionStatus.value_or(QStringLiteral("complete"));
        manifest->transcriptionStatus = status;
        manifest->terminal = status == QLatin1String("complete") || status == QLatin1String("failed");
        // The transcript files already hold the joined text from the merges.
        if (auto staged = stageContinuationWrite(*manifest, std::nullopt, journal); !staged)
            return std::unexpected(staged.error());
        return manifest;
    }

    // Nothing usable was captured: the session goes back to its baseline,
    // keeping what the user changed meanwhile.
    Manifest restored = journal.baselineManifest;
    // The baseline manifest dates from the start of the continuation, so a title the user set
    // since then would be lost without this copy. A title from another source goes back to the
    // baseline's.
    if (manifest->displayTitleSource == LongSessionDisplayTitleSource::user) {
        restored.displayTitle = manifest->displayTitle;
        restored.displayTitleSource = manifest->displayTitleSource;
    }
    restored.recordFolderName = manifest->recordFolderName;
    // With no added segments this is true, and the baseline's status and terminal flag stay as
    // they were. Acceptable segments without text are dropped along with the attempt.
    const bool allAcceptable = std::all_of(
        added.cbegin(), added.cend(), [](const SegmentRecord& segment) { return segment.isAcceptable(); });
    if (!allAcceptable) {
        // Failed segments stay, so that they can be recognised again.
        restored.segments.append(added);
        sortByIndex(restored.segments);
        restored.transcriptionStatus = QStringLiteral("incomplete");
        restored.terminal = false;
    }
    if (auto staged = stageContinuationWrite(restored, std::nullopt, journal); !staged)
        return std::unexpected(staged.error());
    return restored;
}

Result<Store::Manifest> Store::recoverInterruptedContinuation() const
{
    std::lock_guard lock(continuationTransactionLock());
    if (!exists(continuationJournalFileName()))
        return load();
    Result<Manifest> manifest = load();
    if (!manifest || !exists(continuationJournalFileName()))
        return manifest;
    auto read = readContinuationJournal();
    if (!read)
        return std::unexpected(read.error());
    const ContinuationJournal& journal = read->first;
    // Uses the last checkpoint as the end of the capture, since the real end is not known after a
    // crash; with no checkpoint that is the start and a duration of 0. The call takes the
    // transaction lock a second time, which works because it is re-entrant.
    return finishContinuation(
        journal.captureEndedAt, journal.batchDurationSeconds, QStringLiteral("incomplete"));
}

} // namespace velmora
