// The slice queue of a file import over a scripted Qwen helper: the retry of
// a failed slice with its notice, the records of every outcome, the split
// of a long slice at the output limit with the shift of later indices, a
// record that cannot be stored (a full disk says so), and cancels during
// either attempt.

#include "FileSlicesTestSupport.h"

#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"

#include "VelmoraTrovik/sessions/store/LongSessionStoreWriter.h"
#include "support/LongSessionPhaseDrive.h"
#include "support/LongSessionOwnersFixture.h"

#include <QFileInfo>
#include <QThread>

#include <mutex>
#include <set>

namespace velmora::test {
namespace {

using Result = QwenLiveAsr::TranscribeResult;
using Kind = QwenLiveAsr::TranscribeResult::Kind;

// Each row scripts the helper's answers to one slice, runs a queue of that slice over a new store
// and compares the stored record and the progress shown. A script holds one answer for each
// request the row expects: one where the first answer settles the slice, two where it calls for a
// retry.
TEST_F(FileSlicesTest, eachOutcomeOfTheTwoAttemptsBecomesOneRecordWithItsNotice)
{
    struct Case {
        const char* name;
        std::vector<Result> script;
        // The slice runs from 0 to this second. The length matters at the output limit: 149 s and
        // 100 s are recorded as they are, while the 150 s slice of a later test is already long
        // enough for a cut to be tried.
        double seconds;
        QString status;
        std::optional<QString> text;
        std::optional<QString> error;
        qint64 attempt;
        std::optional<QString> validationStatus;
        std::optional<QString> validationReason;
        // The notice still on the view model once the queue has ended. It outlasts a retry that
        // succeeded: abnormal output followed by text ends completed, with the retry notice still
        // shown.
        std::optional<QString> notice;
        int requests;
    };
    const QString zhText = QStringLiteral("今天我们讨论预算");
    const QString modelFailed = LongSessionL10n::fileSliceModelFailed(lang());
    // What counts as text is decided after the helper's answer: twenty times the same character is
    // retried like abnormal output, and English in a Chinese session like a failure. The error
    // tells the attempts at the output limit apart: "token limit on short slice" for the first,
    // "token limit" for the retry.
    const std::vector<Case> cases {
        { "text at once", { ScriptedLiveAsr::text(zhText) }, 10, "completed", zhText, std::nullopt, 1,
            std::nullopt, std::nullopt, std::nullopt, 1 },
        { "abnormal output, then text", { Result::of(Kind::abnormalOutput), ScriptedLiveAsr::text(zhText) },
            10, "completed", zhText, std::nullopt, 2, std::nullopt, std::nullopt,
            LongSessionL10n::fileSliceAbnormalRetry(lang()), 2 },
        { "English twice in a Chinese session",
            { ScriptedLiveAsr::text("hello there", "English"),
                ScriptedLiveAsr::text("hello there", "English") },
            10, "unresolvedLanguage", std::nullopt, "language_policy_rejected:language_not_allowed_english",
            2, "rejected", "language_not_allowed_english", LongSessionL10n::fileSliceLanguageRetry(lang()),
            2 },
        { "model failure twice, no notice",
            { Result::of(Kind::inferenceFailure), Result::of(Kind::inferenceFailure) }, 10, "failed",
            std::nullopt, modelFailed, 2, "failed", std::nullopt, std::nullopt, 2 },
        { "one character looping",
            { ScriptedLiveAsr::text(QString(20, QChar(u'啊'))), ScriptedLiveAsr::text(zhText) }, 10,
            "completed", zhText, std::nullopt, 2, std::nullopt, std::nullopt,
            LongSessionL10n::fileSliceAbnormalRetry(lang()), 2 },
        { "nothing heard", { Result::of(Kind::empty) }, 10, "empty", std::nullopt, std::nullopt, 1,
            std::nullopt, std::nullopt, std::nullopt, 1 },
        { "output limit on a 149 s slice", { ScriptedLiveAsr::text(zhText, std::nullopt, true) }, 149,
            "hitTokenLimit", std::nullopt, "token limit on short slice", 1, std::nullopt, std::nullopt,
            std::nullopt, 1 },
        { "output limit on the retry",
            { Result::of(Kind::inferenceFailure), ScriptedLiveAsr::text(zhText, {}, true) }, 100,
            "hitTokenLimit", std::nullopt, "token limit", 2, std::nullopt, std::nullopt, std::nullopt, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Store store = createdStore();
        scripted->script.assign(c.script.begin(), c.script.end());
        scripted->requests.clear();
        // One view model serves all the rows. Text left on it by a completed row would break the
        // last check of a later row, which expects no such text unless its own slice completed.
        test::owners(viewModel).sessionForgotten();
        // The source path names no real recording. No row gets as far as cutting a slice in two,
        // so nothing has to be read from it.
        runQueue(store, QStringLiteral("/nowhere/source.wav"), { slice(0, 0, c.seconds) });

        EXPECT_EQ(scripted->requests.size(), c.requests);
        const QList<Segment> segments = segmentsOf(store);
        ASSERT_EQ(segments.size(), 1);
        const Segment& record = segments[0];
        EXPECT_EQ(record.statusName(), c.status);
        EXPECT_EQ(record.text, c.text);
        EXPECT_EQ(record.error, c.error);
        EXPECT_EQ(record.attempt, c.attempt);
        EXPECT_EQ(record.validationStatus, c.validationStatus);
        EXPECT_EQ(record.validationReason, c.validationReason);
        EXPECT_EQ(record.hitTokenLimit, c.status == "hitTokenLimit");
        EXPECT_EQ(record.queuedAt, started);
        EXPECT_EQ(record.startSec, 0);
        EXPECT_EQ(record.endSec, c.seconds);
        EXPECT_EQ(record.audioPath, QStringLiteral("/nowhere/slice_0.wav"));
        EXPECT_EQ(viewModel.fileProgressNotice(), c.notice);
        // A slice counts as done whatever became of it, so a failed one also brings the progress
        // to 1 of 1 and 100%.
        EXPECT_EQ(viewModel.fileProgressDone(), 1);
        EXPECT_EQ(viewModel.fileImportStatus(), QStringLiteral("100%"));
        EXPECT_EQ(viewModel.rawText().contains(zhText), c.status == "completed");
    }
}

// The file stays exactly where another attempt could still bring text: after a failure, a rejected
// language or the output limit. Silence is a final answer, so an empty slice gives up its file as
// a recognised one does.
TEST_F(FileSlicesTest, aSliceFileLeavesTheSegmentsFolderOnceItsTextIsStoredAndStaysForARetry)
{
    struct Case {
        const char* name;
        std::vector<Result> script;
        double seconds;
        bool kept;
    };
    const std::vector<Case> cases {
        { "text", { ScriptedLiveAsr::text(QStringLiteral("今天我们讨论预算")) }, 10, false },
        { "nothing heard", { Result::of(Kind::empty) }, 10, false },
        { "failed twice", { Result::of(Kind::inferenceFailure), Result::of(Kind::inferenceFailure) }, 10,
            true },
        { "another language twice",
            { ScriptedLiveAsr::text("hello there", "English"),
                ScriptedLiveAsr::text("hello there", "English") },
            10, true },
        { "output limit on a short slice", { ScriptedLiveAsr::text(QStringLiteral("很长"), {}, true) }, 100,
            true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Store store = createdStore();
        const QString segments = QDir(store.directory()).filePath(QStringLiteral("segments"));
        ASSERT_TRUE(QDir().mkpath(segments));
        const QString own = segments + QStringLiteral("/slice_000_0_10.wav");
        // Four bytes are enough, since the answer comes from the script and not from the audio.
        // The test needs a file whose removal can be seen.
        writeBytes(own, QByteArrayLiteral("RIFF"));
        scripted->script.assign(c.script.begin(), c.script.end());
        runQueue(store, QStringLiteral("/nowhere/source.wav"), { slice(0, 0, c.seconds, own) });
        // Without a stored record, a file still in place would prove nothing: the queue might not
        // have reached the slice at all.
        ASSERT_EQ(segmentsOf(store).size(), 1);
        EXPECT_EQ(QFileInfo(own).exists(), c.kept);
    }

    // A slice file outside the session's folder is never removed.
    const Store store = createdStore();
    // The name is the same as that of the file inside the segments folder above, so the folder
    // alone makes the difference.
    const QString elsewhere = audio.filePath(QStringLiteral("slice_000_0_10.wav"));
    writeBytes(elsewhere, QByteArrayLiteral("RIFF"));
    scripted->script = { ScriptedLiveAsr::text(QStringLiteral("今天")) };
    runQueue(store, QStringLiteral("/nowhere/source.wav"), { slice(0, 0, 10, elsewhere) });
    // The slice must have completed, or the file would stay for a retry and its survival would say
    // nothing about the folder.
    EXPECT_EQ(segmentsOf(store).value(0).status, LongSessionSegmentStatus::completed);
    EXPECT_TRUE(QFileInfo(elsewhere).isFile());
}

TEST_F(FileSlicesTest, progressStartsFromTheInitialCountAndNeverFallsBelowTheHint)
{
    const Store store = createdStore();
    // No slices, 3 already done and a hint of 8: the queue itself knows of 3 + 0, so the hint
    // gives the total. 3 of 8 is 37.5%, shown rounded as 38%.
    runQueue(store, QString(), {}, 3, 8);
    EXPECT_EQ(viewModel.fileProgressDone(), 3);
    EXPECT_EQ(viewModel.completedSegmentCount(), 3);
    EXPECT_EQ(viewModel.fileProgressTotal(), 8);
    EXPECT_EQ(viewModel.fileImportStatus(), QStringLiteral("38%"));
    EXPECT_TRUE(segmentsOf(store).isEmpty());
    // The engine is warmed even for an empty queue.
    EXPECT_TRUE(probe.hasWarmupTask());

    // Here the hint of 2 is too low: 3 done before and 2 queued make 5, and the larger number
    // becomes the total. The indices 3 and 4 continue after the three slices already counted.
    runQueue(store, QString(), { slice(3, 0, 10), slice(4, 10, 20) }, 3, 2);
    EXPECT_EQ(viewModel.fileProgressDone(), 5);
    EXPECT_EQ(viewModel.fileProgressTotal(), 5);
    EXPECT_EQ(viewModel.fileImportStatus(), QStringLiteral("100%"));
}

TEST_F(FileSlicesTest, aLongSliceAtTheOutputLimitIsCutInTwoHalvesThatTakeItsPlace)
{
    // The halves are cut from this recording, so it has to be real audio that covers the whole
    // split slice, 0 to 300 s.
    const QString source = makeWav(QStringLiteral("source.wav"), 310);
    const Store store = createdStore();
    // A segment already stored above the split one moves up with the queue.
    Segment later = segment(2, QStringLiteral("later"));
    later.startSec = 310;
    later.endSec = 320;
    ASSERT_TRUE(store.upsertSegments({ later }));
    // The answers in the order of the requests: the whole slice meets the output limit, then come
    // its left half, its right half and the slice queued behind it. Both halves go before the rest
    // of the queue.
    scripted->script = { ScriptedLiveAsr::text(QStringLiteral("很长"), {}, true),
        ScriptedLiveAsr::text("左边"), ScriptedLiveAsr::text("右边"), ScriptedLiveAsr::text("尾巴") };

    // The 300 s slice is cut at 150 s. Its halves take the indices 0 and 1, the queued slice moves
    // from 1 to 2 and the stored segment from 2 to 3. Without the shift, two segments would claim
    // the same index.
    runQueue(store, source, { slice(0, 0, 300), slice(1, 300, 305) }, 0, 2);

    const QString segments = QDir(store.directory()).filePath(QStringLiteral("segments"));
    const QString left = segments + QStringLiteral("/bisect_L_0_150.wav");
    const QString right = segments + QStringLiteral("/bisect_R_150_300.wav");
    // Both halves were written for their requests and leave once their text is stored.
    EXPECT_FALSE(QFileInfo(left).exists());
    EXPECT_FALSE(QFileInfo(right).exists());
    ASSERT_EQ(scripted->requests.size(), 4);
    // The requests keep the paths after the files are gone, so they show which file was sent for
    // which half.
    EXPECT_EQ(scripted->requests[1], left);
    EXPECT_EQ(scripted->requests[2], right);

    const QList<Segment> stored = segmentsOf(store);
    ASSERT_EQ(stored.size(), 4);
    EXPECT_EQ(stored[0].index, 0);
    EXPECT_EQ(stored[0].text, QStringLiteral("左边"));
    EXPECT_EQ(stored[0].endSec, 150);
    EXPECT_EQ(stored[1].index, 1);
    EXPECT_EQ(stored[1].text, QStringLiteral("右边"));
    EXPECT_EQ(stored[1].startSec, 150);
    EXPECT_EQ(stored[2].index, 2);
    EXPECT_EQ(stored[2].text, QStringLiteral("尾巴"));
    EXPECT_EQ(stored[2].startSec, 300);
    EXPECT_EQ(stored[3].index, 3);
    EXPECT_EQ(stored[3].text, QStringLiteral("later"));
    // The split slice is no record of its own and does not count.
    EXPECT_EQ(viewModel.fileProgressDone(), 3);
    // Two planned slices, less the split one, plus its two halves make 3. The segment stored
    // beforehand moves up but is not part of this queue, so it is not counted.
    EXPECT_EQ(viewModel.fileProgressTotal(), 3);
}

// Every record of the queue (recognised text, a failure, the output limit)
// and the index a split takes rewrite a manifest that grows with the file:
// each of those writes runs on the store's writer, none on the main thread.
TEST_F(FileSlicesTest, everySliceRecordAndASplitsIndexAreWrittenOnTheStoresThreadNotTheMainThread)
{
    const QString source = makeWav(QStringLiteral("source.wav"), 310);
    const Store store = createdStore();
    // Six answers for three slices: the first is split and both halves give text, the second fails
    // on both attempts, and the third meets the output limit at 5 s, too short to be cut. One run
    // thus covers each kind of record and the index shift.
    scripted->script = { ScriptedLiveAsr::text(QStringLiteral("很长"), {}, true), ScriptedLiveAsr::text("左边"),
        ScriptedLiveAsr::text("右边"), Result::of(Kind::inferenceFailure), Result::of(Kind::inferenceFailure),
        ScriptedLiveAsr::text(QStringLiteral("也很长"), {}, true) };
    QThread* const mainThread = QThread::currentThread();
    // The hook runs on whichever thread is writing, so the counter and the set of names need a
    // lock.
    std::mutex lock;
    int mainThreadSteps = 0;
    std::set<QString> writingThreads;
    environment.faultHook = [&](AtomicWriteStep) {
        const std::lock_guard<std::mutex> held(lock);
        if (QThread::currentThread() == mainThread)
            ++mainThreadSteps;
        else
            writingThreads.insert(QThread::currentThread()->objectName());
        // Zero lets the write go on; the hook just observes. It is set after the store was
        // created, so the writes of that setup are not counted.
        return 0;
    };

    runQueue(store, source, { slice(0, 0, 300), slice(1, 300, 305), slice(2, 305, 310) }, 0, 3);
    // The hook refers to locals of this test while the environment belongs to the fixture, so it
    // is taken out before they go.
    environment.faultHook = {};

    EXPECT_EQ(mainThreadSteps, 0);
    // No step on the main thread would also hold if nothing had been written. The exact set of
    // names proves that writes were seen and that the store's executor made them all.
    EXPECT_EQ(writingThreads, (std::set<QString> { LongSessionStoreWriter::kExecutorName }));
    const QList<Segment> stored = segmentsOf(store);
    ASSERT_EQ(stored.size(), 4);
    EXPECT_EQ(stored[0].text, QStringLiteral("左边"));
    EXPECT_EQ(stored[1].text, QStringLiteral("右边"));
    EXPECT_EQ(stored[2].status, LongSessionSegmentStatus::failed);
    EXPECT_EQ(stored[3].status, LongSessionSegmentStatus::hitTokenLimit);
    EXPECT_EQ(viewModel.fileProgressDone(), 4);
}

TEST_F(FileSlicesTest, aSplitThatCannotBeCutIsRecordedAsTheOutputLimit)
{
    const Store store = createdStore();
    scripted->script = { ScriptedLiveAsr::text(QStringLiteral("很长"), {}, true) };
    // At 150 s the slice is long enough to be cut, but its source does not exist. The queue then
    // falls back to one record for the whole slice, whose error text sets it apart from a slice
    // too short to cut.
    runQueue(store, audio.filePath(QStringLiteral("missing.wav")), { slice(0, 0, 150) });
    const QList<Segment> stored = segmentsOf(store);
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].status, LongSessionSegmentStatus::hitTokenLimit);
    EXPECT_EQ(stored[0].error, QStringLiteral("token limit; bisect failed"));
    EXPECT_EQ(viewModel.fileProgressDone(), 1);
}

TEST_F(FileSlicesTest, aRecognisedSliceThatCannotBeStoredFailsTheSessionAndStopsTheQueue)
{
    const Store store = createdStore();
    // The manifest's place is taken by a folder: no write can succeed.
    ASSERT_TRUE(QFile::remove(QDir(store.directory()).filePath(QStringLiteral("manifest.json"))));
    ASSERT_TRUE(QDir(store.directory()).mkdir(QStringLiteral("manifest.json")));
    test::drivePhase(viewModel, LongSessionPhase::draining);

    runQueue(store, QString(), { slice(0, 0, 10), slice(1, 10, 20) }, 0, 2);

    // The second slice is not sent any more: the failed write of the first ends the queue.
    EXPECT_EQ(scripted->requests.size(), 1);
    EXPECT_EQ(viewModel.phase(), LongSessionPhase::failed);
    EXPECT_EQ(viewModel.errorMessage(), LongSessionL10n::errCreateRecord(lang(), QString()));
    EXPECT_EQ(viewModel.completedSegmentCount(), 0);
    // Text is shown after it has been stored, so a result that was lost neither appears on the
    // screen nor counts as completed.
    EXPECT_TRUE(viewModel.rawText().isEmpty());
}

TEST_F(FileSlicesTest, aSliceResultTheFullDiskCannotTakeSaysSoAndKeepsWhatWasSaved)
{
    const Store store = createdStore();
    scripted->script = { ScriptedLiveAsr::text(QStringLiteral("第一段")),
        ScriptedLiveAsr::text(QStringLiteral("第二段")) };
    test::drivePhase(viewModel, LongSessionPhase::draining);
    // The second result's store write finds the disk full.
    int written = 0;
    // The order of the conditions matters: the counter moves just for staging writes made once the
    // second slice has been requested. The first of these gets the full disk, the writes of the
    // first slice pass, and so do any after the failure.
    environment.faultHook = [&](AtomicWriteStep step) {
        return step == AtomicWriteStep::stagingWritten && scripted->requests.size() == 2 && ++written == 1
            ? ENOSPC
            : 0;
    };
    const Store::Manifest before = loaded(store);

    runQueue(store, QString(), { slice(0, 0, 10), slice(1, 10, 20) }, 0, 2);
    environment.faultHook = {};

    EXPECT_EQ(viewModel.phase(), LongSessionPhase::failed);
    const QString message = viewModel.errorMessage().value_or(QString());
    // The message contains sizes that depend on the disk. The text is therefore built with zeros
    // and cut before the first size, and what remains is the same for any amount of space.
    const QString prefix = LongSessionL10n::errTranscriptDiskFull(lang(), 0, 0)
                               .section(LongSessionL10n::diskSpaceText(0), 0, 0);
    EXPECT_TRUE(message.startsWith(prefix)) << message.toStdString();
    EXPECT_NE(message, LongSessionL10n::errCreateRecord(lang(), QString()));
    // The first slice's text stays as it was saved, and nothing of the second.
    const QList<Segment> stored = segmentsOf(store);
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].text, QStringLiteral("第一段"));
    // The manifest held no segment before the run, so the one found now was saved by this queue
    // before the disk was full.
    EXPECT_EQ(before.segments.size(), 0);
    const QString raw = readText(store.rawURL()).value_or(QString());
    EXPECT_TRUE(raw.contains(QStringLiteral("第一段"))) << raw.toStdString();
    EXPECT_FALSE(raw.contains(QStringLiteral("第二段")));
}

