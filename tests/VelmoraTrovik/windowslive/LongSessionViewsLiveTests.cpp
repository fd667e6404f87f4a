/*
 * Checks with real pointer and key input on a private X11 desktop that a title bar strip keeps to
 * its window's width, and that a transcript view answers the find key but is passed over by Tab.
 * The Run test at the end starts the fixture's test inside that desktop; anywhere else the fixture
 * skips it. Input goes through xdotool, which returns before Qt has handled the event, so each
 * step waits for its visible effect before the next one begins.
 */
#include "VelmoraTrovik/app/WindowRouterTestSupport.h"
#include "VelmoraTrovik/designkit/VLSystemAppearance.h"
#include "VelmoraTrovik/longsession/views/LongSessionTextScrollView.h"
#include "VelmoraTrovik/longsession/views/LongSessionTitlebarAccessory.h"
#include "VelmoraTrovik/longsession/views/WindowTitlebarHost.h"

#include "support/Gallery.h"
#include "support/PrivateX11Desktop.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::PrivateX11Desktop;
using test::waitUntil;

bool xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

bool clickAt(QWidget* widget)
{
    const QPoint point = widget->mapToGlobal(widget->rect().center());
    return xdotool({ QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
        QStringLiteral("click"), QStringLiteral("1") });
}

bool activate(QWidget* window)
{
    // xdotool's --sync waits until the window manager has made the window active; the second wait
    // lets Qt learn of it too. Keys sent before that could go to another window.
    return xdotool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"),
               QString::number(window->winId()) })
        && waitUntil([window] { return window->isActiveWindow(); });
}

class LongSessionViewsLive : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (PrivateX11Desktop::role() != PrivateX11Desktop::Role::desktop)
            GTEST_SKIP() << "runs inside the private desktop that LongSessionViewsLiveRun starts";
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    }
};

TEST_F(LongSessionViewsLive, StripFollowsTheWorkbenchWindowAndTheTranscriptSkipsTab)
{
    // The workbench window as the router shows it, with a page strip.
    test::RouterFixture router;
    QPointer<QWidget> page;
    router.routerContent.longSessionWindowFactory = [&page](LongSessionDisplayMode) {
        auto* content = new QWidget;
        auto* layout = new QVBoxLayout(content);
        layout->addWidget(new QLabel(QStringLiteral("工作台 · Workbench"), content));
        page = content;
        return content;
    };
    router.makeRouter();
    router.router->showLongSessionWindow();
    QWidget* workbench = router.router->longSessionWindow();
    ASSERT_NE(workbench, nullptr);
    // The factory is the only place that sets page, so this shows that the router built its
    // content through it.
    ASSERT_NE(page, nullptr);
    auto* controls = new QLabel(QStringLiteral("页面控制 · Page controls"));
    auto* accessory
        = new LongSessionTitlebarAccessory(new QWidget(page), controls, WindowToolbarRecord::none());
    accessory->update(true, 40, false);
    // Looks the host up afresh on each call and gives null while there is none, so it can be
    // polled before the strip exists.
    const auto strip = [workbench]() -> QWidget* {
        const WindowTitlebarHost* host = WindowTitlebarHost::existingHost(workbench);
        return host ? host->strip() : nullptr;
    };
    ASSERT_TRUE(waitUntil([&] { return strip() && controls->isVisible(); }));

    ASSERT_TRUE(xdotool({ QStringLiteral("windowsize"), QString::number(workbench->winId()),
        QStringLiteral("900"), QStringLiteral("700") }));
    // The size change comes from outside the application, so window and strip are waited for
    // together: at 900 wide the strip must be 900 - 96 = 804. In the failure text, -1 means that
    // there is no strip.
    EXPECT_TRUE(waitUntil([&] {
        return workbench->width() == 900 && strip() && strip()->width() == 900 - 96;
    })) << "window "
        << workbench->width() << ", strip " << (strip() ? strip()->width() : -1);

    // A window holding a transcript between two buttons.
    QWidget window;
    window.setWindowTitle(QStringLiteral("Transcript"));
    auto* column = new QVBoxLayout(&window);
    auto* before = new QPushButton(QStringLiteral("Before"), &window);
    VLSystemAppearance appearance;
    auto* transcript = new LongSessionTextScrollView(appearance, AppLanguage::zhCN, &window);
    auto* after = new QPushButton(QStringLiteral("After"), &window);
    column->addWidget(before);
    column->addWidget(transcript, 1);
    column->addWidget(after);
    LongSessionReadOnlyTextView request;
    request.text = QStringLiteral("今天的会议讨论了预算。The budget was reviewed. 😀\n下周再确认供应商名单。");
    // Counted from 0, characters 8 and 9 of the text are 预算, the two that this match covers; index
    // 0 makes it the current match.
    request.findMatchRanges = { { 8, 2 } };
    request.currentFindIndex = 0;
    transcript->apply(request);
    int finds = 0;
    QObject::connect(
        transcript, &LongSessionTextScrollView::findRequested, transcript, [&finds] { ++finds; });
    window.resize(640, 420);
    window.move(60, 60);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return window.isVisible() && transcript->isVisible(); }));
    ASSERT_TRUE(activate(&window));

    ASSERT_TRUE(clickAt(transcript));
    // Ctrl+F reaches the transcript only while it has the focus. This also shows that a click can
    // focus it, so the Tab check below is not met merely by a view that never takes focus.
    ASSERT_TRUE(waitUntil([&] { return transcript->hasFocus(); }));
    ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+f") }));
    EXPECT_TRUE(waitUntil([&] { return finds == 1; }));

    ASSERT_TRUE(clickAt(before));
    ASSERT_TRUE(waitUntil([&] { return before->hasFocus(); }));
    // The transcript stands between the two buttons, so an ordinary Tab stop there would take the
    // focus from Before. It must land on After instead.
    ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("Tab") }));
    EXPECT_TRUE(waitUntil([&] { return after->hasFocus(); }));
    EXPECT_FALSE(transcript->hasFocus());

    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    // Window 0 stands for the whole desktop, so the picture holds both windows as far as they are
    // uncovered.
    EXPECT_TRUE(screen->grabWindow(0).save(
        test::galleryFolder(QStringLiteral("longsession")) + QStringLiteral("/desktop-views.png")));
}

TEST(LongSessionViewsLiveRun, StripAndTranscriptOnAPrivateX11Desktop)
{
    PrivateX11Desktop::expectAllPassInside(QStringLiteral("LongSessionViewsLive.*"), 1);
}

} // namespace
} // namespace velmora
