#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/workbench/WorkbenchViewTestSupport.h"

#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveState.h"
#include "VelmoraTrovik/settings/RecognitionLanguage.h"

#include "VelmoraBase/files/CanonicalPath.h"
#include "support/LongSessionOwnersFixture.h"
#include "support/LongSessionPhaseDrive.h"

#include <QCoro/QCoroTask>

#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include "support/LongSessionStructureDrive.h"

namespace velmora::test {

// The window's hand-offs of the open record to a submitter that records the
// candidates. Every hand-off that makes a record's content writes the
// session's journal on the submitter's queue, even one the journal then
// drops as already published: those writes count the hand-offs. A hand-off
// of a session none of whose files changed since it was journaled is not
// read and writes nothing, so each result below comes with what its run
// wrote into the session.
class WorkbenchHandOffTest : public WorkbenchViewTest {
protected:
    WorkbenchHandOffTest() { makeSubmitter(true); }

    // What a record written for the session leaves in it.
    void markRecorded(const Store& store)
    {
        LongSessionRecordArchive::ArchiveState state;
        state.filePath = recordsRoot() + u'/' + QFileInfo(store.directory()).fileName() + QStringLiteral(".md");
        state.contentSHA256 = QStringLiteral("c0ffee");
        ASSERT_TRUE(LongSessionRecordArchive::saveState(
            state, QDir(store.directory()).filePath(LongSessionRecordArchive::stateFileName())));
    }

    // The hand-offs queued so far, once they have run.
    int handOffs()
    {
        settle();
        submitter->flushWritesForQuit();
        return handOffJournalWrites.load();
    }

    // What a run of the insights or of the AI draft leaves in the session.
    static void writeInsights(const Store& store, const QString& summary)
    {
        auto manifest = store.load();
        ASSERT_TRUE(manifest);
        LongSessionInsightState insights = manifest->insights.value_or(LongSessionInsightState {});
        insights.summary = summary;
        insights.updatedAt = utc(2026, 1, 2, 4);
        manifest->insights = insights;
        ASSERT_TRUE(store.writeManifest(*manifest));
    }
    static void writeDraft(const Store& store, const QString& text, const QString& status)
    {
        ASSERT_TRUE(store.updateStructure(text, QStringLiteral("clean"), status));
    }

