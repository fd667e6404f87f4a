/*
 * Drives workbench widgets with real pointer input from xdotool on a private X11 desktop and
 * checks that divider drags, rail clicks and wheel steps reach the widgets' state. One test builds
 * bare columns and then a long transcript with a follow monitor; the other drags the same kind of
 * divider inside the whole frame, backed by a session model. Input arrives as X events after
 * xdotool has exited, so the effects are polled with waitUntil rather than read at once. The
 * fixture skips its tests outside the desktop role, and the plain test at the end has them run
 * inside that desktop.
 */
#include "VelmoraTrovik/designkit/VLSystemAppearance.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/longsession/views/LongSessionTextScrollView.h"
#include "VelmoraTrovik/longsession/views/WindowTitlebarHost.h"
#include "VelmoraTrovik/settings/SettingsTestStore.h"
#include "VelmoraTrovik/workbench/LongSessionDocumentTitlebar.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchView.h"
#include "VelmoraTrovik/workbench/LongSessionWorkspaceColumns.h"
#include "VelmoraTrovik/workbench/LongSessionWorkspaceHeader.h"
#include "VelmoraTrovik/workbench/kit/LongSessionScrollMonitors.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchState.h"
#include "VelmoraTrovik/workbench/kit/WorkbenchNavigation.h"

#include "support/FakeClock.h"
#include "support/Gallery.h"
#include "support/LongSessionPhaseDrive.h"
#include "support/LongSessionScreenEnvironment.h"
#include "support/LongSessionOwnersFixture.h"
#include "support/PrivateX11Desktop.h"

#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::PrivateX11Desktop;
using test::waitUntil;

// A program that cannot start, runs past 10 seconds, crashes or exits with another code than 0
// gives false, so callers can assert on the result directly.
bool xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

// Moves the pointer to a point given in the widget's own coordinates. The mapping is done on each
// call, so it uses the widget's position at that moment.
bool moveTo(QWidget* widget, QPoint local)
{
    const QPoint point = widget->mapToGlobal(local);
    return xdotool({ QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()) });
}

class WorkbenchFrameLive : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (PrivateX11Desktop::role() != PrivateX11Desktop::Role::desktop)
            GTEST_SKIP() << "runs inside the private desktop that WorkbenchFrameLiveRun starts";
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    }
};

