/*
 * Checks the placement arithmetic with plain rectangles in and out, without creating a window. The
 * shared screens differ in where their visible frame ends, since the panel's resting line depends
 * on it. Tables of cases run through one assertion, with a trace to tell the rows apart. The
 * results build on each other: bottomCenteredFrame gives the pinned place, isAwayFromPin judges
 * the distance from it, and the onboarding card is placed from the panel. Expected values are
 * literal numbers, so a changed margin or size fails here.
 */
#include "VelmoraTrovik/app/WindowPlacement.h"

#include "GeometryPrinters.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// A 1440 × 900 screen with a 25-point top bar; the dock, when at the bottom,
// takes 70 points.
const ScreenGeometry dockBottom { "A", QRect(0, 0, 1440, 900), QRect(0, 25, 1440, 805) };
// This visible frame and the next both end at y 900, the bottom of the screen, so the panel gets
// no gap there. The dock on the left only shifts the centre line, by 35 points.
const ScreenGeometry dockHidden { "A", QRect(0, 0, 1440, 900), QRect(0, 25, 1440, 875) };
const ScreenGeometry dockLeft { "A", QRect(0, 0, 1440, 900), QRect(70, 25, 1370, 875) };
// A second screen to the right, 1920 × 1080, no dock.
const ScreenGeometry right { "B", QRect(1440, 0, 1920, 1080), QRect(1440, 0, 1920, 1080) };

} // namespace

// The panel is centred on the visible frame, not on the screen: with the dock at the left, 70 +
// (1370 - 300) / 2 = 605. Its bottom edge is at 25 + 805 - 8 = 822 above a dock, but where the
// visible frame ends with the screen the gap is dropped and y is 900 - 72 = 828.
TEST(WindowPlacementTest, PanelSitsBottomCentreAboveTheDockOrOnTheScreenEdge)
{
    struct Case {
        const char* name;
        ScreenGeometry screen;
        bool compact;
        QRect expected;
    };
    const ScreenGeometry narrow { "N", QRect(0, 0, 200, 400), QRect(0, 0, 200, 400) };
    for (const Case& c : {
             // Dock 70 high: bottom edge 8 above it, at 822.
             Case { "dock at bottom", dockBottom, false, QRect(570, 750, 300, 72) },
             Case { "dock at bottom, compact", dockBottom, true, QRect(570, 786, 300, 36) },
             // Visible frame ends at the screen bottom: panel on the edge.
             Case { "dock hidden", dockHidden, false, QRect(570, 828, 300, 72) },
             Case { "dock on the left", dockLeft, false, QRect(605, 828, 300, 72) },
             // 200 wide visible frame: 184 wide panel.
             Case { "narrow screen", narrow, false, QRect(8, 328, 184, 72) },
             Case { "second screen", right, false, QRect(2250, 1008, 300, 72) },
         }) {
        SCOPED_TRACE(c.name);
        // The current frame has height 72 in each row, yet the compact row expects 36: the height
        // follows the compact flag. Without animation or a dragged origin the current position at
        // 0, 0 has no effect either.
        EXPECT_EQ(WindowPlacement::bottomCenteredFrame(
                      c.screen, QRect(0, 0, 300, 72), c.compact, false, std::nullopt),
            c.expected);
    }
}

// The limits differ by direction: downwards the pinned line holds, upwards and sideways the full
// screen frame. So y -50 becomes 0 and not 25, which lets the panel lie over the top bar, and x
// 1400 becomes 1440 - 300 = 1140.
TEST(WindowPlacementTest, DraggedOriginIsKeptButClampedIntoTheScreen)
{
    struct Case {
        QPoint origin;
        QRect expected;
    };
    for (const Case& c : {
             Case { QPoint(100, 300), QRect(100, 300, 300, 72) },
             // Below the bottom line: back onto it.
             Case { QPoint(100, 880), QRect(100, 750, 300, 72) },
             // Off the right and top edges of the screen frame.
             Case { QPoint(1400, -50), QRect(1140, 0, 300, 72) },
             Case { QPoint(-30, 300), QRect(0, 300, 300, 72) },
         }) {
        SCOPED_TRACE(c.origin.x());
        EXPECT_EQ(
            WindowPlacement::bottomCenteredFrame(dockBottom, QRect(0, 0, 300, 72), false, false, c.origin),
            c.expected);
    }
}