    // The same bytes count of other words written over the file in place,
    // its inode and modification time kept: a hand-off that reads the
    // session hands these words over.
    static void overwriteKeepingItsStatus(const QString& path, const QByteArray& words)
    {
        struct stat before {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
        ASSERT_EQ(qint64(words.size()), qint64(before.st_size));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_EQ(file.write(words), words.size());
        file.close();
        const timespec times[2] = { before.st_atim, before.st_mtim };
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    }
};

TEST_F(WorkbenchHandOffTest, aRecordOnlyViewedHandsNothingOverWhenOpenedOrLeft)
{
    const Store first = finishedSession(QStringLiteral("First words."));
    const Store second = finishedSession(QStringLiteral("Second words."));
    markRecorded(first);
    markRecorded(second);
    shownView();
    bindToView(first);
    ASSERT_EQ(fields().rawEditDirectory, first.directory());

    // Going home, another record, closing the window.
    notifications.post(QStringLiteral("Velmora.WillNavigateWorkbenchToHome"));
    ASSERT_TRUE(waitUntil([&] { return !viewDrafts().isLeaving(); }));
    test::drivePhase(viewModel, LongSessionPhase::idle);
    settle();
    bindToView(second);
    view->close();
    ASSERT_TRUE(waitUntil([&] { return !viewDrafts().isLeaving(); }));

    EXPECT_EQ(handOffs(), 0);
    EXPECT_TRUE(publishedCandidates().empty());
}

// A finished session opened without a record (its own hand-off failed or
// never came) gets one: once, not again when it is shown once more.
TEST_F(WorkbenchHandOffTest, aFinishedSessionOpenedWithoutARecordIsHandedOverOnce)
{
    const Store store = finishedSession(QStringLiteral("Never recorded."));
    const Store other = finishedSession(QStringLiteral("Other words."));
    markRecorded(other);
    shownView();
    bindToView(store);
    EXPECT_EQ(handOffs(), 1);
    markRecorded(store);
    bindToView(other);
    bindToView(store);
    EXPECT_EQ(handOffs(), 1);
    const auto candidates = publishedCandidates();
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(candidates[0].content.sessionDirectory, store.directory());
}

TEST_F(WorkbenchHandOffTest, theEndOfARecordingOnScreenIsHandedOverOnceWithWhatItLeft)
{
    const Store store = finishedSession(QStringLiteral("Spoken."));
    markRecorded(store);
    shownView();
    bindToView(store);
    for (const LongSessionPhase phase : { LongSessionPhase::recording, LongSessionPhase::paused,
             LongSessionPhase::recording, LongSessionPhase::draining }) {
        test::drivePhase(viewModel, phase);
        settle();
    }
    ASSERT_TRUE(store.upsertSegments({ segment(1, QStringLiteral("Said at the end.")) }));
    test::drivePhase(viewModel, LongSessionPhase::completed);
    EXPECT_EQ(handOffs(), 1);

    // Shown again, or its phase read again: its source did not change.
    for (const LongSessionPhase phase :
        { LongSessionPhase::idle, LongSessionPhase::completed, LongSessionPhase::incomplete }) {
        test::drivePhase(viewModel, phase);
        settle();
    }
    EXPECT_EQ(handOffs(), 1);
    const auto candidates = publishedCandidates();
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(candidates[0].boundary, Boundary::sourceFinalized);
    EXPECT_TRUE(candidates[0].content.rawText.contains(QStringLiteral("Said at the end.")));

    // A continued recording ends again: one more.
    test::drivePhase(viewModel, LongSessionPhase::recording);
    settle();
    ASSERT_TRUE(store.upsertSegments({ segment(2, QStringLiteral("Said after going on.")) }));
    test::drivePhase(viewModel, LongSessionPhase::completed);
    EXPECT_EQ(handOffs(), 2);
}

TEST_F(WorkbenchHandOffTest, aDerivedResultCompletedIsHandedOverOnceAndAFailedRunNever)
{
    const Store store = finishedSession(QStringLiteral("Spoken."));
    markRecorded(store);
    shownView();
    bindToView(store);
    test::owners(viewModel).insights().roundStarted();
    test::driveStructure(viewModel.structure(), StructureUIPhase::running);
    settle();
    // The insights and the AI draft end in the same turn.
    writeInsights(store, QStringLiteral("First summary."));
    writeDraft(store, QStringLiteral("First draft."), QStringLiteral("completed"));
    test::owners(viewModel).insights().roundsCompletedForFinalRun();
    test::owners(viewModel).insights().roundEnded();
    test::driveStructure(viewModel.structure(), StructureUIPhase::completed);
    EXPECT_EQ(handOffs(), 1);

    struct Case {
        const char* name;
        std::function<void()> start;
        std::function<void()> end;
        int handOffs;
    };
    const Case cases[] = {
        { "insights that failed",
            [&] { test::owners(viewModel).insights().roundStarted(); },
            [&] {
                test::owners(viewModel).insights().roundFailed(
                    LongSessionMessage(QStringLiteral("The model is gone.")));
                test::owners(viewModel).insights().roundEnded();
            },
            1 },
        { "an AI draft that failed", [&] { test::driveStructure(viewModel.structure(), StructureUIPhase::running); },
            [&] { test::driveStructure(viewModel.structure(), StructureUIPhase::failed); }, 1 },
        { "insights completed again",
            [&] { test::owners(viewModel).insights().roundStarted(); },
            [&] {
                writeInsights(store, QStringLiteral("Second summary."));
                test::owners(viewModel).insights().roundsCompletedForFinalRun();
                test::owners(viewModel).insights().roundEnded();
            },
            2 },
        { "an AI draft that ended partial", [&] { test::driveStructure(viewModel.structure(), StructureUIPhase::running); },
            [&] {
                writeDraft(store, QStringLiteral("Part of a draft."), QStringLiteral("partial"));
                test::driveStructure(viewModel.structure(), StructureUIPhase::partial);
            },
            3 },
    };
    for (const Case& c : cases) {
        c.start();
        settle();
        c.end();
        EXPECT_EQ(handOffs(), c.handOffs) << c.name;
    }

    // Another record opened with its results complete hands nothing over.
    const Store other = finishedSession(QStringLiteral("Other words."));
    markRecorded(other);
    probe.bindHistoricalSession(probe.prepareHistoricalSession(itemOf(other)));
    test::driveStructure(viewModel.structure(), StructureUIPhase::completed);
    EXPECT_EQ(handOffs(), 3);
}

// The end of a recording is handed over by the drain before the window sees
// it. When the drain's hand-off was journaled, the window's of the same end
// reads none of the session's files and journals nothing; when it failed,
// the window's is read and journaled, so the end is never lost.
TEST_F(WorkbenchHandOffTest, theWindowsHandOffAfterTheDrainsIsReadOnlyWhenTheDrainsFailed)
{
    for (const bool drainFailed : { false, true }) {
        SCOPED_TRACE(drainFailed ? "the drain's hand-off failed" : "the drain's hand-off was journaled");
        const Store store = finishedSession(QStringLiteral("Spoken."));
        markRecorded(store);
        shownView();
        bindToView(store);
        test::drivePhase(viewModel, LongSessionPhase::recording);
        settle();
        test::drivePhase(viewModel, LongSessionPhase::draining);
        settle();
        ASSERT_TRUE(store.upsertSegments({ segment(1, QStringLiteral("Said at the end.")) }));

        failJournalWrites = drainFailed;
        const auto drained = QCoro::waitFor(
            submitter->enqueueSessionAsync({ .sessionDirectory = CanonicalPath::standardized(store.directory()),
                .boundary = Boundary::sourceFinalized,
                .language = LongSessionRecordLanguage(settings->appLanguage()),
                .preferredLanguages = systemPreferredLanguages() }));
        failJournalWrites = false;
        ASSERT_EQ(drained.has_value(), !drainFailed);
        const int before = handOffs();
        const std::size_t publishedBefore = publishedCandidates().size();

        // Words the transcript's segments do not say, with the file's status
        // kept: the store's load, had it run, would have put the segments'
        // words back.
        const QString raw = store.rawURL();
        const auto rawBytes = [&raw] {
            QFile file(raw);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        const QByteArray words = rawBytes();
        QByteArray trap = words;
        trap.replace("end", "top");
        ASSERT_NE(trap, words);
        overwriteKeepingItsStatus(raw, trap);

        test::drivePhase(viewModel, LongSessionPhase::completed);
        const int after = handOffs();
        const auto candidates = publishedCandidates();
        if (drainFailed) {
            EXPECT_EQ(after, before + 1);
            ASSERT_EQ(candidates.size(), publishedBefore + 1);
            EXPECT_TRUE(candidates.back().content.rawText.contains(QStringLiteral("Said at the end.")))
                << candidates.back().content.rawText.toStdString();
            EXPECT_EQ(rawBytes(), words);
        } else {
            EXPECT_EQ(after, before);
            EXPECT_EQ(candidates.size(), publishedBefore);
            EXPECT_EQ(rawBytes(), trap);
        }
        test::drivePhase(viewModel, LongSessionPhase::idle);
        settle();
    }
}

} // namespace velmora::test