TEST_F(FileSlicesTest, aCancelDuringTheFirstAttemptWritesNothingAndOneDuringTheRetryWritesTheRetry)
{
    {
        SCOPED_TRACE("first attempt");
        const Store store = createdStore();
        scripted->requests.clear();
        // The cancel arrives while the first request is being served. The attempt ends without a
        // record, so the slice's range stays a gap and the slice does not count as done.
        scripted->onRequest = [this](int) { probe.setFileTranscriptionCancelRequested(true); };
        runQueue(store, QString(), { slice(0, 0, 10), slice(1, 10, 20) }, 0, 2);
        EXPECT_EQ(scripted->requests.size(), 1);
        EXPECT_TRUE(segmentsOf(store).isEmpty());
        EXPECT_TRUE(probe.fileTranscriptionCancelRequested());
        EXPECT_EQ(viewModel.fileProgressDone(), 0);
    }
    {
        SCOPED_TRACE("retry");
        // The queue leaves the cancel request standing, as the check above shows, so it has to be
        // withdrawn before another run.
        probe.setFileTranscriptionCancelRequested(false);
        const Store store = createdStore();
        scripted->requests.clear();
        scripted->script = { Result::of(Kind::inferenceFailure), ScriptedLiveAsr::text("晚了") };
        // This replaces the hook of the first block, which would cancel at the first request. Call
        // 2 is the retry of the first slice, not the second slice.
        scripted->onRequest = [this](int call) {
            if (call == 2)
                probe.setFileTranscriptionCancelRequested(true);
        };
        runQueue(store, QString(), { slice(0, 0, 10), slice(1, 10, 20) }, 0, 2);
        EXPECT_EQ(scripted->requests.size(), 2);
        const QList<Segment> stored = segmentsOf(store);
        ASSERT_EQ(stored.size(), 1);
        EXPECT_EQ(stored[0].status, LongSessionSegmentStatus::failed);
        // The retry did answer with text, but the cancel came first: the record says "cancelled"
        // and not completed. The failure of the first attempt had already made the slice one to be
        // recorded.
        EXPECT_EQ(stored[0].error, QStringLiteral("cancelled"));
        EXPECT_EQ(stored[0].attempt, 2);
        EXPECT_TRUE(probe.fileTranscriptionCancelRequested());
        EXPECT_EQ(viewModel.fileProgressDone(), 1);
        // The slice that was never sent stays in the total, so the progress stands at 1 of 2.
        EXPECT_EQ(viewModel.fileProgressTotal(), 2);
    }
}

} // namespace
} // namespace velmora::test
