/*
 * Checks the workbench state object by itself, with no view attached. Fields are read through
 * fields() and changed by callbacks handed to update(), while the changed signal waits for the
 * event loop, so a test has to run processEvents() before it counts announcements. The states made
 * here start from the same values and share no data with one another.
 */
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchState.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using State = LongSessionWorkbenchState;

TEST(WorkbenchStateTest, AFreshStateHoldsTheInitialValues)
{
    State state;
    const State::Fields& f = state.fields();
    EXPECT_EQ(f.rawEditDraft, QString());
    EXPECT_FALSE(f.rawEditDirectory);
    EXPECT_FALSE(f.editorOwnsWorkingDraft);
    EXPECT_EQ(f.minimalDocumentTab, State::MinimalDocumentTab::structured);
    EXPECT_EQ(f.workspaceSplitLeft, 0.54);
    // The share to restore starts equal to the current one, so a first collapse and restore comes
    // back to 0.54.
    EXPECT_EQ(f.workspaceSplitRestoredLeft, 0.54);
    // This width stands until a layout reports a real one; the columns tests see it become 1000.
    EXPECT_EQ(f.workspaceLastTotalWidth, 1200);
    EXPECT_TRUE(f.rawFollowsLatest);
    EXPECT_TRUE(f.insightFollowsLatest);
    EXPECT_TRUE(f.structureFollowsLatest);
    EXPECT_TRUE(f.insightSummaryExpanded);
    EXPECT_EQ(f.recordingAudioSource, LongSessionAudioSource::microphone);
    EXPECT_EQ(f.recordingConfirmationPurpose, LongSessionPromptPurpose::meeting);
    EXPECT_EQ(f.meetingInsightFilter, LongSessionMeetingInsightFilter::allByTopic);
    EXPECT_EQ(f.rawFindIndex, 0);
    EXPECT_EQ(f.rawFindSelectionNonce, 0u);
    EXPECT_EQ(f.rawDisplayThemeRevision, 0);
    // Every optional is none and every set or list empty.
    EXPECT_FALSE(f.pendingHistoryScrollKey || f.pendingHistoryAnchorID || f.pendingDelete
        || f.railFolderDropTarget || f.pendingMoveItems || f.moveCompletedToast || f.recordArchiveError
        || f.rawEditContext || f.rawEditArchiveBaseline || f.manualNoteFocusDirectory
        || f.structuredEditDirectory || f.rawFindField || f.activeInsightSeq || f.lastAutoScrolledRawLength
        || f.processingPillOutcome);
    // The conditions are joined, so a failure does not say which container was filled.
    EXPECT_TRUE(f.selectedHistoryIDs.isEmpty() && f.historyVisibleItemIDs.isEmpty()
        && f.recordFolderNames.isEmpty() && f.rawHighlightRanges.isEmpty()
        && f.collapsedInsightTopics.isEmpty() && f.expandedInsightDetails.isEmpty());
}

TEST(WorkbenchStateTest, ChangesOfOneTurnAreAnnouncedOnceAndStatesAreIndependent)
{
    State first;
    State second;
    QSignalSpy changed(&first, &State::changed);
    first.update([](State::Fields& f) { f.rawEditDraft = QStringLiteral("draft"); });
    first.update([](State::Fields& f) { f.workspaceSplitLeft = 0.7; });
    first.update([](State::Fields& f) { f.rawFindOpen = true; });
    EXPECT_EQ(changed.count(), 0) << "announced after the turn";
    QCoreApplication::processEvents();
    // Three updates in one turn give one signal, so a listener has to reread the fields and cannot
    // take the signal count for the number of changes.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(second.fields().rawEditDraft, QString());
    EXPECT_EQ(second.fields().workspaceSplitLeft, 0.54);

    first.update([](State::Fields& f) {
        f.rawFollowsLatest = false;
        f.hasPresentedPersonalInsightStart = true;
        f.lastAutoScrolledRawLength = 40;
    });
    // The update above and this call fall in the same turn, so the count goes from 1 to 2. The
    // call also clears the presented flag and empties the remembered length of 40.
    first.resumeFollowingLatestInAllPanels();
    QCoreApplication::processEvents();
    EXPECT_EQ(changed.count(), 2);
    EXPECT_TRUE(first.fields().rawFollowsLatest);
    EXPECT_FALSE(first.fields().hasPresentedPersonalInsightStart);
    EXPECT_FALSE(first.fields().lastAutoScrolledRawLength);
}

} // namespace
} // namespace velmora