// An animated shrink recomputes only height and y, here 822 - 36 = 786. Centring at this point
// would make a panel dragged sideways jump as the shrink begins. When the width is too small to
// keep, it falls back to 300 but x still stays 370.
TEST(WindowPlacementTest, AnimatedShrinkKeepsCurrentXAndWidthOnTheBottomLine)
{
    // Dragged 200 to the left and narrower than usual.
    const QRect current(370, 750, 260, 72);
    EXPECT_EQ(WindowPlacement::bottomCenteredFrame(dockBottom, current, true, true, std::nullopt),
        QRect(370, 786, 260, 36));
    // A width of 80 or less is not kept.
    EXPECT_EQ(
        WindowPlacement::bottomCenteredFrame(dockBottom, QRect(370, 750, 80, 72), true, true, std::nullopt),
        QRect(370, 786, 300, 36));
    // Without animation the compact panel is centred again.
    EXPECT_EQ(WindowPlacement::bottomCenteredFrame(dockBottom, current, true, false, std::nullopt),
        QRect(570, 786, 300, 36));
}

// The pin is worked out for the panel's own height, so the compact panel is compared with 822 - 36
// = 786. Measured against 750 it would count as dragged by 36 points without anyone touching it.
TEST(WindowPlacementTest, DragOfMoreThanTwoPointsCountsAsMoved)
{
    struct Case {
        QRect panel;
        bool moved;
    };
    for (const Case& c : {
             Case { QRect(570, 750, 300, 72), false },
             Case { QRect(570, 748, 300, 72), false },
             Case { QRect(570, 747, 300, 72), true },
             Case { QRect(572, 750, 300, 72), false },
             Case { QRect(567, 750, 300, 72), true },
             // Compact panel on the bottom line is pinned.
             Case { QRect(570, 786, 300, 36), false },
         }) {
        SCOPED_TRACE(c.panel.y());
        EXPECT_EQ(WindowPlacement::isAwayFromPin(dockBottom, c.panel), c.moved);
    }
}

// The order is mouse, preferred bounds, the window's own screen, main screen, first in the list.
// In the first four rows a source further down points to the other screen, so a swapped order
// fails. A dragged panel ignores the mouse. With no screens the result is empty, so a caller must
// check it before using it as an index.
TEST(WindowPlacementTest, MouseChoosesTheScreenBeforeThePreferredBounds)
{
    using Choice = WindowPlacement::ScreenChoice;
    // Results are indexes into this list; onRight lies wholly on screen 1.
    const QList<ScreenGeometry> two { dockBottom, right };
    const QRect onRight(2000, 200, 400, 300);
    struct Case {
        const char* name;
        Choice choice;
        std::optional<int> expected;
    };
    for (const Case& c : {
             Case { "mouse on the first screen", Choice { two, QPoint(10, 10), onRight, 1, 1, false }, 0 },
             Case { "mouse on no screen", Choice { two, QPoint(-500, -500), onRight, 0, 0, false }, 1 },
             Case { "no mouse, no bounds: the window's screen",
                 Choice { two, std::nullopt, std::nullopt, 1, 0, false }, 1 },
             Case { "then the main screen",
                 Choice { two, std::nullopt, std::nullopt, std::nullopt, 1, false }, 1 },
             Case { "then the first",
                 Choice { two, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false }, 0 },
             Case { "dragged panel keeps its screen",
                 Choice { two, QPoint(10, 10), std::nullopt, 1, 0, true }, 1 },
             Case { "no screens", Choice { {}, QPoint(10, 10), onRight, std::nullopt, std::nullopt, false },
                 std::nullopt },
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WindowPlacement::targetScreen(c.choice), c.expected);
    }
}

// The card is centred on the panel, 570 + 150 - 190 = 530, then held 8 inside the visible frame:
// -40 becomes 8 at the left, 1100 becomes 1440 - 380 - 8 = 1052 at the right. Above the panel y is
// 750 - 8 - 224 = 518; for a panel at y 100 that would be -132, so the card goes to 172 + 8 = 180.
// In the 390 wide frame the right limit is 390 - 380 - 8 = 2, below the left margin of 8.
TEST(WindowPlacementTest, OnboardingCardGoesAboveThePanelAndStaysInsideTheVisibleFrame)
{
    const QSize card(380, 224);
    const QRect visible = dockBottom.visibleFrame; // 0, 25 .. 1440, 830
    struct Case {
        const char* name;
        QRect panel;
        QPoint expected;
    };
    for (const Case& c : {
             Case { "above, centred", QRect(570, 750, 300, 72), QPoint(530, 518) },
             Case { "near the left edge", QRect(0, 750, 300, 72), QPoint(8, 518) },
             Case { "near the right edge", QRect(1140, 750, 300, 72), QPoint(1052, 518) },
             // No room above: below the panel.
             Case { "near the top", QRect(570, 100, 300, 72), QPoint(530, 180) },
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WindowPlacement::onboardingCardOrigin(c.panel, card, visible), c.expected);
    }
    // A visible frame too narrow for both margins: the right one wins.
    EXPECT_EQ(
        WindowPlacement::onboardingCardOrigin(QRect(0, 300, 300, 72), card, QRect(0, 0, 390, 600)).x(), 2);
}

