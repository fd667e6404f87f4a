/*
 * Checks on a real X server that the watch follows compositing managers as they come and go, and
 * that the notice's corners show the desktop with and without one. The fixture's tests skip
 * themselves unless they run inside a private desktop; the plain test at the end starts that
 * desktop and runs them there. One helper class controls an xcompmgr process, and small functions
 * supply a known background, read the screen back and hand the watch to the notice as callbacks. X
 * reports changes asynchronously, so the tests poll for a state instead of reading it once.
 */
#include "VelmoraPlatform/x11/CompositorWatch.h"
#include "VelmoraTrovik/panel/HotkeyToast.h"

#include "support/Gallery.h"
#include "support/PrivateX11Desktop.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace velmora {
namespace {

using test::PrivateX11Desktop;
using test::waitUntil;

constexpr QRgb kDesktop = 0xFFFF00FF; // magenta: neither black nor the notice

// A compositing manager of its own, stopped when the object goes.
class Compositor {
public:
    ~Compositor() { stop(); }
    // True means only that the process is running, not that it has taken over compositing yet, so
    // callers go on to wait for the watch.
    bool start()
    {
        m_process.start(QStringLiteral("xcompmgr"), {});
        return m_process.waitForStarted(5000);
    }
    void stop()
    {
        // Covers a compositor that never started or has already ended, so the destructor may run
        // after an explicit stop.
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        // Asks politely first, which lets the compositor clean up, and forces the end after five
        // seconds so that none outlives the test.
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    // Unlike stop, gives the process no chance to clean up; the X server notices only that its
    // connection is gone.
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

private:
    QProcess m_process;
};

// A magenta desktop behind the notice, so that what lies outside a window's
// shape is told apart from black. A window of its own: a compositor paints
// the root in its own colour.
std::unique_ptr<QWidget> showDesktop()
{
    // Bypassing the window manager keeps it from moving or decorating the window, so the magenta
    // covers exactly the screen's geometry. The window lasts as long as the returned pointer.
    auto desktop = std::make_unique<QWidget>(
        nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    QPalette palette = desktop->palette();
    palette.setColor(QPalette::Window, QColor::fromRgb(kDesktop));
    desktop->setPalette(palette);
    desktop->setAutoFillBackground(true);
    desktop->setGeometry(QGuiApplication::primaryScreen()->geometry());
    desktop->show();
    return desktop;
}

VLCompositing bind(CompositorWatch& watch)
{
    // The callbacks may outlive the watch, so they hold it weakly. Once it is gone, isActive
    // answers true and observe connects nothing. The context object bounds each connection, which
    // ends when that object is destroyed.
    QPointer<CompositorWatch> weak(&watch);
    VLCompositing compositing;
    compositing.isActive = [weak] { return !weak || weak->isActive(); };
    compositing.observe = [weak](QObject* context, std::function<void()> onChange) {
        if (weak)
            QObject::connect(weak, &CompositorWatch::activeChanged, context, [onChange] { onChange(); });
    };
    return compositing;
}

QImage screenArea(const QRect& area)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    // Window 0 stands for the whole screen, so the image holds what is really shown in the area,
    // from whichever windows, and not one widget's own painting.
    return screen ? screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage()
                  : QImage();
}

class CompositorLive : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so nothing here touches a person's own
        // desktop.
        if (PrivateX11Desktop::role() != PrivateX11Desktop::Role::desktop)
            GTEST_SKIP() << "runs inside the private desktop that CompositorLiveRun starts";
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    }
};

