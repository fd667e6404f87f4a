#include "VelmoraTrovik/workbench/WorkbenchViewTestSupport.h"

#include "VelmoraTrovik/designkit/VLBorderedButton.h"
#include "VelmoraTrovik/llm/StructureModeCatalog.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/panel/RecordingHeaderContent.h"
#include "VelmoraTrovik/panel/RecordingHeaderMicrophoneButton.h"
#include "VelmoraTrovik/workbench/LongSessionDocumentTitlebar.h"
#include "VelmoraTrovik/workbench/LongSessionFileOperationRow.h"
#include "VelmoraTrovik/workbench/LongSessionPanelMetaMenu.h"
#include "VelmoraTrovik/workbench/LongSessionStructureControls.h"
#include "VelmoraTrovik/workbench/LongSessionWorkspaceHeader.h"
#include "VelmoraTrovik/workbench/kit/LongSessionCoachmarkAttachment.h"
#include "VelmoraTrovik/workbench/kit/LongSessionCoachmarks.h"
#include "VelmoraTrovik/workbench/kit/LongSessionTitlebarRecorder.h"
#include "support/LongSessionPhaseDrive.h"
#include "support/LongSessionOwnersFixture.h"

#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QProgressBar>

#include <gtest/gtest.h>

namespace velmora::test {

namespace {

// An imported file's record that the store left cut short, with its source
// audio kept, opened in the window through the coordinator as a history
// card opens it; the window has the tour, for the coachmarks it carries.
class InterruptedImportTest : public WorkbenchViewTest {
protected:
    InterruptedImportTest()
    {
        coachmarks = std::make_unique<LongSessionCoachmarks>(*settings, LongSessionCoachmarks::Services {});
        tour = coachmarks.get();
    }
    // The window goes before its tour.
    ~InterruptedImportTest() override
    {
        if (view && view->recordPage()->lifecycle() && view->recordPage()->lifecycle()->starterFolderTask()) {
            const TaskHandle task = *view->recordPage()->lifecycle()->starterFolderTask();
            EXPECT_TRUE(waitUntil([&] { return task.isFinished(); }));
        }
        view.reset();
    }

    // Ten five-second slices of which the first `transcribed` hold text
    // and the rest failed.
    void openInterruptedImport(int transcribed)
    {
        Store store = createdStore();
        QList<Segment> segments;
        for (int i = 0; i < 10; ++i) {
            Segment slice = segment(i, QStringLiteral("word%1").arg(i),
                i < transcribed ? QStringLiteral("completed") : QStringLiteral("failed"));
            if (i >= transcribed)
                slice.text.reset();
            slice.startSec = i * 5.0;
            slice.endSec = i * 5.0 + 5;
            segments.push_back(slice);
        }
        ASSERT_TRUE(store.upsertSegments(segments));
        ASSERT_TRUE(store.updateManifest([](Manifest& m) -> Result<Store::ManifestChange> {
            m.transcriptionStatus = QStringLiteral("incomplete");
            return Store::ManifestChange::write;
        }));
        writeBytes(store.directory() + QStringLiteral("/source_audio.wav"), "RIFF");
        shownView();
        coordinator->openHistoricalSessionFromHistoryCard(itemOf(store), true, true);
        if (const auto task = probe.historicalSessionOpenTask()) {
            ASSERT_TRUE(waitUntil([&] { return task->isFinished(); }));
        }
        settle();
        ASSERT_EQ(viewModel.phase(), LongSessionPhase::incomplete);
        ASSERT_TRUE(viewModel.canResumeFileSession());
    }