TEST_F(WorkbenchFrameLive, TheDividerDragsToTheRailAndTheFollowFlagFollowsTheWheel)
{
    // Declared before the window, so it is destroyed after the window and the columns that work on
    // it.
    LongSessionWorkbenchState state;
    QWidget window;
    window.setWindowTitle(QStringLiteral("Workbench columns"));
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* columns = new LongSessionWorkspaceColumns(
        state, [] { return AppLanguage::en; }, new QLabel(QStringLiteral("Insights")),
        new QLabel(QStringLiteral("Transcript")));
    layout->addWidget(columns);
    window.resize(1000, 500);
    window.move(0, 0);
    window.show();
    // With zero margins the columns get the full 1000 of the window. Waiting for that width means
    // the layout is done before any drag position is computed.
    ASSERT_TRUE(waitUntil([&] { return columns->isVisible() && columns->width() == 1000; }));
    ASSERT_TRUE(xdotool(
        { QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window.winId()) }));

    // Drag the divider to 60 points: the rail shows.
    LongSessionWorkspaceDivider* divider = columns->divider();
    // 250 is half the window's height of 500, and 5 lies just inside the divider's left edge.
    ASSERT_TRUE(moveTo(divider, QPoint(5, 250)));
    ASSERT_TRUE(xdotool({ QStringLiteral("mousedown"), QStringLiteral("1") }));
    // The steps are measured in the columns, because the divider moves during the drag and a point
    // local to it would shift with every step. Several moves with the button held make a drag of
    // it, ending at x = 60.
    for (const int x : { 500, 300, 120, 60 })
        ASSERT_TRUE(moveTo(columns, QPoint(x, 250)));
    ASSERT_TRUE(xdotool({ QStringLiteral("mouseup"), QStringLiteral("1") }));
    ASSERT_TRUE(waitUntil([&] { return columns->rail()->isVisible(); }));
    // The split kept for restoring is the 0.54 from before the drag, not 60 / 1000 = 0.06 where
    // the pointer let go.
    EXPECT_EQ(state.fields().workspaceSplitRestoredLeft, 0.54);
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    screen->grabWindow(0).save(
        test::galleryFolder(QStringLiteral("workbench")) + QStringLiteral("/desktop-rail.png"));
    // A click on the rail restores 0.54.
    ASSERT_TRUE(moveTo(columns->rail(), QPoint(18, 100)));
    // The click names no position, so it lands where the moveTo above left the pointer.
    ASSERT_TRUE(xdotool({ QStringLiteral("click"), QStringLiteral("1") }));
    ASSERT_TRUE(waitUntil([&] { return columns->primaryPane()->isVisible(); }));
    EXPECT_EQ(state.fields().workspaceSplitLeft, 0.54);

    // A second window: a transcript of 2,000 lines under a follow monitor.
    QWidget second;
    second.setWindowTitle(QStringLiteral("Transcript"));
    auto* secondLayout = new QVBoxLayout(&second);
    VLSystemAppearance appearance;
    auto* transcript = new LongSessionTextScrollView(appearance, AppLanguage::zhCN, &second);
    secondLayout->addWidget(transcript);
    QStringList lines;
    // Both %1 markers take the same number, so i = 7 gives a line with 7 in its Chinese and its
    // English half. The 2,000 lines are far taller than the 420 high window, which gives the
    // scroll bar a range.
    for (int i = 0; i < 2000; ++i)
        lines.append(QStringLiteral("第 %1 行 · line %1 of the meeting").arg(i));
    LongSessionReadOnlyTextView request;
    request.text = lines.join(u'\n');
    request.scrollToEndOnLoad = true;
    transcript->apply(request);
    bool follows = true;
    // The viewport is the monitor's parent and deletes it. The getter and setter passed to update
    // leave the flag in this test, where the checks below read it directly.
    auto* monitor = new LongSessionFollowLatestMonitor(Clock::system(), transcript->viewport());
    monitor->update({ [&] { return follows; }, [&](bool value) { follows = value; } });
    second.resize(640, 420);
    second.move(200, 80);
    second.show();
    // A scroll bar without a range has value and maximum both at 0 and would look scrolled to the
    // end, so the maximum has to be above 0 as well.
    ASSERT_TRUE(waitUntil([&] {
        return monitor->attachedScrollArea() == transcript && transcript->verticalScrollBar()->maximum() > 0
            && transcript->verticalScrollBar()->value() == transcript->verticalScrollBar()->maximum();
    }));
    ASSERT_TRUE(xdotool(
        { QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(second.winId()) }));
    ASSERT_TRUE(moveTo(transcript, transcript->rect().center()));
    // X11 reports the wheel as buttons: 4 is a step up and 5 a step down. Three steps up leave the
    // end of the text, which has to clear the flag.
    ASSERT_TRUE(xdotool(
        { QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("3"), QStringLiteral("4") }));
    EXPECT_TRUE(waitUntil([&] { return !follows; }));
    // Twelve steps down outweigh the three up, so the view reaches the end again with steps to
    // spare; the surplus has nowhere left to scroll.
    ASSERT_TRUE(xdotool(
        { QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("12"), QStringLiteral("5") }));
    EXPECT_TRUE(waitUntil([&] { return follows; }));
    screen->grabWindow(0).save(
        test::galleryFolder(QStringLiteral("workbench")) + QStringLiteral("/desktop-follow.png"));
}

