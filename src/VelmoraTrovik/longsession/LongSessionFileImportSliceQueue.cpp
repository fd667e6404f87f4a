// The slice queue of a file transcription: slices are recognised one at a
// time in queue order, a failed one once more, and a long one that ran into
// the engine's output limit is cut in two halves that take its place. Every
// slice ends as one segment record; the text and the progress reach the
// screen as they come.

#include "VelmoraTrovik/longsession/LongSessionFileImport.h"

#include "VelmoraTrovik/longsession/LongSessionTranscript.h"

#include "VelmoraBase/audio/MediaReader.h"
#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/files/RootDirectory.h"
#include "VelmoraBase/format/CFormat.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/correction/LongSessionTranscriptRevisionPipeline.h"
#include "VelmoraTrovik/longsession/LongSessionEngines.h"
#include "VelmoraTrovik/longsession/LongSessionFileAudioSlicer.h"
#include "VelmoraTrovik/longsession/LongSessionFileImportPreparation.h"
#include "VelmoraTrovik/longsession/LongSessionFileSlice.h"
#include "VelmoraTrovik/longsession/LongSessionMessage.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionPhaseTransitions.h"
#include "VelmoraTrovik/longsession/LongSessionRevisionState.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionTranscriptionInsights.h"
#include "VelmoraTrovik/longsession/LongSessionTranscriptionIntegrity.h"
#include "VelmoraTrovik/longsession/LongSessionFileImportState.h"
#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionSegmentRecord.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include <QDir>
#include <QPointer>

#include <algorithm>
#include <cerrno>

