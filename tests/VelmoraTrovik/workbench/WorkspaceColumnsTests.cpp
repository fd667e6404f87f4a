/*
 * Drives the real two-column widget with mouse events, accessibility actions and direct state
 * changes. Input changes the split share in the shared state, the state announces it through the
 * event loop, and the columns then lay themselves out, sliding after a click unless reduce motion
 * is on. Stored and drawn share can thus differ for a while, which is why most steps end in
 * settle(). At a width of 1000 a share reads directly as points: 0.54 is 540.
 */
#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLSystemAppearance.h"
#include "VelmoraTrovik/workbench/LongSessionWorkspaceColumns.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchState.h"

#include "support/WaitUntil.h"

#include <QAccessible>
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace velmora {
namespace {

void processPending()
{
    velmora::test::drainEvents();
}

class WorkspaceColumnsTest : public ::testing::Test {
protected:
    // The widget is shown and settled before each test, so the first layout has already replaced
    // the state's initial width.
    void SetUp() override
    {
        columns = std::make_unique<LongSessionWorkspaceColumns>(
            state, [this] { return language; }, new QWidget, new QWidget);
        columns->resize(1000, 600);
        columns->show();
        settle();
    }
    // Pending changes laid out, and a click's slide ended.
    void settle() const
    {
        // Announcements are queued, so they are delivered first. The wait then needs the drawn
        // share to equal the stored one exactly, which makes it last until a slide has fully
        // ended.
        processPending();
        EXPECT_TRUE(test::waitUntil(
            [&] { return columns->shownLeft() == state.fields().workspaceSplitLeft; }));
    }
    LongSessionWorkspaceDivider& divider() const { return *columns->divider(); }
    // Positions are given in the columns' coordinates and mapped anew for each event, because the
    // divider itself can move during a drag and a point fixed to it would drift.
    QPoint onDivider(int columnsX) const { return divider().mapFrom(columns.get(), QPoint(columnsX, 300)); }
    void drag(int fromX, const QList<int>& through)
    {
        QTest::mousePress(&divider(), Qt::LeftButton, Qt::NoModifier, onDivider(fromX));
        for (const int x : through) {
            // As in a real drag, the move names no button as its cause but reports the left one as
            // held.
            QMouseEvent move(QEvent::MouseMove, onDivider(x), divider().mapToGlobal(onDivider(x)),
                Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(&divider(), &move);
        }
        QTest::mouseRelease(&divider(), Qt::LeftButton, Qt::NoModifier,
            onDivider(through.isEmpty() ? fromX : through.last()));
        settle();
    }
    QString value() const
    {
        return QAccessible::queryAccessibleInterface(&divider())->text(QAccessible::Value);
    }

    // The columns use this state and read the language through a callback into the fixture.
    // Members are destroyed in reverse order, so declaring the columns last makes them go first.
    LongSessionWorkbenchState state;
    AppLanguage language = AppLanguage::en;
    std::unique_ptr<LongSessionWorkspaceColumns> columns;
};

TEST_F(WorkspaceColumnsTest, TheColumnsFollowTheShareAndTheDividerTellsIt)
{
    // The divider takes 10 points between the panes: 540 + 10 + 450 = 1000. The accessible value
    // is the right-hand share in percent, so 0.54 on the left reads as 46.
    EXPECT_EQ(state.fields().workspaceLastTotalWidth, 1000);
    EXPECT_EQ(columns->primaryPane()->geometry(), QRect(0, 0, 540, 600));
    EXPECT_EQ(divider().geometry(), QRect(540, 0, 10, 600));
    EXPECT_EQ(columns->rawPane()->geometry(), QRect(550, 0, 450, 600));
    EXPECT_EQ(divider().cursor().shape(), Qt::SplitHCursor);
    EXPECT_EQ(value(), QStringLiteral("46"));
    EXPECT_EQ(divider().accessibleName(), QStringLiteral("Widen original"));
}

TEST_F(WorkspaceColumnsTest, AClickTogglesADragSetsTheShare)
{
    // A press that moves under 5 points is a click: it collapses.
    drag(545, { 548 });
    EXPECT_TRUE(columns->rail()->isVisible());
    EXPECT_FALSE(columns->primaryPane()->isVisible());
    EXPECT_EQ(columns->rail()->width(), 36);
    EXPECT_EQ(state.fields().workspaceSplitRestoredLeft, 0.54);
    language = AppLanguage::zhCN;
    // Changing the variable notifies nobody; the relayout makes the widget ask for the language
    // again. The name now offers to restore, since the columns are collapsed.
    columns->relayout();
    EXPECT_EQ(divider().accessibleName(), QStringLiteral("还原双栏"));
    EXPECT_EQ(columns->rail()->accessibleName(), QStringLiteral("还原双栏"));
    language = AppLanguage::en;
    // The rail restores.
    QTest::mouseClick(columns->rail(), Qt::LeftButton);
    settle();
    EXPECT_EQ(state.fields().workspaceSplitLeft, 0.54);
    EXPECT_TRUE(columns->primaryPane()->isVisible());

    // A drag ending at 60 snaps to the rail and keeps the share to restore.
    drag(545, { 400, 200, 60 });
    // 60 of 1000 is 0.06, below the 65 points at which the pane counts as collapsed, so the rail's
    // share of 36 / 1000 is stored instead.
    EXPECT_EQ(state.fields().workspaceSplitLeft, 0.036);
    EXPECT_EQ(state.fields().workspaceSplitRestoredLeft, 0.54);
    EXPECT_FALSE(state.fields().workspaceSplitDidDrag);
    QTest::mouseClick(columns->rail(), Qt::LeftButton);
    settle();
    // One ending at 300 becomes the share to restore; the drag never toggles.
    drag(545, { 530, 300 });
    // The share follows the pointer's place in the columns, not the distance moved: 300 / 1000
    // gives 0.3, although the press was 5 points into the divider.
    EXPECT_EQ(state.fields().workspaceSplitLeft, 0.3);
    EXPECT_EQ(state.fields().workspaceSplitRestoredLeft, 0.3);
    EXPECT_EQ(columns->primaryPane()->width(), 300);
    EXPECT_EQ(value(), QStringLiteral("70"));

    // The accessibility action toggles too.
    QAccessible::queryAccessibleInterface(&divider())
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::pressAction());
    settle();
    EXPECT_TRUE(columns->rail()->isVisible());
}

TEST_F(WorkspaceColumnsTest, AClickSlidesTheColumnsExceptUnderReduceMotion)
{
    VLSystemAppearance appearance;
    VLAppKitTheme::setApplicationAppearance(&appearance);
    for (const bool reduceMotion : { false, true }) {
        SCOPED_TRACE(reduceMotion);
        appearance.setReduceMotion(reduceMotion);
        divider().toggle();
        // Events are drained only once here. Calling settle() would wait for the slide to end and
        // hide the difference between the two modes.
        processPending();
        // The state changes at once; the drawn share follows it.
        EXPECT_EQ(state.fields().workspaceSplitLeft, 0.036);
        if (reduceMotion) {
            EXPECT_EQ(columns->shownLeft(), 0.036);
            EXPECT_TRUE(columns->rail()->isVisible());
        } else {
            EXPECT_GT(columns->shownLeft(), 0.036);
            EXPECT_TRUE(columns->primaryPane()->isVisible());
        }
        settle();
        EXPECT_TRUE(columns->rail()->isVisible());
        EXPECT_EQ(columns->rail()->width(), 36);
        // Toggling back returns the share to 0.54, so the second pass starts where the first one
        // did.
        divider().toggle();
        settle();
        EXPECT_EQ(columns->primaryPane()->width(), 540);
    }
    // A drag follows the pointer without sliding.
    appearance.setReduceMotion(false);
    drag(545, { 400, 300 });
    EXPECT_EQ(columns->shownLeft(), 0.3);
    // The fixture's columns outlive this local appearance, so the pointer is cleared before the
    // test body ends.
    VLAppKitTheme::setApplicationAppearance(nullptr);
}

TEST_F(WorkspaceColumnsTest, TheDividersHighlightEasesInExceptUnderReduceMotion)
{
    VLSystemAppearance appearance;
    VLAppKitTheme::setApplicationAppearance(&appearance);
    for (const bool reduceMotion : { false, true }) {
        SCOPED_TRACE(reduceMotion);
        appearance.setReduceMotion(reduceMotion);
        // Hovering is set in the state rather than by moving a pointer, so the result does not
        // depend on where the real cursor is.
        state.update([](LongSessionWorkbenchState::Fields& f) { f.workspaceSplitHovering = true; });
        processPending();
        EXPECT_TRUE(divider().isHighlighted());
        // The highlighted flag flips at once, while the progress is what eases: after one drain it
        // has reached 1.0 only under reduce motion.
        EXPECT_EQ(divider().highlightProgress() == 1.0, reduceMotion);
        EXPECT_TRUE(test::waitUntil([&] { return divider().highlightProgress() == 1.0; }));
        state.update([](LongSessionWorkbenchState::Fields& f) { f.workspaceSplitHovering = false; });
        processPending();
        // Waiting for 0.0 lets the next pass start from a divider with no highlight left.
        EXPECT_TRUE(test::waitUntil([&] { return divider().highlightProgress() == 0.0; }));
    }
    VLAppKitTheme::setApplicationAppearance(nullptr);
}

} // namespace
} // namespace velmora