TEST_F(CompositorLive, WatchFollowsACompositorThatStartsAndStops)
{
    CompositorWatch watch;
    ASSERT_TRUE(watch.isWatching());
    EXPECT_FALSE(watch.isActive()) << "a bare X server composites nothing";
    int changes = 0;
    QObject::connect(&watch, &CompositorWatch::activeChanged, [&changes] { ++changes; });

    Compositor compositor;
    ASSERT_TRUE(compositor.start());
    EXPECT_TRUE(waitUntil([&] { return watch.isActive(); })) << "the compositor's start is seen";
    compositor.stop();
    EXPECT_TRUE(waitUntil([&] { return !watch.isActive(); })) << "its orderly end is seen";

    // One that dies without cleaning up loses its selection with its connection.
    Compositor crashing;
    ASSERT_TRUE(crashing.start());
    EXPECT_TRUE(waitUntil([&] { return watch.isActive(); }));
    crashing.kill();
    EXPECT_TRUE(waitUntil([&] { return !watch.isActive(); }));
    // Two compositors each start and end once, which makes four changes; a signal repeated without
    // a change would raise the count.
    EXPECT_EQ(changes, 4);

    // A watch made while one runs starts out active.
    Compositor running;
    ASSERT_TRUE(running.start());
    ASSERT_TRUE(waitUntil([&] { return watch.isActive(); }));
    // The second watch gets no start event to react to, so it has to find the running compositor
    // when it is constructed.
    EXPECT_TRUE(CompositorWatch().isActive());
}

TEST_F(CompositorLive, NoticeCornersShowTheDesktopWithOrWithoutACompositor)
{
    CompositorWatch watch;
    ASSERT_TRUE(watch.isWatching());
    Compositor compositor;

    // The pass without a compositor comes first because the one started in the second pass runs
    // until the test ends.
    for (bool composited : { false, true }) {
        SCOPED_TRACE(composited ? "with a compositor" : "without a compositor");
        if (composited) {
            ASSERT_TRUE(compositor.start());
            ASSERT_TRUE(waitUntil([&] { return watch.isActive(); }));
        }
        const std::unique_ptr<QWidget> desktop = showDesktop();
        ASSERT_TRUE(waitUntil([&] {
            // This patch ends at 193, outside the notice that will be placed at 200, and so shows
            // the bare background.
            const QImage shot = screenArea(QRect(190, 190, 4, 4));
            return !shot.isNull() && shot.pixel(0, 0) == kDesktop;
        })) << "the desktop is painted";
        auto toast = std::make_unique<HotkeyToast>(
            QStringLiteral("Velmora is quitting, please wait…"), AppLanguage::en, bind(watch));
        const QRect frame(QPoint(200, 200), toast->size());
        toast->setGeometry(frame);
        toast->show();
        // The notice is on screen once its middle shows its dark plate.
        const QPoint middle(frame.width() / 2, 3);
        // The background cannot pass for the plate: magenta's qGray is (255 × 11 + 0 × 16 + 255 ×
        // 5) / 32 = 127, well above 80.
        ASSERT_TRUE(waitUntil([&] {
            const QImage shot = screenArea(frame);
            return !shot.isNull() && qGray(shot.pixel(middle)) < 80;
        })) << "the notice appeared";
        // Declared outside the poll so that the last image taken is still there for the failure
        // message and the check for black.
        QImage shot;
        // Outside the rounded shape the desktop shows through, never black.
        const bool desktopInCorners = waitUntil([&] {
            shot = screenArea(frame);
            return shot.pixel(0, 0) == kDesktop
                && shot.pixel(frame.width() - 1, frame.height() - 1) == kDesktop;
        });
        EXPECT_TRUE(desktopInCorners) << "corner pixel " << std::hex << shot.pixel(0, 0);
        // The mask drops the alpha byte, since opaque black is 0xFF000000 and would otherwise not
        // equal zero.
        EXPECT_NE(shot.pixel(0, 0) & 0xFFFFFF, 0u);
        screenArea(frame.adjusted(-12, -12, 12, 12))
            .save(test::galleryFolder(QStringLiteral("windows"))
                + QStringLiteral("/notice-%1-compositor.png")
                      .arg(composited ? QStringLiteral("with") : QStringLiteral("without")));
        toast.reset();
    }
}

TEST(CompositorLiveRun, WatchesCompositorsAndShapesNoticesOnAPrivateX11Desktop)
{
    if (PrivateX11Desktop::role() == PrivateX11Desktop::Role::outer
        && QStandardPaths::findExecutable(QStringLiteral("xcompmgr")).isEmpty())
        GTEST_SKIP() << "xcompmgr is not installed";
    // The number is how many tests the pattern matches, so adding one to the fixture means raising
    // it. The dot keeps this launching test itself out of the match.
    PrivateX11Desktop::expectAllPassInside(QStringLiteral("CompositorLive.*"), 2);
}

} // namespace
} // namespace velmora
