/*
 * Tests the split arithmetic without widgets. A pair of shares, the current one and the one to
 * restore, goes through toggling, dragging or a named default and comes out as a new pair; pane
 * widths and the collapsed state are worked out from a share and the total width. A drag runs as
 * begin, any number of moves, then end, which decides between click and drag.
 */
#include "VelmoraTrovik/workbench/LongSessionWorkspaceSplit.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

namespace Split = LongSessionWorkspaceSplit;

TEST(WorkspaceSplitTest, PaneWidthsForBothPartsCases)
{
    struct Case {
        qreal total;
        qreal share;
        qreal left;
        qreal right;
        bool collapsed;
    };
    // Except at zero width, left and right add up to the total less 10 for the divider. Collapse
    // is judged by the resulting left width, not the share: 0.5 of 200 leaves only 25 points and
    // counts as collapsed, while 65 points is the first width that does not.
    const Case cases[] = {
        { 1000, 0.54, 540, 450, false },
        { 1000, 0.9, 720, 270, false },
        { 1000, 0, 36, 954, true },
        { 400, 0.54, 150, 240, false },
        { 200, 0.5, 25, 165, true },
        { 0, 0.5, 0, 0, true },
        { 1000, 0.064, 64, 926, true },
        { 1000, 0.065, 65, 925, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.total << " × " << c.share);
        EXPECT_EQ(Split::paneWidths(c.total, c.share), (Split::PaneWidths { c.left, c.right }));
        EXPECT_EQ(Split::isCollapsed(c.total, c.share), c.collapsed);
    }
    EXPECT_EQ(Split::accessibleValue(0.54), QStringLiteral("46"));
    EXPECT_EQ(Split::accessibleValue(0.72), QStringLiteral("28"));
    // The right-hand share is 96.4 percent and is told as a whole number.
    EXPECT_EQ(Split::accessibleValue(0.036), QStringLiteral("96"));
}

TEST(WorkspaceSplitTest, AClickTogglesAndADragNeverDoes)
{
    const Split::Shares start;
    Split::DividerDrag drag;
    drag.begin(540);
    EXPECT_FALSE(drag.move(544, 1000)) << "under 5 points is still a click";
    // The pointer moved 4 points, so end() toggles the shares it is given: the left collapses to
    // 36 / 1000 and 0.54 is kept for restoring.
    const Split::Shares clicked = drag.end(1000, start);
    EXPECT_EQ(clicked.left, 0.036);
    EXPECT_EQ(clicked.restored, 0.54);
    // A click on the rail restores.
    drag.begin(10);
    EXPECT_EQ(drag.end(1000, clicked), (Split::Shares { 0.54, 0.54 }));

    // A drag that ends at 60 snaps to the rail and keeps the share to restore.
    drag.begin(540);
    ASSERT_TRUE(drag.move(400, 1000));
    EXPECT_TRUE(drag.isDragging());
    // While dragging, the raw share of 0.06 is reported; snapping to 0.036 happens only in end().
    EXPECT_EQ(*drag.move(60, 1000), 0.06);
    const Split::Shares snapped = drag.end(1000, start);
    EXPECT_EQ(snapped, (Split::Shares { 0.036, 0.54 }));
    // One that ends at 300 stores it.
    drag.begin(540);
    drag.move(300, 1000);
    EXPECT_EQ(drag.end(1000, start), (Split::Shares { 0.3, 0.3 }));
    // Dragging beyond the bounds is held at them.
    drag.begin(540);
    EXPECT_EQ(*drag.move(990, 1000), 0.72);
    EXPECT_EQ(*drag.move(0, 1000), 0.036);
    drag.end(1000, start);
    // No width, no drag.
    drag.begin(0);
    EXPECT_FALSE(drag.move(40, 0));
}

TEST(WorkspaceSplitTest, RestoringAndDefaults)
{
    // A restore that would still be collapsed gives the half share.
    EXPECT_EQ(Split::toggled(1000, { 0.036, 0.05 }), (Split::Shares { 0.54, 0.05 }));
    EXPECT_EQ(Split::toggled(1000, { 0.036, 0.66 }), (Split::Shares { 0.66, 0.66 }));
    // Collapsing remembers the share in use, so 0.66 replaces the older 0.54.
    EXPECT_EQ(Split::toggled(1000, { 0.66, 0.54 }), (Split::Shares { 0.036, 0.66 }));
    EXPECT_EQ(Split::shares(LongSessionSplitDefault::half, 1200), (Split::Shares { 0.54, 0.54 }));
    EXPECT_EQ(Split::shares(LongSessionSplitDefault::expanded, 1200), (Split::Shares { 0.72, 0.72 }));
    EXPECT_EQ(Split::shares(LongSessionSplitDefault::collapsed, 1200), (Split::Shares { 0.03, 0.54 }));
    // The total is not taken below 286 here, which keeps the share small even for a width of 100.
    EXPECT_EQ(Split::shares(LongSessionSplitDefault::collapsed, 100), (Split::Shares { 36.0 / 286, 0.54 }));
    EXPECT_EQ(toString(LongSessionSplitDefault::collapsed), QStringLiteral("collapsed"));
    EXPECT_EQ(Split::storedDefault(QStringLiteral("collapsed")), LongSessionSplitDefault::collapsed);
    // The match is case-sensitive, and a text that matches no default falls back to half.
    EXPECT_EQ(Split::storedDefault(QStringLiteral("Collapsed")), LongSessionSplitDefault::half);
    EXPECT_EQ(Split::storedDefault(QStringLiteral("wide")), LongSessionSplitDefault::half);
    EXPECT_EQ(
        Split::displayName(LongSessionSplitDefault::expanded, AppLanguage::zhTW), QStringLiteral("展開"));
    EXPECT_EQ(
        Split::displayName(LongSessionSplitDefault::expanded, AppLanguage::zhCN), QStringLiteral("展开"));
    EXPECT_EQ(Split::displayName(LongSessionSplitDefault::half, AppLanguage::en), QStringLiteral("Half"));
}

} // namespace
} // namespace velmora