TEST_F(WorkbenchFrameLive, TheWholeFrameWithItsStripHeaderAndColumns)
{
    test::SettingsTestStore store;
    std::unique_ptr<AppSettings> settings = store.makeSettings();
    test::FakeClock clock;
    QTemporaryDir history;
    test::ProjectedLongSessionModel screen(history.path(), test::longSessionScreenEnvironment(*settings, clock));
    WorkbenchNavigation navigation;
    LongSessionWorkbenchView::Dependencies dependencies { .language = [] { return AppLanguage::en; } };
    // The dependencies hold plain pointers to the settings, the screen and the navigation. All
    // three are declared before the window, so they outlive the workbench that the window owns.
    dependencies.settings = settings.get();
    dependencies.screen = &screen.screen();
    dependencies.navigation = &navigation;
    QWidget window;
    window.setWindowTitle(QStringLiteral("Workbench"));
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* slot = new QWidget(&window);
    // The empty slot carries the name constant of WindowTitlebarHost; the wait below expects the
    // host to show the workbench's document title bar.
    slot->setObjectName(QString::fromLatin1(WindowTitlebarHost::kSlotName));
    column->addWidget(slot);
    auto* workbench = new LongSessionWorkbenchView(std::move(dependencies));
    // The stretch of 1 gives the workbench the height that the slot leaves over.
    column->addWidget(workbench, 1);
    window.resize(1100, 760);
    window.move(0, 0);
    window.show();
    navigation.setPage(WorkbenchPage::workspace);
    // Title, bound session and completed phase are set straight on the model's owners, so the
    // frame shows a finished session without any recording.
    test::owners(screen).transcript().titleShown(QStringLiteral("Weekly sync"));
    test::owners(screen).binding().sessionShownBound(QStringLiteral("/tmp/velmora-record"), std::nullopt);
    test::drivePhase(screen, LongSessionPhase::completed);
    // The host can still be null in the first polls, so it is checked before its content is
    // compared.
    ASSERT_TRUE(waitUntil([&] {
        const WindowTitlebarHost* host = WindowTitlebarHost::existingHost(&window);
        return host && host->shownContent() == workbench->documentTitlebar()
            && workbench->workspaceColumns()->isVisible();
    }));
    EXPECT_TRUE(workbench->workspaceHeader()->isReduced());
    ASSERT_TRUE(xdotool(
        { QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window.winId()) }));

    // Under the header and the strip the divider still drags to the rail.
    LongSessionWorkspaceColumns* columns = workbench->workspaceColumns();
    // The strip and the header take part of the window's 760, so the middle is computed from the
    // columns' actual height instead of a fixed number.
    const int y = columns->height() / 2;
    ASSERT_TRUE(moveTo(columns->divider(), QPoint(5, y)));
    ASSERT_TRUE(xdotool({ QStringLiteral("mousedown"), QStringLiteral("1") }));
    for (const int x : { 400, 200, 60 })
        ASSERT_TRUE(moveTo(columns, QPoint(x, y)));
    ASSERT_TRUE(xdotool({ QStringLiteral("mouseup"), QStringLiteral("1") }));
    ASSERT_TRUE(waitUntil([&] { return columns->rail()->isVisible(); }));
    QScreen* display = QGuiApplication::primaryScreen();
    ASSERT_NE(display, nullptr);
    display->grabWindow(0).save(
        test::galleryFolder(QStringLiteral("workbench")) + QStringLiteral("/desktop-frame.png"));
    ASSERT_TRUE(moveTo(columns->rail(), QPoint(18, 100)));
    ASSERT_TRUE(xdotool({ QStringLiteral("click"), QStringLiteral("1") }));
    ASSERT_TRUE(waitUntil([&] { return columns->primaryPane()->isVisible(); }));
    // Here the workbench holds the state itself, so the restored split is read through it.
    EXPECT_EQ(workbench->state().fields().workspaceSplitLeft, 0.54);
}

TEST(WorkbenchFrameLiveRun, TheFrameOnAPrivateX11Desktop)
{
    // The 2 is the number of TEST_F cases of this fixture; adding or removing one means changing
    // it too.
    PrivateX11Desktop::expectAllPassInside(QStringLiteral("WorkbenchFrameLive.*"), 2);
}

} // namespace
} // namespace velmora
