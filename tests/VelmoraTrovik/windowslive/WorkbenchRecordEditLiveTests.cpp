/*
 * Drives the workbench window with real X11 mouse and key events sent by xdotool, and checks what
 * reaches the view's state, the view model, the stored record and the desktop's clipboard. The
 * fixture skips its test unless the process has the desktop role; the Run test at the end starts
 * such a process. Inside, one test goes through find, rename and copy on the same window. The
 * events arrive in their own time, so the steps are separated by waits on state that the view
 * shows.
 */
#include "VelmoraTrovik/workbench/WorkbenchViewTestSupport.h"

#include "VelmoraTrovik/designkit/VLDocumentTitleField.h"
#include "VelmoraTrovik/designkit/VelmoraIsolatedTextField.h"
#include "VelmoraTrovik/longsession/views/WindowTitlebarHost.h"
#include "VelmoraTrovik/markdown/VelmoraFormattedTextEdit.h"
#include "VelmoraTrovik/markdown/VelmoraMarkdownEditorView.h"
#include "VelmoraTrovik/workbench/LongSessionDocumentTitlebar.h"
#include "VelmoraTrovik/workbench/LongSessionFindBar.h"

#include "support/Gallery.h"
#include "support/PrivateX11Desktop.h"

#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QScopeGuard>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace velmora::test {

