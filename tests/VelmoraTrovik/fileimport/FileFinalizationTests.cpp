// The close of a file transcription: complete, incomplete with each of its
// texts, or let go when nothing was recognised, with the manifest, the
// screen and the session folder each outcome leaves.

#include "FileSlicesTestSupport.h"

#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "support/LongSessionPhaseDrive.h"
#include "support/LongSessionOwnersFixture.h"

#include <QFileInfo>
#include <QThread>

#include <atomic>

namespace velmora::test {
namespace {

// Builds stores with hand-made segments, puts the shared view model into a chosen phase and runs
// finalizeFileTranscription to its end, then checks the manifest on disk against what the screen
// shows. The timed helper sets each segment's range and status, and keeps a missing text as
// nullopt rather than as an empty string. The order counts: segments and phase must be in place
// before the finalisation starts, because its outcome depends on both.
Segment timed(int index, double start, double end, const QString& status, std::optional<QString> text,
    std::optional<QString> error = std::nullopt)
{
    Segment record = segment(index, text.value_or(QString()), status);
    record.text = std::move(text);
    record.startSec = start;
    record.endSec = end;
    record.error = std::move(error);
    return record;
}

// Each case closes a fresh store of a 120 s file. The first two share the same segments, so the
// cancel flag alone turns complete into incomplete.
TEST_F(FileSlicesTest, finalisationJudgesCoverageCancelAbnormalSlicesAndEmptySessions)
{
    struct Case {
        const char* name;
        QList<Segment> segments;
        bool cancelled;
        bool sourceAudio;
        LongSessionPhase phase;
        std::optional<QString> transcriptionStatus;
        // Called only when the results are checked, so the text is built in the language set at
        // that moment.
        std::function<QString()> message; // errorMessage and fileImportStatus; none when complete
        bool resumable;
    };
    // The ranges leave holes of 0.03, 0.04 and 0.05 s, which must still count as full coverage.
    // The second slice has no text but covers its time.
    const QList<Segment> covered { timed(0, 0.03, 60, "completed", "第一段"),
        timed(1, 60.04, 119.95, "empty", {}) };
    // Ten slices of 12 s lie end to end over the whole 120 s. Only slice 4, from 48 to 60 s,
    // failed, so the message reports 9 of 10.
    QList<Segment> abnormal;
    for (int i = 0; i < 10; ++i)
        abnormal.push_back(i == 4
                ? timed(i, i * 12.0, (i + 1) * 12.0, "failed", {}, "abnormal repeated ASR output")
                : timed(i, i * 12.0, (i + 1) * 12.0, "completed", QStringLiteral("段%1").arg(i)));
    // In the gap case 100 / 120 is 0.833, hence the 83. The unresolved slice spans the whole file
    // yet counts as 0 of 1.
    const std::vector<Case> cases {
        { "covered", covered, false, false, LongSessionPhase::completed, "complete",
            [&] { return LongSessionL10n::fileTranscriptionComplete(lang()); }, false },
        { "covered but cancelled", covered, true, false, LongSessionPhase::incomplete, "incomplete",
            [&] { return LongSessionL10n::fileTranscriptionCancelled(lang()); }, true },
        { "one abnormal slice of ten", abnormal, false, false, LongSessionPhase::incomplete, "incomplete",
            [&] { return LongSessionL10n::fileIncompleteAbnormalSlice(lang(), 9, 10); }, true },
        // The one finished slice covers 100 of the 120 s.
        { "a gap at the end", { timed(0, 0, 100, "completed", "前面") }, false, false,
            LongSessionPhase::incomplete, "incomplete",
            [&] { return LongSessionL10n::fileIncomplete(lang(), 83, 100); }, true },
        { "an unresolved language kept by its source audio",
            { timed(0, 0, 120, "unresolvedLanguage", {}, "language_policy_rejected:language_unknown") },
            false, true, LongSessionPhase::incomplete, "incomplete",
            [&] { return LongSessionL10n::fileIncomplete(lang(), 0, 1); }, true },
    };
    // The transcript rebuilt from every segment, the session's close and the
    // slices it removes are file work of the store's writer, never of the
    // main thread.
    QThread* const mainThread = QThread::currentThread();
    // Atomic because the hook may run on the writer's thread while this one sets and reads the
    // values.
    std::atomic<bool> counting = false;
    std::atomic<int> mainThreadSteps = 0;
    environment.faultHook = [&](AtomicWriteStep) {
        if (counting && QThread::currentThread() == mainThread)
            ++mainThreadSteps;
        // Zero injects no fault, so the hook only observes the write steps.
        return 0;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Store store = createdStore();
        ASSERT_TRUE(store.upsertSegments(c.segments));
        if (c.sourceAudio)
            writeBytes(QDir(store.directory()).filePath(QStringLiteral("source_audio.mp3")), "mp3");
        // The view model outlives each case, so the previous session is dropped before the next is
        // set up.
        test::owners(viewModel).sessionForgotten();
        test::drivePhase(viewModel, LongSessionPhase::draining);
        probe.setTranscriptStore(store);
        probe.setFileTranscriptionCancelRequested(c.cancelled);

        mainThreadSteps = 0;
        // Counts only during the finalisation; the setup above may write from this very thread.
        counting = true;
        QCoro::waitFor(probe.finalizeFileTranscription(store, QString(), 120));
        counting = false;

        EXPECT_EQ(mainThreadSteps, 0);
        // The request is used up by the close, also in the case that set it.
        EXPECT_FALSE(probe.fileTranscriptionCancelRequested());
        EXPECT_EQ(viewModel.phase(), c.phase);
        const Manifest manifest = loaded(store);
        EXPECT_EQ(manifest.transcriptionStatus, c.transcriptionStatus);
        // An incomplete session stays unmarked, which goes with its folder still being offered for
        // resuming.
        EXPECT_EQ(manifest.terminal, c.phase == LongSessionPhase::completed);
        EXPECT_EQ(viewModel.fileImportStatus(), c.message());
        if (c.phase == LongSessionPhase::completed)
            EXPECT_EQ(viewModel.errorMessage(), std::nullopt);
        else
            EXPECT_EQ(viewModel.errorMessage(), c.message());
        EXPECT_EQ(viewModel.resumableSessionDirectory().has_value(), c.resumable);
        EXPECT_EQ(viewModel.fileProgressNotice(), std::nullopt);
    }
    // The hook refers to locals of this test, while the environment belongs to the fixture.
    environment.faultHook = {};
}

TEST_F(FileSlicesTest, aFileSessionWithoutAnyTextIsLetGoButItsFolderStays)
{
    const Store store = createdStore();
    // The slice covers all 30 s, so the failure below comes from the missing text and not from a
    // gap.
    ASSERT_TRUE(store.upsertSegments({ timed(0, 0, 30, "empty", {}) }));
    test::drivePhase(viewModel, LongSessionPhase::draining);
    probe.setTranscriptStore(store);

    QCoro::waitFor(probe.finalizeFileTranscription(store, QString(), 30));

    EXPECT_EQ(viewModel.phase(), LongSessionPhase::failed);
    EXPECT_TRUE(viewModel.errorMessage().has_value());
    EXPECT_TRUE(QFileInfo(store.directory()).isDir());
    EXPECT_FALSE(loaded(store).terminal);
}

TEST_F(FileSlicesTest, anEarlierFailureOrAnUnreadableManifestEndsAsFailedWithoutATerminalMark)
{
    const Store store = createdStore();
    ASSERT_TRUE(store.upsertSegments({ timed(0, 0, 30, "completed", "有字") }));
    // The segment has text and covers the whole file, so the earlier failed phase is what keeps
    // the session from being marked terminal.
    test::drivePhase(viewModel, LongSessionPhase::failed);
    QCoro::waitFor(probe.finalizeFileTranscription(store, QString(), 30));
    EXPECT_FALSE(loaded(store).terminal);

    // Leaves the failed phase again, so that the second run fails because of the manifest alone.
    test::drivePhase(viewModel, LongSessionPhase::draining);
    // Broken only now, since the check above still had to load it.
    writeBytes(QDir(store.directory()).filePath(QStringLiteral("manifest.json")), "{ not json");
    QCoro::waitFor(probe.finalizeFileTranscription(store, QString(), 30));
    EXPECT_EQ(viewModel.phase(), LongSessionPhase::failed);
    EXPECT_EQ(viewModel.errorMessage(), LongSessionL10n::errCreateRecord(lang(), QString()));
}

} // namespace
} // namespace velmora::test
