/*
 * Types into a finished record with xdotool, closes the window and checks that the sentence got
 * into the record's Markdown file and comes back when the record is opened again. The typed text
 * is followed from the editor to the view's draft, then through the submitter to the file, and at
 * last from the store into a new view. The second half depends on the first: the old view and its
 * binding must be gone before the record is bound again, or the check would see text left in
 * memory.
 */
#include "VelmoraTrovik/workbench/WorkbenchViewTestSupport.h"

#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/markdown/VelmoraFormattedTextEdit.h"
#include "VelmoraTrovik/markdown/VelmoraMarkdownEditorView.h"

#include "support/Gallery.h"
#include "support/LongSessionOwnersFixture.h"
#include "support/PrivateX11Desktop.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>

#include <gtest/gtest.h>

namespace velmora::test {

namespace {

// Blocks for up to 30 seconds without running the event loop, so a true result says that the
// events were sent, not that the window has handled them.
bool xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

// The leading space parts it from the words already there. The checks use the trimmed text, so
// they do not depend on how that space is kept.
const QString kSentence = QStringLiteral(" A sentence typed on the desktop.");

} // namespace

// A finished record opened in the workbench window on the private desktop:
// the person clicks into the transcript, types and closes the window; the
// record's Markdown holds what was typed, and the window opened again shows it.
class WorkbenchRecordLive : public WorkbenchViewTest {
protected:
    // The body does not run after a skip, so the keys are sent only in the private desktop.
    void SetUp() override
    {
        if (PrivateX11Desktop::role() != PrivateX11Desktop::Role::desktop)
            GTEST_SKIP() << "runs inside the private desktop that WorkbenchRecordLiveRun starts";
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    }
};

TEST_F(WorkbenchRecordLive, TypedTextReachesTheRecordWhenTheWindowCloses)
{
    const Store store = finishedSession(QStringLiteral("Spoken words from the meeting."));
    makeView();
    navigation.setPage(WorkbenchPage::workspace);
    view->setWindowTitle(QStringLiteral("Velmora"));
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    bindToView(store);
    ASSERT_TRUE(
        waitUntil([&] { return panel().editor() && panel().editorDirectory() == store.directory(); }));
    ASSERT_TRUE(xdotool(
        { QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(view->winId()) }));
    ASSERT_TRUE(waitUntil([&] { return view->isActiveWindow(); }));

    QWidget* text = panel().editor()->textEdit().viewport();
    const QPoint point = text->mapToGlobal(QPoint(text->width() / 2, 20));
    ASSERT_TRUE(xdotool({ QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
        QStringLiteral("click"), QStringLiteral("1") }));
    ASSERT_TRUE(waitUntil([&] { return fields().rawEditorFocused; }));
    // The click put the cursor somewhere in the first lines; Ctrl+End takes it to the end, so the
    // sentence does not split the existing text.
    ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+End") }));
    ASSERT_TRUE(
        xdotool({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), kSentence }));
    ASSERT_TRUE(waitUntil([&] { return fields().rawEditDraft.contains(kSentence.trimmed()); }))
        << fields().rawEditDraft.toStdString();
    settle();
    ASSERT_TRUE(view->grab().save(
        galleryFolder(QStringLiteral("workbench")) + QStringLiteral("/record-typed-live.png")));

    // The window manager's close, as the title bar's button does it.
    ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("--window"), QString::number(view->winId()),
        QStringLiteral("alt+F4") }));
    ASSERT_TRUE(waitUntil([&] { return !view->isVisible(); }));
    // The file is written by queued work that can outlast the window, so the queue is emptied
    // before the files are read.
    submitter->waitUntilIdle();
    ASSERT_TRUE(waitUntil([&] {
        const QStringList files = markdownFiles();
        // Exactly one file is wanted: the edit must not leave a second Markdown file beside the
        // first.
        return files.size() == 1 && fileText(files[0]).contains(kSentence.trimmed());
    })) << markdownFiles().join(u',').toStdString();

    // Opened again, the record shows the typed text.
    view.reset();
    // The probe's store and the session binding outlive the view, so both are let go here;
    // bindToView then starts from an unbound session.
    probe.setTranscriptStore(std::nullopt);
    test::owners(viewModel).binding().sessionLetGo();
    shownView();
    navigation.setPage(WorkbenchPage::workspace);
    bindToView(store);
    ASSERT_TRUE(
        waitUntil([&] { return panel().editor() && panel().editorDirectory() == store.directory(); }));
    // The draft in the state and the text in the widget are checked apart, as one could be filled
    // without the other.
    EXPECT_TRUE(fields().rawEditDraft.contains(kSentence.trimmed()));
    EXPECT_TRUE(panel().editor()->textEdit().toPlainText().contains(kSentence.trimmed()));
}

TEST(WorkbenchRecordLiveRun, TheRecordRoadOnAPrivateX11Desktop)
{
    // The filter leaves out this test itself, because its suite name has Run before the dot.
    PrivateX11Desktop::expectAllPassInside(QStringLiteral("WorkbenchRecordLive.*"), 1);
}

} // namespace velmora::test
