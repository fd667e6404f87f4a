/*
 * Drives a real workbench view to check how an audio file gets staged for import, by a drop on the
 * empty pane or on the recorder's row. The fixture makes a small file in a temporary folder, and
 * the tests set page, mode and phase before they act. Results are read back from the view model's
 * pending import and error message and from the form the empty state takes. Changes are followed
 * by settle(), so that the view has caught up before it is checked.
 */
#include "VelmoraTrovik/workbench/WorkbenchViewTestSupport.h"

#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/workbench/document/LongSessionFileOrRecordEmptyState.h"
#include "VelmoraTrovik/workbench/kit/LongSessionAudioDropCatcher.h"
#include "support/LongSessionOwnersFixture.h"
#include "support/LongSessionPhaseDrive.h"

#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmora::test {

namespace {

class WorkbenchRecordDropTest : public WorkbenchViewTest {
protected:
    WorkbenchRecordDropTest()
    {
        // The folder member is built before this body runs, so its path is usable here. The file
        // is closed and its bytes written out as the object leaves scope.
        QFile file(wav());
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("RIFF");
    }
    QString wav() const { return dir.filePath(QStringLiteral("talk.wav")); }
    LongSessionFileOrRecordEmptyState& emptyState() const
    {
        // The cast is unchecked, so the panel must already have an empty state of this type.
        return *static_cast<LongSessionFileOrRecordEmptyState*>(panel().emptyState());
    }
    // A drop on the recorder's row of the window's strip.
    void dropOnRecorder(QMimeData& data)
    {
        QWidget* row = view->recordingControls();
        // A drop lands where its drag entered.
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(row, &enter);
        // The row accepts the drag even for data it will refuse, such as a bare name, and while
        // recording; the refusal comes at the drop. A failure here leaves this helper, not the
        // calling test.
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(row, &drop);
        settle();
    }

    // Deletes the folder and the audio file when the fixture is destroyed.
    QTemporaryDir dir;
};

} // namespace

// A record with no text yet: the pane shows the record button for a live
// session and the drop zone, then the staged file's card, for a file.
TEST_F(WorkbenchRecordDropTest, theEmptyPaneOffersRecordingOrAFileAndStagesADroppedOne)
{
    shownView();
    navigation.setPage(WorkbenchPage::workspace);
    test::owners(viewModel).binding().modeSwitched(LongSessionMode::live);
    settle();
    ASSERT_TRUE(panel().showFileOrRecordEmptyChrome());
    ASSERT_TRUE(emptyState().isVisible());
    EXPECT_EQ(emptyState().form(), LongSessionFileOrRecordEmptyState::Form::recordButton);
    EXPECT_FALSE(panel().dropTarget()->isVisible());
    EXPECT_GT(emptyState().height(), 200);
    // Nothing to continue: the record-start page.
    QTest::mouseClick(emptyState().recordButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(navigation.page(), WorkbenchPage::recordingConfirmation);

    // The click above moved to the record-start page, so the workspace has to be shown again
    // first.
    navigation.setPage(WorkbenchPage::workspace);
    test::owners(viewModel).binding().modeSwitched(LongSessionMode::file);
    settle();
    EXPECT_EQ(emptyState().form(), LongSessionFileOrRecordEmptyState::Form::dropZone);
    ASSERT_TRUE(panel().dropTarget()->isVisible());
    // Emits the signal directly, which tests what the panel does with dropped files and not how
    // the catcher reads drag events.
    Q_EMIT panel().dropTarget()->filesDropped({ QUrl::fromLocalFile(wav()) });
    settle();
    // The pending import is a plain path, not a file: address, although a URL was dropped.
    EXPECT_EQ(viewModel.pendingImportURL(), wav());
    EXPECT_EQ(emptyState().form(), LongSessionFileOrRecordEmptyState::Form::stagedCard);
    EXPECT_EQ(emptyState().stagedName()->text(), QStringLiteral("talk.wav"));
    EXPECT_FALSE(panel().dropTarget()->isVisible());

    // While a recording runs the empty state is gone.
    viewModel.fileImport().stagedImportDropped();
    // The staged file is gone and the mode is live again, the setting in which the record button
    // was offered, so it is the phase that hides the pane.
    test::owners(viewModel).binding().modeSwitched(LongSessionMode::live);
    test::drivePhase(viewModel, LongSessionPhase::recording);
    settle();
    EXPECT_FALSE(emptyState().isVisible());
}

TEST_F(WorkbenchRecordDropTest, aDropOnTheRecorderStagesALocalAudioFileAndRefusesTheRest)
{
    shownView();
    navigation.setPage(WorkbenchPage::workspace);
    settle();
    const QString unreadable = QStringLiteral("Could not read drop — use click to choose instead");
    // The three accepted forms must end in the same plain path, so a file: text is turned back
    // into one. A bare name has no folder to find it in, and a web address is not a local file.
    const struct {
        const char* name;
        std::function<void(QMimeData&)> fill;
        std::optional<QString> staged;
        QString error;
    } cases[] = {
        { "a file URL", [&](QMimeData& m) { m.setUrls({ QUrl::fromLocalFile(wav()) }); }, wav(), {} },
        { "a path as text", [&](QMimeData& m) { m.setText(wav()); }, wav(), {} },
        { "a file: text", [&](QMimeData& m) { m.setText(QUrl::fromLocalFile(wav()).toString()); }, wav(), {} },
        { "a bare name", [](QMimeData& m) { m.setText(QStringLiteral("talk.wav")); }, std::nullopt, unreadable },
        { "a web address", [](QMimeData& m) { m.setUrls({ QUrl(QStringLiteral("https://127.0.0.1:1/a.wav")) }); },
            std::nullopt, unreadable },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one view model. Without this reset and the next, a refused row would
        // still see the path staged before it, and an accepted row an old error.
        viewModel.fileImport().stagedImportDropped();
        test::owners(viewModel).binding().errorCleared();
        QMimeData data;
        c.fill(data);
        dropOnRecorder(data);
        EXPECT_EQ(viewModel.pendingImportURL(), c.staged);
        // No error and an empty one count as the same, which is what the accepted rows expect.
        EXPECT_EQ(viewModel.errorMessage().value_or(QString()), c.error);
    }

    // While a recording runs nothing is taken in.
    viewModel.fileImport().stagedImportDropped();
    test::owners(viewModel).binding().errorCleared();
    test::drivePhase(viewModel, LongSessionPhase::recording);
    QMimeData data;
    // The same data as the first row, which was staged, so the recording phase alone makes the
    // difference.
    data.setUrls({ QUrl::fromLocalFile(wav()) });
    dropOnRecorder(data);
    EXPECT_EQ(viewModel.pendingImportURL(), std::nullopt);
    // Checks that some message is given, without fixing its wording.
    EXPECT_FALSE(viewModel.errorMessage().value_or(QString()).isEmpty());
}

} // namespace velmora::test