// The points needed grow with the window: 75 visible are enough at a width of 300, while 100 are
// too few at 1000. It is no fixed share either, since 200 of 1000 pass. Width and height must both
// suffice, as the row with 75 x 59 shows.
TEST(WindowPlacementTest, DocumentWindowOnScreenNeedsEnoughVisiblePoints)
{
    const QRect visible(0, 0, 1440, 900);
    struct Case {
        const char* name;
        QRect window;
        bool onScreen;
    };
    for (const Case& c : {
             Case { "1000 wide, 200 visible", QRect(1240, 100, 1000, 600), true },
             Case { "1000 wide, 100 visible", QRect(1340, 100, 1000, 600), false },
             Case { "300 x 300 with 75 x 60 visible", QRect(1365, 840, 300, 300), true },
             Case { "300 x 300 with 74 x 60 visible", QRect(1366, 840, 300, 300), false },
             Case { "300 x 300 with 75 x 59 visible", QRect(1365, 841, 300, 300), false },
             Case { "entirely off", QRect(3000, 0, 300, 300), false },
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WindowPlacement::isOnScreen(c.window, visible), c.onScreen);
    }
}

// Clamping changes only what does not fit: x 1240 moves to 1440 - 1000 = 440 while y stays 100,
// and the tall window keeps its x and width.
TEST(WindowPlacementTest, DocumentWindowIsClampedOrRecentredToFit)
{
    const QRect visible(0, 25, 1440, 805);
    EXPECT_EQ(WindowPlacement::clampedIntoVisibleFrame(QRect(1240, 100, 1000, 600), visible),
        QRect(440, 100, 1000, 600));
    // Taller than the visible frame: shrunk and placed at its top.
    EXPECT_EQ(WindowPlacement::clampedIntoVisibleFrame(QRect(100, 300, 800, 880), visible),
        QRect(100, 25, 800, 805));

    // 1280 × 775 visible frame, 800 × 880 window, minimum 760 × 640: 800 × 735.
    const QRect small(0, 0, 1280, 775);
    // The height is cut to 775 - 40 = 735, still above the minimum of 640, and the rest is halved:
    // (1280 - 800) / 2 = 240 and (775 - 735) / 2 = 20. The 50 × 50 window below is under the
    // minimum, but it returns at 800 × 880 and not at 760 × 640.
    EXPECT_EQ(WindowPlacement::recentred(QRect(5000, 5000, 800, 880), QSize(760, 640), small),
        QRect(240, 20, 800, 735));
    // A collapsed window comes back at the default size.
    EXPECT_EQ(WindowPlacement::recentred(QRect(5000, 5000, 50, 50), QSize(760, 640), QRect(0, 0, 1920, 1080)),
        QRect(560, 100, 800, 880));
}

// The curve is 1 - (1 - t)³: halfway through, 0.875 of the 36 points are gone, which leaves 40.5.
// Progress outside 0 to 1 is held at the ends, so a late frame cannot shrink the panel past 36.
TEST(WindowPlacementTest, HeightEasesOutAndStaysWithinItsEnds)
{
    EXPECT_DOUBLE_EQ(WindowPlacement::easedHeight(72, 36, 0), 72);
    EXPECT_DOUBLE_EQ(WindowPlacement::easedHeight(72, 36, 0.5), 72 - 36 * 0.875);
    EXPECT_DOUBLE_EQ(WindowPlacement::easedHeight(72, 36, 1), 36);
    EXPECT_DOUBLE_EQ(WindowPlacement::easedHeight(72, 36, -1), 72);
    EXPECT_DOUBLE_EQ(WindowPlacement::easedHeight(72, 36, 2), 36);
}
