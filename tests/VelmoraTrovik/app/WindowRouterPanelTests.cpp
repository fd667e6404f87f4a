/*
 * Follows the short panel through the router: showing, pinning, dragging, shrinking and closing,
 * on a fake desktop and clock. A shown panel starts at its pinned place under a watch. A move of
 * more than two points ends the watch and records the user's origin; a smaller one is undone. What
 * happens to that origin later depends on whether a dictation runs, the chrome is switched or the
 * screens change. Tests settle after a show or a move so that queued work is done before they
 * look, and advance the clock for the height tween.
 */
#include "GeometryPrinters.h"
#include "WindowRouterTestSupport.h"

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

const QRect pinned(570, 750, 300, 72); // bottom edge 8 above the dock, at 822
const ScreenGeometry rightScreen { "B", QRect(1440, 0, 1920, 1080), QRect(1440, 0, 1920, 1080) };

} // namespace

// The panel is built on the first show and kept when closed, so its content survives; the pointer
// comparison and the factory count both check this. The pin watch runs only while the panel is
// visible.
TEST(WindowRouterPanelTest, ShowCreatesThePanelOnceAndCloseOnlyHidesIt)
{
    RouterFixture f;
    f.router->showMainWindow(true);
    f.settle();
    ASSERT_NE(f.panel(), nullptr);
    EXPECT_TRUE(f.router->isMainPanelVisible());
    EXPECT_EQ(f.panel()->geometry(), pinned);
    // The panel must not take the keyboard from the window the user is working in. The attribute
    // covers the moment of showing, the flag the time afterwards.
    EXPECT_TRUE(f.panel()->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(f.panel()->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(f.router->isBottomPinWatchRunning());

    QWidget* first = f.panel();
    f.router->closeMainWindow();
    EXPECT_FALSE(f.router->isMainPanelVisible());
    EXPECT_FALSE(f.router->isBottomPinWatchRunning());
    EXPECT_EQ(f.panel(), first);

    f.router->showMainWindow(false);
    f.settle();
    EXPECT_EQ(f.panel(), first);
    EXPECT_EQ(f.panelFactoryCalls, 1);
    EXPECT_TRUE(f.router->isMainPanelVisible());
    EXPECT_TRUE(f.router->isBottomPinWatchRunning());
    // Hidden directly on the widget, not through the router, and checked without settling: the
    // router has to notice the hide itself and at once.
    f.panel()->hide();
    EXPECT_FALSE(f.router->isBottomPinWatchRunning()) << "a panel hidden by anyone ends the watch";
}

TEST(WindowRouterPanelTest, WithoutAFactoryNothingIsShown)
{
    RouterFixture f;
    f.routerContent.mainPanelFactory = nullptr;
    // The fixture has already built a router with the usual factory, so the change needs a new
    // one.
    f.makeRouter();
    f.router->showMainWindow(false, QRect(0, 0, 10, 10));
    f.settle();
    EXPECT_EQ(f.panel(), nullptr);
    EXPECT_FALSE(f.router->isMainPanelVisible());
}

// On screen B the panel is centred at 1440 + (1920 - 300) / 2 = 2250. That screen has no dock, so
// the panel stands on its edge at 1080 - 72 = 1008.
TEST(WindowRouterPanelTest, MouseScreenWinsOverThePreferredBounds)
{
    struct Case {
        const char* name;
        std::optional<QPoint> cursor;
        std::optional<QRect> preferred;
        QRect expected;
    };
    const QRect onRight(2000, 100, 600, 400);
    for (const Case& c : {
             Case { "mouse on A, bounds on B", QPoint(100, 100), onRight, pinned },
             Case { "mouse on B, no bounds", QPoint(2000, 500), std::nullopt, QRect(2250, 1008, 300, 72) },
             Case {
                 "mouse on no screen, bounds on B", QPoint(-900, -900), onRight, QRect(2250, 1008, 300, 72) },
         }) {
        SCOPED_TRACE(c.name);
        RouterFixture f;
        // The fake returns its current list whenever it is asked, so a screen can be added after
        // the router was made.
        f.desktop.screens.push_back(rightScreen);
        f.desktop.cursor = c.cursor;
        f.router->showMainWindow(false, c.preferred);
        f.settle();
        EXPECT_EQ(f.panel()->geometry(), c.expected);
    }
}

// Two points either way are jitter, and the panel is put back on its pin; three are a drag, and it
// stays where it was dropped. No timer may be pending, so the watch has to react to the move
// itself.
TEST(WindowRouterPanelTest, PinWatchTellsADragFromJitterWithoutPollingOrAskingForThePointer)
{
    struct Case {
        int dy;
        bool moved;
    };
    for (const Case& c : { Case { -2, false }, Case { -3, true }, Case { 2, false } }) {
        SCOPED_TRACE(c.dy);
        RouterFixture f;
        f.router->showMainWindow(false);
        f.settle();
        EXPECT_EQ(f.clock.pendingCalls(), 0u) << "nothing is scheduled while the panel only shows";
        // Read after the show, so that only reads caused by the move can raise it.
        const int cursorReads = f.desktop.cursorReads;
        f.panel()->move(pinned.x(), pinned.y() + c.dy);
        f.settle();
        EXPECT_EQ(f.desktop.cursorReads, cursorReads) << "a move is judged against the pinned screen";
        if (c.moved) {
            EXPECT_EQ(f.router->shortPanelUserOrigin(), QPoint(pinned.x(), pinned.y() + c.dy));
            EXPECT_FALSE(f.router->isBottomPinWatchRunning());
            EXPECT_EQ(f.panel()->geometry().topLeft(), QPoint(pinned.x(), pinned.y() + c.dy));
        } else {
            EXPECT_EQ(f.router->shortPanelUserOrigin(), std::nullopt);
            EXPECT_TRUE(f.router->isBottomPinWatchRunning());
            EXPECT_EQ(f.panel()->geometry(), pinned);
        }
    }
}

// While a dictation runs, a reshow keeps the dragged place and the watch stays off. Otherwise the
// panel returns to its pin and the watch starts again, so an old drag does not affect the next
// dictation.
TEST(WindowRouterPanelTest, DraggedPositionSurvivesAReshowOnlyWhileADictationRuns)
{
    for (bool active : { true, false }) {
        SCOPED_TRACE(active);
        RouterFixture f;
        f.routerContent.shortPanelActivityProvider = [active] { return active; };
        f.makeRouter();
        f.router->showMainWindow(false);
        f.settle();
        f.panel()->move(200, 300);
        f.settle();
        // Makes sure the move was recorded as a drag; without that, the reshow below would prove
        // nothing.
        ASSERT_TRUE(f.router->shortPanelUserOrigin().has_value());

        f.router->showMainWindow(false);
        f.settle();
        EXPECT_EQ(f.panel()->geometry().topLeft(), active ? QPoint(200, 300) : pinned.topLeft());
        EXPECT_EQ(f.router->isBottomPinWatchRunning(), !active);
    }
}

TEST(WindowRouterPanelTest, CompactChromeShrinksWithTheBottomEdgeFixedAndGrowsBackAtOnce)
{
    RouterFixture f;
    f.router->showMainWindow(false);
    f.settle();
    // Showing may refresh the surface as well, so the shrink is counted from here.
    const int refreshesBefore = f.content->refreshes;

    f.router->setShortPanelProcessChromeOnly(true, true);
    EXPECT_TRUE(f.router->isAnimatingShortPanelHeight());
    // Falls inside the tween, which is over by 0.39 s. The height is only checked to lie between
    // its ends, so the test does not depend on the exact curve.
    f.advance(0.19);
    const QRect middle = f.panel()->geometry();
    EXPECT_GT(middle.height(), 36);
    EXPECT_LT(middle.height(), 72);
    // Uses y plus height because QRect::bottom() is one less than that and would give 821.
    EXPECT_EQ(middle.y() + middle.height(), 822);
    // Intermediate frames do not refresh the surface.
    EXPECT_EQ(f.content->refreshes, refreshesBefore);

    f.advance(0.2);
    EXPECT_FALSE(f.router->isAnimatingShortPanelHeight());
    EXPECT_EQ(f.panel()->geometry(), QRect(570, 786, 300, 36));
    // One refresh, once the final size is reached.
    EXPECT_EQ(f.content->refreshes, refreshesBefore + 1);
    // The pin watch keeps it where it is.
    f.settle();
    EXPECT_EQ(f.router->shortPanelUserOrigin(), std::nullopt);
    EXPECT_TRUE(f.router->isBottomPinWatchRunning());

    // Passes the same second argument as the shrink, yet growing back does not tween: the full
    // frame is there when the call returns.
    f.router->setShortPanelProcessChromeOnly(false, true);
    EXPECT_FALSE(f.router->isAnimatingShortPanelHeight());
    EXPECT_EQ(f.panel()->geometry(), pinned);
}

// The shrink keeps x 100 and lowers only the top, to 822 - 36 = 786. The pin for that height is
// 570, 786, so the panel ends 470 points away from it and the origin is recorded anew, now with
// the compact y.
TEST(WindowRouterPanelTest, PanelDraggedSidewaysShrinksWhereItStandsAndThenCountsAsMoved)
{
    RouterFixture f;
    f.router->showMainWindow(false);
    f.settle();
    f.panel()->move(100, pinned.y());
    f.settle();
    EXPECT_EQ(f.router->shortPanelUserOrigin(), QPoint(100, pinned.y()));
    // The switch forgets the dragged origin; the panel shrinks where it
    // stands, and where the shrink ends counts as moved again.
    f.router->setShortPanelProcessChromeOnly(true, true);
    EXPECT_EQ(f.router->shortPanelUserOrigin(), std::nullopt);
    f.advance(0.39);
    EXPECT_EQ(f.panel()->geometry(), QRect(100, 786, 300, 36));
    EXPECT_EQ(f.router->shortPanelUserOrigin(), QPoint(100, 786));
    EXPECT_FALSE(f.router->isBottomPinWatchRunning());
}

// Closing also resets the compact state; if it stayed set, the next show would come up 36 high.
TEST(WindowRouterPanelTest, ClosingMidTweenStopsItAndTheNextShowIsFullHeight)
{
    RouterFixture f;
    f.router->showMainWindow(false);
    f.settle();
    f.router->setShortPanelProcessChromeOnly(true, true);
    f.advance(0.1);
    f.router->closeMainWindow();
    EXPECT_FALSE(f.router->isAnimatingShortPanelHeight());
    EXPECT_FALSE(f.router->shortPanelProcessChromeOnly());
    // Runs well past the end of the tween: a frame still scheduled would fire here, and one that
    // scheduled another would show up in the count.
    f.advance(1);
    EXPECT_EQ(f.clock.pendingCalls(), 0u);

    f.router->showMainWindow(false);
    f.settle();
    EXPECT_EQ(f.panel()->geometry(), pinned);
}

// Starting the watch twice must register one observer, or each screen change would be handled
// twice.
TEST(WindowRouterPanelTest, ScreenChangeRepinsThePanelAndClampsADraggedOne)
{
    RouterFixture f;
    f.router->startWindowStackWatch();
    f.router->showMainWindow(false);
    f.router->startWindowStackWatch();
    f.settle();
    EXPECT_EQ(f.desktop.observers, 1);

    // The dock is hidden: the panel drops to the screen's bottom edge.
    f.desktop.screens[0].visibleFrame = QRect(0, 25, 1440, 875);
    // Calls the handler the router registered, in place of a real screen notice. The visible frame
    // now ends with the screen, so the gap of 8 goes and y becomes 900 - 72 = 828.
    f.desktop.onScreenChange();
    EXPECT_EQ(f.panel()->geometry(), QRect(570, 828, 300, 72));

    // A dragged panel keeps its place but stays on the (now smaller) screen.
    f.panel()->move(1200, 100);
    f.settle();
    ASSERT_TRUE(f.router->shortPanelUserOrigin().has_value());
    // Only x no longer fits: 1200 + 300 passes the new width of 1280, so x becomes 1280 - 300 =
    // 980 while y stays 100.
    f.desktop.screens[0] = ScreenGeometry { "A", QRect(0, 0, 1280, 800), QRect(0, 25, 1280, 775) };
    f.desktop.onScreenChange();
    EXPECT_EQ(f.panel()->geometry(), QRect(980, 100, 300, 72));
}

// Without a screen there is no pinned place to compute or to compare moves with. The panel must
// still appear, so a missing screen does not block dictation, but the watch stays off.
TEST(WindowRouterPanelTest, WithNoScreenThePanelShowsUnplacedAndUnwatched)
{
    RouterFixture f;
    f.desktop.screens.clear();
    f.desktop.mainScreen.reset();
    f.router->showMainWindow(false);
    f.settle();
    EXPECT_TRUE(f.router->isMainPanelVisible());
    EXPECT_FALSE(f.router->isBottomPinWatchRunning());
}
