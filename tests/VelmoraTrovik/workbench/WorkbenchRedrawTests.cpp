// Each change of the screen state redraws what shows it as the change is
// announced, before any queued work of the window runs: the AI draft the
// copy buttons and the upload tab, the recorded time the header's metadata
// line, the staged file the file row.

#include "VelmoraTrovik/workbench/WorkbenchViewTestSupport.h"

#include "VelmoraTrovik/designkit/VLSegmentedPicker.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/workbench/LongSessionDocumentTitlebar.h"
#include "VelmoraTrovik/workbench/LongSessionFileOperationRow.h"
#include "VelmoraTrovik/workbench/LongSessionWorkspaceHeader.h"
#include "VelmoraTrovik/workbench/kit/LongSessionTitlebarRecorder.h"
#include "support/LongSessionOwnersFixture.h"
#include "support/LongSessionPhaseDrive.h"

#include <QAbstractButton>
#include <QLabel>
#include <QToolButton>

#include <gtest/gtest.h>
#include "support/LongSessionStructureDrive.h"

namespace velmora::test {

TEST_F(WorkbenchViewTest, aFinishedRecordsDraftAndTimeRedrawTheirControlsAsTheyChange)
{
    const Store store = finishedSession(QStringLiteral("Spoken before."));
    shownView();
    bindToView(store);
    LongSessionHeaderActions* header = view->workspaceHeader()->actions();
    LongSessionHeaderActions* titlebar = view->documentTitlebar()->actions();
    ASSERT_EQ(header->copyButton()->accessibleName(), QStringLiteral("Copy"));

    // The AI draft alone: the copy buttons name it, with nothing queued run.
    test::driveStructure(viewModel.structure(), StructureUIPhase::completed, QStringLiteral("A tidy result."));
    EXPECT_EQ(header->copyButton()->accessibleName(), QStringLiteral("Copy result"));
    EXPECT_EQ(titlebar->copyButton()->accessibleName(), QStringLiteral("Copy result"));

    // The recorded time alone: the header's metadata line.
    test::owners(viewModel).binding().elapsedMeasured(754);
    const qsizetype count = view->recordPage()->transcriptPanel()->rawCharCount();
    EXPECT_EQ(view->workspaceHeader()->metadataLabel()->text(),
        LongSessionTitlebarRecorder::documentMetadata(754, count, AppLanguage::en));
}

TEST_F(WorkbenchViewTest, theUploadTabFollowsTheCleanUpOfARunningRecording)
{
    shownView();
    QAbstractButton* upload = view->historyToolbar()->tabs()->segment(1);
    ASSERT_NE(upload, nullptr);
    test::drivePhase(viewModel, LongSessionPhase::recording);
    const struct {
        StructureUIPhase phase;
        bool enabled;
    } cases[] = {
        { StructureUIPhase::running, true },
        { StructureUIPhase::idle, false },
        { StructureUIPhase::running, true },
        { StructureUIPhase::completed, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.phase));
        // Only the clean-up's phase changes: no file is taken in while a
        // recording runs, unless only its clean-up still runs.
        test::driveStructure(viewModel.structure(), c.phase);
        EXPECT_EQ(upload->isEnabled(), c.enabled);
    }
    test::drivePhase(viewModel, LongSessionPhase::idle);
    settle();
    EXPECT_TRUE(upload->isEnabled());
}

TEST_F(WorkbenchViewTest, aStagedFileShowsInTheFileRowAsItIsStaged)
{
    shownView();
    navigation.setPage(WorkbenchPage::workspace);
    settle();
    LongSessionFileOperationRow* row = view->recordPage()->fileOperationRow();
    ASSERT_TRUE(row->isHidden());
    {
        const LongSessionSessionModel::ChangeBatch batch(viewModel);
        test::owners(viewModel).binding().modeSwitched(LongSessionMode::file);
        viewModel.fileImport().importStaged(QStringLiteral("/tmp/meeting.m4a"));
    }
    EXPECT_FALSE(row->isHidden());
}

} // namespace velmora::test