namespace {

// Succeeds if the program finishes within 30 seconds, exits normally and returns 0; one that
// cannot be started fails as well. The call blocks without running this process's event loop, so
// events the program causes are handled after it returns, in the waits that follow.
bool run(const QString& program, const QStringList& arguments, QByteArray* out = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    const bool ok = process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
    // Filled on failure too, so the caller must look at the result first.
    if (out)
        *out = process.readAllStandardOutput();
    return ok;
}

bool xdotool(const QStringList& arguments)
{
    return run(QStringLiteral("xdotool"), arguments);
}

// xdotool moves the desktop's pointer, so the widget's own coordinates are turned into screen
// coordinates. The widget must be shown and laid out by then, or the click lands elsewhere.
bool clickAt(QWidget* widget, QPoint local)
{
    const QPoint point = widget->mapToGlobal(local);
    return xdotool({ QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
        QStringLiteral("click"), QStringLiteral("1") });
}

// The desktop's clipboard as xclip reads it. This process owns the
// selection, so it keeps answering while xclip asks.
QByteArray readClipboard()
{
    QProcess process;
    process.start(QStringLiteral("xclip"),
        { QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard") });
    // A plain waitForFinished would stall: xclip waits for this process to hand over the
    // selection, which happens in the event loop. If xclip is still running at the time limit, the
    // result is empty.
    if (!waitUntil([&] {
            QCoreApplication::processEvents();
            return process.state() == QProcess::NotRunning;
        }))
        return {};
    return process.readAllStandardOutput();
}

// A failed assertion here leaves the helper but not the calling test, which goes on with the
// failure recorded.
void snapshot(QWidget* window, const char* name)
{
    ASSERT_TRUE(
        window->grab().save(galleryFolder(QStringLiteral("workbench")) + u'/' + QString::fromUtf8(name)));
}

} // namespace

// A finished record in the workbench window on the private desktop, used as
// a person would: Ctrl+F finds a word, the title bar renames the record, and
// Ctrl+C copies selected text to the desktop's clipboard.
class WorkbenchRecordEditLive : public WorkbenchViewTest {
protected:
    // A skip in SetUp keeps the test body from running. The role is checked before the platform,
    // so an ordinary run reports a skip and not a failure.
    void SetUp() override
    {
        if (PrivateX11Desktop::role() != PrivateX11Desktop::Role::desktop)
            GTEST_SKIP() << "runs inside the private desktop that WorkbenchRecordEditLiveRun starts";
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    }
};

TEST_F(WorkbenchRecordEditLive, FindRenameAndCopyWithKeyboardAndMouse)
{
    settings->setAppLanguageRaw(QStringLiteral("en"));
    const Store store = finishedSession(QStringLiteral("The budget meeting moved to Thursday."));
    makeView();
    // The window's strip slot over the workbench, as the workbench window
    // has it.
    QWidget window;
    window.setWindowTitle(QStringLiteral("Velmora"));
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* slot = new QWidget(&window);
    slot->setObjectName(QString::fromLatin1(WindowTitlebarHost::kSlotName));
    column->addWidget(slot);
    column->addWidget(view.get(), 1);
    // The fixture deletes the view; the window lets go of it first.
    const auto release = qScopeGuard([&] { view->setParent(nullptr); });
    window.resize(1200, 800);
    navigation.setPage(WorkbenchPage::workspace);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    bindToView(store);
    ASSERT_TRUE(
        waitUntil([&] { return panel().editor() && panel().editorDirectory() == store.directory(); }));
    ASSERT_TRUE(xdotool(
        { QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window.winId()) }));
    // Typed keys go to the active window, so Ctrl+F has to wait until Qt has seen the activation
    // too.
    ASSERT_TRUE(waitUntil([&] { return window.isActiveWindow(); }));

    // Ctrl+F in the transcript, then the word typed into the find field.
    QWidget* text = panel().editor()->textEdit().viewport();
    ASSERT_TRUE(clickAt(text, QPoint(text->width() / 2, 20)));
    ASSERT_TRUE(waitUntil([&] { return fields().rawEditorFocused; }));
    ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+f") }));
    ASSERT_TRUE(
        waitUntil([&] { return fields().rawFindOpen && view->recordPage()->findBar()->isVisible(); }));
    ASSERT_TRUE(waitUntil([&] { return view->recordPage()->findBar()->queryField()->hasFocus(); }));
    ASSERT_TRUE(xdotool({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
        QStringLiteral("meeting") }));
    // The letters come in one by one, 20 ms apart, so the wait ends at the whole word and not at
    // the first change.
    ASSERT_TRUE(waitUntil([&] { return fields().rawFindQuery == QStringLiteral("meeting"); }))
        << fields().rawFindQuery.toStdString();
    // The record's one sentence holds "meeting" once, hence one range and the label "1".
    EXPECT_EQ(view->recordPage()->findBar()->matchRanges().size(), 1);
    settle();
    EXPECT_EQ(view->recordPage()->findBar()->countLabel()->text(), QStringLiteral("1"));
    snapshot(&window, "record-find-live.png");
    ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("Escape") }));
    ASSERT_TRUE(waitUntil([&] { return !fields().rawFindOpen; }));

    // The title bar: click the title, type a new one, Return.
    LongSessionDocumentTitlebar& bar = *view->documentTitlebar();
    ASSERT_TRUE(waitUntil([&] { return bar.titleButton()->isVisible(); }));
    QToolButton* title = bar.titleButton();
    ASSERT_TRUE(clickAt(title, title->rect().center()));
    ASSERT_TRUE(waitUntil([&] { return viewModel.isEditingSessionTitle(); }));
    VelmoraIsolatedTextField* field = view->recordPage()->titlebarTitleField()->field();
    ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }));
    // Ctrl+A selects the old title, so the typed one replaces it instead of being added to it.
    ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+a") }));
    ASSERT_TRUE(xdotool({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
        QStringLiteral("Budget review") }));
    ASSERT_TRUE(waitUntil([&] { return field->text() == QStringLiteral("Budget review"); }))
        << field->text().toStdString();
    settle();
    snapshot(&window, "record-rename-live.png");
    // Return ends the edit. The new title must then be in the view model, in the stored record
    // and, after a wait, on the title button.
    ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("Return") }));
    ASSERT_TRUE(waitUntil([&] { return !viewModel.isEditingSessionTitle(); }));
    EXPECT_EQ(viewModel.sessionTitle(), QStringLiteral("Budget review"));
    EXPECT_EQ(loaded(store).displayTitle, QStringLiteral("Budget review"));
    ASSERT_TRUE(waitUntil([&] { return bar.titleButton()->text() == QStringLiteral("Budget review"); }));

    // Select the transcript and Ctrl+C: the desktop's clipboard holds it.
    ASSERT_TRUE(clickAt(text, QPoint(text->width() / 2, 20)));
    ASSERT_TRUE(waitUntil([&] { return fields().rawEditorFocused; }));
    ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+a") }));
    ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+c") }));
    QByteArray clipboard;
    // The copy may come later than the first read, so each round asks xclip again.
    ASSERT_TRUE(waitUntil([&] {
        clipboard = readClipboard();
        return clipboard.contains("budget meeting moved");
    })) << clipboard.toStdString();
    snapshot(&window, "record-copy-live.png");
}

TEST(WorkbenchRecordEditLiveRun, FindRenameAndCopyOnAPrivateX11Desktop)
{
    // The dot in the filter matters: it matches the fixture's test but not this one, whose suite
    // name goes on with Run, so the inner process does not start another.
    PrivateX11Desktop::expectAllPassInside(QStringLiteral("WorkbenchRecordEditLive.*"), 1);
}

} // namespace velmora::test
