#include "VelmoraTrovik/workbench/WorkbenchViewTestSupport.h"

#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveState.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace velmora::test {

// The window's hand-offs of the open record to a submitter that records the
// candidates. Every hand-off that makes a record's content writes the
// session's journal on the submitter's queue, even one the journal then
// drops as already published: those writes count the hand-offs.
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
    viewModel.setPhase(LongSessionPhase::idle);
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
        viewModel.setPhase(phase);
        settle();
    }
    ASSERT_TRUE(store.upsertSegments({ segment(1, QStringLiteral("Said at the end.")) }));
    viewModel.setPhase(LongSessionPhase::completed);
    EXPECT_EQ(handOffs(), 1);

    // Shown again, or its phase read again: its source did not change.
    for (const LongSessionPhase phase :
        { LongSessionPhase::idle, LongSessionPhase::completed, LongSessionPhase::incomplete }) {
        viewModel.setPhase(phase);
        settle();
    }
    EXPECT_EQ(handOffs(), 1);
    const auto candidates = publishedCandidates();
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(candidates[0].boundary, Boundary::sourceFinalized);
    EXPECT_TRUE(candidates[0].content.rawText.contains(QStringLiteral("Said at the end.")));

    // A continued recording ends again: one more.
    viewModel.setPhase(LongSessionPhase::recording);
    settle();
    viewModel.setPhase(LongSessionPhase::completed);
    EXPECT_EQ(handOffs(), 2);
}

TEST_F(WorkbenchHandOffTest, aDerivedResultCompletedIsHandedOverOnceAndAFailedRunNever)
{
    const Store store = finishedSession(QStringLiteral("Spoken."));
    markRecorded(store);
    shownView();
    bindToView(store);
    viewModel.setInsightGenerationInFlight(true);
    viewModel.setStructurePhase(StructureUIPhase::running);
    settle();
    // The insights and the AI draft end in the same turn.
    viewModel.setInsightPhase(LongSessionInsightPhase::completed);
    viewModel.setInsightGenerationInFlight(false);
    viewModel.setStructurePhase(StructureUIPhase::completed);
    EXPECT_EQ(handOffs(), 1);

    struct Case {
        const char* name;
        std::function<void()> start;
        std::function<void()> end;
        int handOffs;
    };
    const Case cases[] = {
        { "insights that failed",
            [&] { viewModel.setInsightGenerationInFlight(true); },
            [&] {
                viewModel.setInsightPhase(LongSessionInsightPhase::failed);
                viewModel.setInsightGenerationInFlight(false);
            },
            1 },
        { "an AI draft that failed", [&] { viewModel.setStructurePhase(StructureUIPhase::running); },
            [&] { viewModel.setStructurePhase(StructureUIPhase::failed); }, 1 },
        { "insights completed again",
            [&] { viewModel.setInsightGenerationInFlight(true); },
            [&] {
                viewModel.setInsightPhase(LongSessionInsightPhase::completed);
                viewModel.setInsightGenerationInFlight(false);
            },
            2 },
        { "an AI draft that ended partial", [&] { viewModel.setStructurePhase(StructureUIPhase::running); },
            [&] { viewModel.setStructurePhase(StructureUIPhase::partial); }, 3 },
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
    viewModel.setStructurePhase(StructureUIPhase::completed);
    EXPECT_EQ(handOffs(), 3);
}

} // namespace velmora::test
