/*
 * Pins down the split between the network and the reading on a museum page, first as arithmetic
 * and then as pointer handling. The width tests call the free functions graphWidth and
 * draggedRatio directly and need no widget. The divider tests send synthetic events to a real
 * divider inside a shown host, and its callbacks write into fixture fields that the tests read
 * back. The resize cursor sits on the application's override stack, which outlives each test, so
 * the fixture empties that stack when it is torn down.
 */
#include "MuseumPageTestSupport.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QEnterEvent>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

using MuseumReadingSplit::graphWidth;

TEST(MuseumReadingSplitWidth, WidthTableWithAKeywordOpen)
{
    // An empty ratio asks for the default width and a set one for a dragged share. In the default
    // rows 1200 gives 504, which is 0.42 of the page, while 3000 stops at 1080.
    struct Case {
        double page;
        std::optional<double> ratio;
        int graph;
    } cases[] {
        { 739, {}, 0 },
        { 740, {}, 300 },
        { 1000, {}, 360 },
        { 1020, {}, 428 },
        { 1200, {}, 504 },
        { 1600, {}, 672 },
        { 3000, {}, 1080 },
        // A dragged share still meets the floor and the cap.
        { 800, 0.6, 320 },
        { 1000, 0.6, 520 },
        { 1200, 0.26, 360 },
    };
    // The dragged rows trace the limits: 0.6 of 1000 would be 600, but 520 leaves 480 for the
    // divider and the reading. 0.6 of 800 is cut to 320 and leaves the same 480. 0.26 of 1200 is
    // 312 and is lifted to 360.
    for (const Case& test : cases) {
        EXPECT_EQ(graphWidth(test.page, true, false, test.ratio), test.graph)
            << test.page << " with " << test.ratio.value_or(-1);
    }
    // 740 leaves the reading 740 - 300 - 7 points.
    EXPECT_EQ(740 - graphWidth(740, true, false, {}) - MuseumReadingSplit::kDividerWidth, 433);
    // Without a keyword the network takes the row, whatever the share or the collapse.
    EXPECT_EQ(graphWidth(900, false, true, 0.3), 900);
    EXPECT_EQ(graphWidth(1600, true, true, {}), 0);
}

TEST(MuseumReadingSplitWidth, DraggedSharesStopAtTheirBounds)
{
    // The new share is the start width plus the translation, divided by the page width: (504 + 96)
    // / 1200 is 0.5. The two long drags would give about -1.25 and 2.09 and stop at 0.26 and 0.6.
    EXPECT_DOUBLE_EQ(MuseumReadingSplit::draggedRatio(504, -2000, 1200), 0.26);
    EXPECT_DOUBLE_EQ(MuseumReadingSplit::draggedRatio(504, 2000, 1200), 0.6);
    EXPECT_DOUBLE_EQ(MuseumReadingSplit::draggedRatio(504, 96, 1200), 0.5);
    // A page narrower than one point takes the width itself, clamped.
    EXPECT_DOUBLE_EQ(MuseumReadingSplit::draggedRatio(0.4, 0, 0.5), 0.4);
}

// The divider alone, driven with synthetic pointer events.
class MuseumReadingSplitDividerTest : public ::testing::Test {
protected:
    MuseumReadingSplitDividerTest()
    {
        host.resize(400, 300);
        MuseumReadingSplitDivider::Callbacks callbacks;
        callbacks.onDragChanged = [this](double translation) { translations.push_back(translation); };
        callbacks.onDragEnded = [this] { ++ends; };
        callbacks.onDoubleClick = [this] { ++doubleClicks; };
        divider = new MuseumReadingSplitDivider(std::move(callbacks), &host);
        divider->setGeometry(200, 0, 7, 300);
        host.show();
    }
    ~MuseumReadingSplitDividerTest() override
    {
        // Override cursors belong to the application, so one left here would make the next test's
        // cursorDepth start above zero.
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
    }

    void mouse(QEvent::Type type, QPointF local, Qt::MouseButtons buttons = Qt::LeftButton)
    {
        // sendEvent delivers before it returns, so a test can check the callbacks on its next
        // line.
        QMouseEvent event(type, local, divider->mapToGlobal(local), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(divider, &event);
    }
    void enter()
    {
        QEnterEvent event(QPointF(3, 10), QPointF(3, 10), divider->mapToGlobal(QPointF(3, 10)));
        QApplication::sendEvent(divider, &event);
    }
    void leave()
    {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(divider, &event);
    }
    static int cursorDepth()
    {
        // The override stack, counted by restoring it and putting it back.
        int depth = 0;
        QList<QCursor> cursors;
        while (QGuiApplication::overrideCursor()) {
            // The top of the stack comes off first, so adding at the front leaves the list ordered
            // from bottom to top. The cursor is copied because the next call removes the one
            // pointed to.
            cursors.push_front(*QGuiApplication::overrideCursor());
            QGuiApplication::restoreOverrideCursor();
            ++depth;
        }
        for (const QCursor& cursor : cursors)
            QGuiApplication::setOverrideCursor(cursor);
        return depth;
    }

    QWidget host;
    MuseumReadingSplitDivider* divider;
    QList<double> translations;
    int ends = 0;
    int doubleClicks = 0;
};

TEST_F(MuseumReadingSplitDividerTest, DragsReportTheirTranslationOnceTheyMoveTwoPoints)
{
    mouse(QEvent::MouseButtonPress, { 3, 50 });
    mouse(QEvent::MouseMove, { 4, 51 });
    EXPECT_TRUE(translations.isEmpty()) << "under 2 points is no drag";
    mouse(QEvent::MouseButtonRelease, { 4, 51 }, Qt::NoButton);
    EXPECT_EQ(ends, 0);

    mouse(QEvent::MouseButtonPress, { 3, 50 });
    mouse(QEvent::MouseMove, { 43, 52 });
    mouse(QEvent::MouseMove, { 103, 52 });
    mouse(QEvent::MouseButtonRelease, { 103, 52 }, Qt::NoButton);
    // Each translation counts from the press at x = 3, not from the move before: 43 - 3 is 40 and
    // 103 - 3 is 100.
    EXPECT_EQ(translations, (QList<double> { 40, 100 }));
    EXPECT_EQ(ends, 1);

    QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(3, 50), divider->mapToGlobal(QPointF(3, 50)),
        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(divider, &twice);
    EXPECT_EQ(doubleClicks, 1);
}

TEST_F(MuseumReadingSplitDividerTest, TheResizeCursorIsRestoredExactlyOnce)
{
    ASSERT_EQ(cursorDepth(), 0);
    enter();
    enter();
    EXPECT_EQ(cursorDepth(), 1) << "a repeated hover pushes nothing";
    ASSERT_TRUE(QGuiApplication::overrideCursor());
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::SizeHorCursor);
    leave();
    leave();
    EXPECT_EQ(cursorDepth(), 0);

    // The reading closes while the pointer rests on the divider.
    enter();
    EXPECT_EQ(cursorDepth(), 1);
    // No leave event arrives in this case, so the divider's destruction has to take its cursor off
    // the stack.
    delete divider;
    EXPECT_EQ(cursorDepth(), 0);
}

} // namespace
} // namespace velmora::test