namespace velmora {

namespace {

using Outcome = LongSessionFileImport::FileSliceASROutcome;
using SegmentRecord = LongSessionTranscriptStore::SegmentRecord;

// Compared with the whole message of a failed outcome. It only selects the notice shown with the
// retry; the retry itself doesn't depend on it.
const QString kAbnormalOutputMessage = QStringLiteral("abnormal repeated ASR output");
// Marks a failure as a language rejection. What follows the prefix is kept as the reason in the
// segment record.
const QString kLanguageRejectedPrefix = QStringLiteral("language_policy_rejected:");
// Slices at least this long are split when they hit the output limit.
constexpr double kShortestSplitSeconds = 150;

// The two halves of a split slice, cut from the source into the segments folder.
struct BisectHalves {
    LongSessionFileSlice left;
    LongSessionFileSlice right;
};

// Blocks on decoding and writing; runs on the worker pool. A half already
// written stays when the other one fails.
Result<BisectHalves> exportBisectHalves(const QString& source, const QString& segmentsFolder,
    const LongSessionFileSlice& slice, GateFileManager& files, const CancellationToken& cancel)
{
    // mkpath also succeeds when the folder is already there. If it fails without setting errno,
    // EACCES stands in, so the error never carries code 0.
    if (!QDir().mkpath(segmentsFolder))
        return std::unexpected(
            FileError::fromErrno(errno ? errno : EACCES, FileAccess::write, segmentsFolder));
    // Both halves use this same value, so they meet without a gap or an overlap: 300 to 600 s is
    // cut at 450 s.
    const double mid = (slice.startSec + slice.endSec) * 0.5;
    Result<std::unique_ptr<MediaReader>> asset = MediaReader::open(source);
    if (!asset)
        return std::unexpected(asset.error());
    // The names carry whole seconds, here bisect_L_300_450.wav and bisect_R_450_600.wav, while the
    // cut itself uses the unrounded times.
    const QString leftPath
        = QDir(segmentsFolder).filePath(cformat("bisect_L_%.0f_%.0f.wav", slice.startSec, mid));
    const QString rightPath
        = QDir(segmentsFolder).filePath(cformat("bisect_R_%.0f_%.0f.wav", mid, slice.endSec));
    if (auto left
        = LongSessionFileAudioSlicer::exportSlice(**asset, slice.startSec, mid, leftPath, files, cancel);
        !left)
        return std::unexpected(left.error());
    if (auto right
        = LongSessionFileAudioSlicer::exportSlice(**asset, mid, slice.endSec, rightPath, files, cancel);
        !right)
        return std::unexpected(right.error());
    // The left half inherits the slice's index and the right one takes the next. That next index
    // may belong to another slice, so the caller has to reserve it in the store and shift its
    // queue before using the halves.
    return BisectHalves { { slice.index, slice.startSec, mid, leftPath },
        { slice.index + 1, mid, slice.endSec, rightPath } };
}

// A slice file of the session's segments folder whose text is stored, or
// whose halves took its place, is not read again; a failed slice keeps its
// audio for the next attempt. A file anywhere else is never touched.
void removeSliceAudio(
    const LongSessionFileSlice& slice, const QString& segmentsFolder, GateFileManager& files)
{
    // The result of the removal is ignored: a file that stays behind doesn't stop the queue.
    if (RootDirectory::contains(segmentsFolder, slice.url))
        (void)ExecuteSafetyGate::removePermanently(slice.url, files);
}

// Holds what the records of all outcomes share; the caller adds status, attempt and, where they
// apply, text or error. queuedAt is the start of the run and so is the same for all its slices,
// while completedAt is the moment the record is made.
SegmentRecord baseRecord(const LongSessionFileSlice& slice, const QDateTime& started, const QDateTime& now)
{
    SegmentRecord record;
    record.index = slice.index;
    record.audioPath = slice.url;
    record.queuedAt = started;
    record.completedAt = now;
    record.startSec = slice.startSec;
    record.endSec = slice.endSec;
    record.hitTokenLimit = false;
    return record;
}

} // namespace

// Folds the token's state into the member flag, so code that looks only at the flag also learns of
// a cancel that came through the token.
bool LongSessionFileImport::noteFileTranscriptionCancellation(const CancellationToken& cancel)
{
    if (m_fileTranscriptionCancelRequested || cancel.isCancelled()) {
        m_fileTranscriptionCancelRequested = true;
        return true;
    }
    return false;
}

// Each turn takes one slice and ends it in one of three ways: a record with text or an empty
// result, a record of failure or token limit, or two halves put back at the front of the queue.
// The loop ends when the queue is empty, a cancel is noted or a recognised slice can't be stored.
// Nothing is returned, so callers learn the outcome from the store and the session state. The
// arguments are values because they must last across the suspensions.
QCoro::Task<> LongSessionFileImport::runFileSliceQueue(LongSessionTranscriptStore store, QString localURL,
    QList<LongSessionFileSlice> queue, QDateTime started, int initialCompletedCount, int plannedTotalHint,
    std::optional<CancellationToken> cancel)
{
    // A token given by the caller wins over the import's own; it is fixed here for the whole run.
    const CancellationToken token = cancel.value_or(currentFileTranscriptionToken());
    QPointer self(this);
    const QString segmentsFolder = QDir(store.directory()).filePath(QStringLiteral("segments"));

    int done = initialCompletedCount;
    // The largest figure wins: with 4 slices done, 6 queued and a hint of 8, the total is 10.
    int total = std::max({ 1, plannedTotalHint, initialCompletedCount + int(queue.size()) });
    const auto publishProgress = [&] {
        m_transcript.segmentsDone(done);
        // The total can grow but never shrinks, so the progress doesn't jump back. With 4 done of
        // 10, a split leaves 7 queued; once the left half is counted, 5 done and 6 queued make 11.
        total = std::max({ total, done + int(queue.size()), 1 });
        m_state.slicesProgressed(done, total);
    };
    publishProgress();
    if (m_sliceRecognition.usesEngine())
        m_engines.scheduleASRWarmup(invocationContractID());

    // A failure or token-limit record: a store error is ignored and the
    // slice counts as done.
    const auto countUnrecognised = [&] {
        ++done;
        publishProgress();
    };
    const auto failureRecord = [&](const LongSessionFileSlice& slice, const QString& message, int attempt) {
        SegmentRecord record = baseRecord(slice, started, m_clock.wallNow());
        record.error = message;
        record.attempt = attempt;
        // A language rejection gets its own status, so it can be told from a failed recognition.
        // The reason is stored without the prefix.
        if (message.startsWith(kLanguageRejectedPrefix)) {
            record.status = LongSessionSegmentStatus::unresolvedLanguage;
            record.validationStatus = QStringLiteral("rejected");
            record.validationReason = message.mid(kLanguageRejectedPrefix.size());
        } else {
            record.status = LongSessionSegmentStatus::failed;
            record.validationStatus = QStringLiteral("failed");
        }
        return record;
    };
    const auto tokenLimitRecord = [&](const LongSessionFileSlice& slice, const QString& reason, int attempt) {
        SegmentRecord record = baseRecord(slice, started, m_clock.wallNow());
        record.status = LongSessionSegmentStatus::hitTokenLimit;
        record.error = reason;
        record.hitTokenLimit = true;
        record.attempt = attempt;
        return record;
    };
    // A slice left at the output limit: its record says why, "token limit"
    // on the retry; false once this road went away during the write.
    const auto storeTokenLimitRecord = [&](const LongSessionFileSlice& slice, QString firstAttemptReason,
                                           int attempt) -> QCoro::Task<bool> {
        QCoro::Task<Result<void>> writing = storeSliceRecord(store,
            tokenLimitRecord(
                slice, attempt == 1 ? firstAttemptReason : QStringLiteral("token limit"), attempt));
        (void)co_await std::move(writing);
        if (!self)
            co_return false;
        countUnrecognised();
        co_return true;
    };

    while (!queue.isEmpty()) {
        // Asked before a slice is taken, so one that was never started stays in the queue and in
        // the final count.
        if (noteFileTranscriptionCancellation(token))
            break;
        const LongSessionFileSlice slice = queue.takeFirst();
        m_state.sliceStarted();
        publishProgress();

        Outcome outcome = co_await m_sliceRecognition.recognise(slice, localURL, 1, token);
        if (!self)
            co_return;
        // A cancel during the first attempt drops its outcome.
        if (noteFileTranscriptionCancellation(token))
            break;
        int attempt = 1;
        if (outcome.kind == Outcome::Kind::failed) {
            // Only these two causes show a notice; any other failure is retried without one.
            if (outcome.message == kAbnormalOutputMessage)
                m_state.sliceRetried(LongSessionMessage::of<&LongSessionL10n::fileSliceAbnormalRetry>());
            else if (outcome.message.startsWith(kLanguageRejectedPrefix))
                m_state.sliceRetried(LongSessionMessage::of<&LongSessionL10n::fileSliceLanguageRetry>());
            attempt = 2;
            // The retry's outcome is recorded even when a cancel came meanwhile.
            outcome = co_await m_sliceRecognition.recognise(slice, localURL, 2, token);
            if (!self)
                co_return;
            // Only a second failure ends here, and its message is the one recorded. A retry that
            // returns text or runs into the token limit goes on below with attempt 2.
            if (outcome.kind == Outcome::Kind::failed) {
                QCoro::Task<Result<void>> writing = storeSliceRecord(store, failureRecord(slice, outcome.message, 2));
                (void)co_await std::move(writing);
                if (!self)
                    co_return;
                countUnrecognised();
                continue;
            }
        }

        if (outcome.kind == Outcome::Kind::hitTokenLimit) {
            // A slice of 149 s is recorded as it is, one of 150 s becomes two of 75 s. Halves are
            // tested again by the same rule, so 300 s can be split twice, down to 75 s, and the
            // splitting always comes to an end.
            if (slice.endSec - slice.startSec < kShortestSplitSeconds) {
                QCoro::Task<bool> storing
                    = storeTokenLimitRecord(slice, QStringLiteral("token limit on short slice"), attempt);
                if (!co_await std::move(storing))
                    co_return;
                continue;
            }
            GateFileManager* files = &m_files;
            auto split = [localURL, segmentsFolder, slice, files, token] {
                return exportBisectHalves(localURL, segmentsFolder, slice, *files, token);
            };
            const Result<BisectHalves> halves = co_await runBlocking(std::move(split));
            if (!self)
                co_return;
            // Stays false when the export failed, so that failure and a refused index share the
            // branch below. The index is asked for only once both halves exist, so a failed export
            // leaves the store's indices alone.
            bool reserved = false;
            if (halves) {
                QCoro::Task<bool> reserving = reserveSliceIndex(store, slice.index + 1);
                reserved = co_await std::move(reserving);
                if (!self)
                    co_return;
            }
            if (!reserved) {
                QCoro::Task<bool> storing
                    = storeTokenLimitRecord(slice, QStringLiteral("token limit; bisect failed"), attempt);
                if (!co_await std::move(storing))
                    co_return;
                continue;
            }
            // Makes room for the right half: when slice 3 is split with 4 and 5 waiting, these
            // become 5 and 6 and the halves take 3 and 4. This has to come before the halves are
            // queued, or the right half would be shifted too.
            for (LongSessionFileSlice& queued : queue) {
                if (queued.index > slice.index)
                    ++queued.index;
            }
            // Right first, then left, so that the left half is at the front and the text keeps the
            // order of the audio.
            queue.prepend(halves->right);
            queue.prepend(halves->left);
            // The split slice gets no record and isn't counted as done; its halves are, each in
            // its own turn.
            removeSliceAudio(slice, segmentsFolder, m_files);
            if (attempt == 1)
                TROVLOG_ERROR(Trovlog::session(),
                    "LongSession file: token limit on %f-%fs; bisect → %f-%f + %f-%f", slice.startSec,
                    slice.endSec, halves->left.startSec, halves->left.endSec, halves->right.startSec,
                    halves->right.endSec);
            continue;
        }

        // Recognised text, or nothing to transcribe.
        LongSessionTranscriptRevisionPipeline::Result revision;
        if (outcome.text) {
            // With revision off, the engine's text is used unchanged and the edit list stays
            // empty, so the record below gets no revision fields.
            if (m_binding.revision().enabled) {
                revision = LongSessionTranscriptRevisionPipeline::applyingConservativeDisfluencyCleanup(
                    LongSessionTranscriptRevisionPipeline::projectBaseline(*outcome.text,
                        LongSessionTranscriptRevisionEdit::InputStage::engineText,
                        m_binding.revision().glossary),
                    m_binding.revision().glossary, true);
            } else {
                revision.text = *outcome.text;
                revision.sourceText = *outcome.text;
            }
        }
        SegmentRecord record = baseRecord(slice, started, m_clock.wallNow());
        record.status = outcome.empty ? LongSessionSegmentStatus::empty : LongSessionSegmentStatus::completed;
        // An empty outcome stores no text at all, even if it came with some.
        record.text = outcome.empty ? std::nullopt : outcome.text;
        record.attempt = attempt;
        // The engine's own text stays in `text` and the revised one is stored beside it. Policy ID
        // and digest tell which glossary the edits were made with.
        if (!revision.edits.isEmpty()) {
            record.revisedText = revision.text;
            record.revisionPolicyID = m_binding.revision().glossary.publicationPolicyID;
            record.revisionGlossaryDigest = m_binding.revision().glossary.publicationDigest;
            record.revisionEdits = revision.edits;
        }
        QCoro::Task<Result<void>> writing = storeSliceRecord(store, record);
        // The write comes before the audio is removed and the text is shown, so neither happens
        // for a result that isn't stored.
        const Result<void> written = co_await std::move(writing);
        if (!self)
            co_return;
        // Unlike a failure record, recognised text that can't be stored stops the queue. The slice
        // isn't counted and its audio isn't removed here.
        if (!written) {
            if (!m_sessionModel.advancePhase(LongSessionPhaseEvent::sliceNotStored)) {
                // The queue stops here either way: its error line says why.
            }
            if (const auto shortfall = Preparation::storeDiskShortfall(written.error(), store.directory())) {
                // The store replaces whole files: what was saved before is
                // as it was.
                TROVLOG_ERROR(Trovlog::session(),
                    "LongSession: slice result not saved: disk full need=%ld available=%ld",
                    shortfall->neededBytes, shortfall->availableBytes);
                m_binding.errorReported(LongSessionMessage::of<&LongSessionL10n::errTranscriptDiskFull>(
                    shortfall->neededBytes, shortfall->availableBytes));
            } else {
                m_binding.errorReported(LongSessionMessage::of<&LongSessionL10n::errCreateRecord>(
                    written.error().message(AppLanguage::en)));
            }
            m_transcript.segmentsDone(done);
            co_return;
        }
        if (!LongSessionTranscriptionIntegrity::requiresRecoveryAudio(record.status, record.error))
            removeSliceAudio(slice, segmentsFolder, m_files);
        // The screen gets the revised text, and the insights are told only when there was a piece
        // to show. Empty slices count as progress without either.
        if (!outcome.empty && !revision.text.isEmpty()) {
            m_transcript.piecePublished(revision.text);
            m_insights.noteTranscriptAdvanced(m_settings);
        }
        ++done;
        publishProgress();
    }

    m_transcript.segmentsDone(done);
    // After a cancel the waiting slices are still in the queue, so 4 done and 6 waiting end as 4
    // of 10 and not as complete. A run that had nothing to do ends as 0 of 1.
    total = std::max({ total, done + int(queue.size()), 1 });
    m_state.slicesProgressed(done, total);
}

} // namespace velmora