    std::unique_ptr<LongSessionCoachmarks> coachmarks;
};

} // namespace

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
    test::owners(viewModel).binding().modeSwitched(LongSessionMode::file);
    test::drivePhase(viewModel, LongSessionPhase::draining);
    viewModel.fileImport().transcriptionCounted(1, 3);
    settle();
    LongSessionFileOperationRow& row = *view->recordPage()->fileOperationRow();
    ASSERT_TRUE(row.isVisibleTo(view.get()));
    EXPECT_TRUE(row.transcribingBar()->isVisibleTo(&row));
    EXPECT_FALSE(row.stagedBar()->isVisibleTo(&row));
    EXPECT_EQ(row.statusLabel()->text(), QStringLiteral("33%"));
    EXPECT_EQ(row.progress()->value(), 333);
    // No notice, no line.
    EXPECT_FALSE(row.noticeLabel()->isVisibleTo(&row));

    // Draining: the microphone waits, says why, keeps its name.
    LongSessionTitlebarRecorder& recorder = *view->recordPage()->titlebarRecorder();
    recorder.refresh();
    RecordingHeaderMicrophoneButton* microphone = recorder.header()->microphoneButton();
    EXPECT_TRUE(recorder.header()->state().isMicrophoneDisabled);
    EXPECT_EQ(microphone->toolTip(), QStringLiteral("Transcribing — recording available when finished"));
    EXPECT_EQ(microphone->accessibleName(), recorder.header()->state().microphoneActionTitle);

    // A staged file: its name, Cancel drops it.
    test::drivePhase(viewModel, LongSessionPhase::idle);
    viewModel.fileImport().importStaged(QStringLiteral("/tmp/interview.m4a"));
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
    test::owners(viewModel).binding().modeSwitched(LongSessionMode::live);
    test::drivePhase(viewModel, LongSessionPhase::draining);
    settle();
    EXPECT_FALSE(row.isVisibleTo(view.get()));
}

// A file record whose import stopped short: the file row keeps a bar with
// the file's name, Resume transcription, Another file and the clean-up
// controls; nothing of it shows once no resume is possible.
TEST_F(WorkbenchViewTest, aFileImportStoppedShortOffersItsResumeAndTheCleanUpControls)
{
    QTemporaryDir session;
    ASSERT_TRUE(session.isValid());
    QFile audio(session.filePath(QStringLiteral("source_audio.m4a")));
    ASSERT_TRUE(audio.open(QIODevice::WriteOnly));
    audio.write("audio");
    audio.close();
    shownView();
    navigation.setPage(WorkbenchPage::workspace);
    test::owners(viewModel).binding().modeSwitched(LongSessionMode::file);
    viewModel.fileImport().transcriptionStarting(QStringLiteral("interview.m4a"));
    test::owners(viewModel).transcript().textTaken(QStringLiteral("The first half of the interview."));
    test::owners(viewModel).binding().resumableSessionFound(session.path());
    test::drivePhase(viewModel, LongSessionPhase::incomplete);
    settle();
    ASSERT_TRUE(viewModel.canResumeFileSession());
    LongSessionFileOperationRow& row = *view->recordPage()->fileOperationRow();
    ASSERT_TRUE(row.isVisibleTo(view.get()));
    EXPECT_TRUE(row.finishedBar()->isVisibleTo(&row));
    EXPECT_FALSE(row.stagedBar()->isVisibleTo(&row));
    EXPECT_FALSE(row.transcribingBar()->isVisibleTo(&row));
    EXPECT_EQ(row.finishedFileNameLabel()->text(), QStringLiteral("interview.m4a"));
    EXPECT_EQ(row.resumeButton()->text(), QStringLiteral("Resume transcription"));
    EXPECT_EQ(row.anotherFileButton()->text(), QStringLiteral("Another file"));
    // The mode menu and the structure button sit in the bar, after the file
    // buttons, the menu titled by the chosen mode.
    LongSessionStructureModeMenu* menu = view->recordPage()->fileModeMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(row.finishedBar()->isAncestorOf(menu));
    EXPECT_TRUE(menu->isVisibleTo(&row));
    EXPECT_EQ(menu->button()->title(),
        StructureModeCatalog::mode(settings->structureModeId()).name(AppLanguage::en));
    EXPECT_TRUE(menu->button()->isEnabled());
    ASSERT_NE(view->recordPage()->fileStructureButton(), nullptr);
    EXPECT_TRUE(row.finishedBar()->isAncestorOf(view->recordPage()->fileStructureButton()));
    EXPECT_GT(menu->mapTo(&row, QPoint()).x(), row.anotherFileButton()->mapTo(&row, QPoint()).x());

    // Without its source audio there is nothing to resume: no bar.
    const struct {
        const char* name;
        std::function<void()> change;
    } gone[] = {
        { "staged file", [&] { viewModel.fileImport().importStaged(QStringLiteral("/tmp/next.m4a")); } },
        { "no source audio", [&] {
             viewModel.fileImport().stagedImportDropped();
             QFile::remove(audio.fileName());
             test::owners(viewModel).binding().resumableSessionFound(std::nullopt);
         } },
    };
    for (const auto& c : gone) {
        c.change();
        settle();
        EXPECT_FALSE(row.finishedBar()->isVisibleTo(&row)) << c.name;
    }
    EXPECT_FALSE(row.isVisibleTo(view.get()));
}

