#include "VelmoraTrovik/workbench/WorkbenchViewTestSupport.h"

#include "VelmoraTrovik/designkit/VLBorderedButton.h"
#include "VelmoraTrovik/panel/RecordingHeaderContent.h"
#include "VelmoraTrovik/panel/RecordingHeaderMicrophoneButton.h"
#include "VelmoraTrovik/workbench/LongSessionFileOperationRow.h"
#include "VelmoraTrovik/workbench/LongSessionTitlebarRecorder.h"

#include <QLabel>
#include <QProgressBar>

#include <gtest/gtest.h>

namespace velmora::test {

TEST(FileOperationRowTest, theStatusIsTheLineUntilThereIsATotalThenAWholePercent)
{
    const struct {
        int done, total;
        const char* status;
        const char* text;
    } cases[] = {
        { 0, 0, "Reading the file", "Reading the file" },
        { 0, 0, "", "…" },
        { 0, 1, "", "0%" },
        { 1, 1, "", "100%" },
        { 1, 3, "", "33%" },
        { 2, 3, "", "67%" },
        { 5, 3, "", "100%" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(LongSessionFileOperationRow::statusText(
                      c.done, c.total, QString::fromUtf8(c.status), AppLanguage::en),
            QString::fromUtf8(c.text))
            << c.done << "/" << c.total;
}

TEST_F(WorkbenchViewTest, aFileSessionShowsItsProgressOrItsStagedFileOverTheDocument)
{
    shownView();
    navigation.setPage(WorkbenchPage::workspace);
    viewModel.setMode(LongSessionMode::file);
    viewModel.setPhase(LongSessionPhase::draining);
    viewModel.setFileProgressTotal(3);
    viewModel.setFileProgressDone(1);
    settle();
    LongSessionFileOperationRow& row = *view->fileOperationRow();
    ASSERT_TRUE(row.isVisibleTo(view.get()));
    EXPECT_TRUE(row.transcribingBar()->isVisibleTo(&row));
    EXPECT_FALSE(row.stagedBar()->isVisibleTo(&row));
    EXPECT_EQ(row.statusLabel()->text(), QStringLiteral("33%"));
    EXPECT_EQ(row.progress()->value(), 333);
    // No notice, no line.
    EXPECT_FALSE(row.noticeLabel()->isVisibleTo(&row));

    // Draining: the microphone waits, says why, keeps its name.
    LongSessionTitlebarRecorder& recorder = *view->titlebarRecorder();
    recorder.refresh();
    RecordingHeaderMicrophoneButton* microphone = recorder.header()->microphoneButton();
    EXPECT_TRUE(recorder.header()->state().isMicrophoneDisabled);
    EXPECT_EQ(microphone->toolTip(), QStringLiteral("Transcribing — recording available when finished"));
    EXPECT_EQ(microphone->accessibleName(), recorder.header()->state().microphoneActionTitle);

    // A staged file: its name, Cancel drops it.
    viewModel.setPhase(LongSessionPhase::idle);
    viewModel.setPendingImportURL(QStringLiteral("/tmp/interview.m4a"));
    viewModel.setPendingImportDisplayName(QStringLiteral("interview.m4a"));
    settle();
    ASSERT_TRUE(row.isVisibleTo(view.get()));
    EXPECT_TRUE(row.stagedBar()->isVisibleTo(&row));
    EXPECT_EQ(row.fileNameLabel()->text(), QStringLiteral("interview.m4a"));
    // The name follows the "doc" symbol.
    ASSERT_TRUE(row.fileSymbolLabel()->isVisibleTo(&row));
    EXPECT_FALSE(row.fileSymbolLabel()->pixmap().isNull());
    EXPECT_LT(row.fileSymbolLabel()->x(), row.fileNameLabel()->x());
    view->state().update([](Fields& f) { f.isDropTargeted = true; });
    row.cancelStagedButton()->click();
    settle();
    EXPECT_FALSE(viewModel.pendingImportURL().has_value());
    EXPECT_FALSE(viewModel.pendingImportDisplayName().has_value());
    EXPECT_FALSE(fields().isDropTargeted);
    EXPECT_FALSE(row.isVisibleTo(view.get()));

    // A live session never shows the row.
    viewModel.setMode(LongSessionMode::live);
    viewModel.setPhase(LongSessionPhase::draining);
    settle();
    EXPECT_FALSE(row.isVisibleTo(view.get()));
}

} // namespace velmora::test