// Cut short before its first text, the import still resumes from its bar,
// the only control that resumes it.
TEST_F(InterruptedImportTest, anImportCutShortBeforeItsFirstTextOffersItsResume)
{
    ASSERT_NO_FATAL_FAILURE(openInterruptedImport(0));
    EXPECT_EQ(viewModel.errorMessage(),
        QStringLiteral("Incomplete file transcription restored; you can resume uncovered slices."));
    EXPECT_TRUE(viewModel.rawText().trimmed().isEmpty());
    LongSessionFileOperationRow& row = *view->recordPage()->fileOperationRow();
    ASSERT_TRUE(row.isVisibleTo(view.get()));
    EXPECT_TRUE(row.finishedBar()->isVisibleTo(&row));
    ASSERT_TRUE(row.resumeButton()->isVisibleTo(&row));
    EXPECT_TRUE(row.resumeButton()->isEnabled());
    EXPECT_EQ(row.resumeButton()->text(), QStringLiteral("Resume transcription"));
}

// The title bar's microphone is enabled exactly when its press does
// something: an import that can still resume is finished by its import, not
// continued by recording, so the button is off and a press does nothing.
// The structure coachmark hangs where the continue button would be.
TEST_F(InterruptedImportTest, theTitleBarMicrophoneIsEnabledExactlyWhenItsPressActs)
{
    ASSERT_NO_FATAL_FAILURE(openInterruptedImport(3));
    ASSERT_FALSE(viewModel.rawText().trimmed().isEmpty());
    QToolButton* microphone = view->documentTitlebar()->actions()->microphoneButton();
    ASSERT_NE(microphone, nullptr);
    EXPECT_FALSE(microphone->isEnabled());
    Q_EMIT view->documentTitlebar()->actions()->microphoneRequested();
    settle();
    EXPECT_EQ(navigation.page(), WorkbenchPage::workspace);
    EXPECT_EQ(viewModel.phase(), LongSessionPhase::incomplete);
    EXPECT_FALSE(fields().isStartingContinuation);

    // The continuation's rule offers continuing in this phase: the result
    // card hangs below the structure buttons.
    for (LongSessionStructureButton* button :
        { view->recordPage()->headerStructureButton(), view->recordPage()->titlebarStructureButton() }) {
        ASSERT_NE(button, nullptr);
        const QList<LongSessionCoachmarkAnchor*> anchors
            = button->actionButton()->findChildren<LongSessionCoachmarkAnchor*>(Qt::FindDirectChildrenOnly);
        ASSERT_EQ(anchors.size(), 1);
        EXPECT_EQ(anchors.front()->attachment()->arrowEdge(), VLCoachmarkCard::ArrowEdge::top);
    }
}

} // namespace velmora::test
