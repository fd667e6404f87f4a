/*
 * Sends synthetic wheel events and scroll-bar drags to a real QScrollArea and checks when the
 * paging monitor asks for a page and when the follow monitor writes its flag. The fixture builds
 * the window and counts requested pages; its wheel and swipe helpers drain events after each step,
 * so results are read once queued work has run. Time comes from a fake clock, which lets a
 * gesture's end by silence be tested without waiting. The paging gate and the scroll geometry are
 * also tested alone, as plain values with no widgets.
 */
#include "VelmoraTrovik/workbench/kit/LongSessionScrollMonitors.h"

#include "support/FakeClock.h"
#include "support/WaitUntil.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace velmora {
namespace {

using namespace std::chrono_literals;

void settle()
{
    velmora::test::drainEvents();
}

// A window with a 200-point list of `contentHeight` points, the paging
// marker beside it.
class ScrollMonitorTest : public ::testing::Test {
protected:
    // May be called again within a test: the old window is destroyed with its list, and `area` and
    // `paging` then point at the new ones. `pages` is not reset and goes on counting across
    // windows.
    void build(int contentHeight)
    {
        window = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(window.get());
        area = new QScrollArea(window.get());
        auto* content = new QWidget;
        content->setFixedSize(180, contentHeight);
        area->setWidget(content);
        area->setFixedSize(200, 200);
        column->addWidget(area);
        paging = new LongSessionHistoryPagingMonitor(clock, window.get());
        window->show();
        settle();
        paging->update(true, false, 160, [this] { ++pages; });
    }

    // One negative notch is an angle delta of -120, which scrolls down; zero notches report a
    // phase without moving. The pixel delta stays null, so the distance scrolled comes from the
    // angle alone.
    void wheel(Qt::ScrollPhase phase, int notches = -1, QAbstractScrollArea* target = nullptr)
    {
        QWidget* viewport = (target ? target : area)->viewport();
        const QPointF at(50, 50);
        QWheelEvent event(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
            Qt::NoModifier, phase, false);
        QCoreApplication::sendEvent(viewport, &event);
        settle();
    }
    // A touchpad gesture of `steps` steps down.
    void swipe(int steps, int notches = -1)
    {
        wheel(Qt::ScrollBegin, 0);
        for (int i = 0; i < steps; ++i)
            wheel(Qt::ScrollUpdate, notches);
        wheel(Qt::ScrollEnd, 0);
        settle();
    }
    QScrollBar* bar() const { return area->verticalScrollBar(); }
    // Moves the list by program, not by gesture; a distance of 0 is the very bottom.
    void nearBottom(int distance) { bar()->setValue(bar()->maximum() - distance); }

    test::FakeClock clock;
    std::unique_ptr<QWidget> window;
    QScrollArea* area = nullptr;
    LongSessionHistoryPagingMonitor* paging = nullptr;
    int pages = 0;
};

TEST_F(ScrollMonitorTest, OnePagePerGestureAskedForWhenItEndsAndNoneWhileLoading)
{
    build(3000);
    ASSERT_EQ(paging->attachedScrollArea(), area);
    // 400 points lies outside the 160-point preload distance, so the six steps below must cover at
    // least 240 points before a request becomes pending.
    nearBottom(400);
    settle();
    EXPECT_EQ(pages, 0) << "scrolling by the program is no gesture";
    wheel(Qt::ScrollBegin, 0);
    for (int i = 0; i < 6; ++i)
        wheel(Qt::ScrollUpdate);
    EXPECT_EQ(pages, 0) << "asked for only when the gesture ends";
    EXPECT_TRUE(paging->gate().requestPendingAtEndOfGesture);
    wheel(Qt::ScrollEnd, 0);
    settle();
    EXPECT_EQ(pages, 1);

    // The monitor counts itself loading until the owner's next update.
    swipe(2);
    EXPECT_EQ(pages, 1);
    paging->update(true, true, 160, [this] { ++pages; });
    swipe(2);
    EXPECT_EQ(pages, 1);
    paging->update(true, false, 160, [this] { ++pages; });
    swipe(2);
    EXPECT_EQ(pages, 2);

    // Wheel steps without phases end 150 ms after the last one.
    paging->update(true, false, 160, [this] { ++pages; });
    wheel(Qt::NoScrollPhase);
    wheel(Qt::NoScrollPhase);
    // 100 ms after the last step is short of the 150 ms limit; the further 60 ms makes 160 and
    // ends the gesture.
    clock.advance(100ms);
    settle();
    EXPECT_EQ(pages, 2);
    clock.advance(60ms);
    settle();
    EXPECT_EQ(pages, 3);

    // A scroll-bar drag is a gesture from press to release.
    paging->update(true, false, 160, [this] { ++pages; });
    // Starts outside the preload distance again. The value set while the slider is down ends 100
    // points from the bottom, inside the 160, and the release asks for the page.
    nearBottom(500);
    bar()->setSliderDown(true);
    bar()->setValue(bar()->maximum() - 100);
    bar()->setSliderDown(false);
    settle();
    EXPECT_EQ(pages, 4);
}

TEST_F(ScrollMonitorTest, GestureRulesAtTheBottom)
{
    build(3000);
    // The owner says no more pages mid-gesture: the gesture asks for none.
    nearBottom(300);
    wheel(Qt::ScrollBegin, 0);
    for (int i = 0; i < 6; ++i)
        wheel(Qt::ScrollUpdate);
    ASSERT_TRUE(paging->gate().requestPendingAtEndOfGesture);
    // Takes back the request already marked as pending, so the end of the gesture finds nothing to
    // ask for.
    paging->update(false, false, 160, [this] { ++pages; });
    wheel(Qt::ScrollEnd, 0);
    settle();
    EXPECT_EQ(pages, 0);

    // A preload distance of -10 needs the exact bottom.
    paging->update(true, false, -10, [this] { ++pages; });
    // The distance from the bottom does not go below zero, so -10 is met only through the
    // exact-bottom rule: one step from 200 points stops short, eight more run into the end.
    nearBottom(200);
    swipe(1);
    EXPECT_EQ(pages, 0);
    swipe(8);
    EXPECT_EQ(bar()->value(), bar()->maximum());
    EXPECT_EQ(pages, 1);

    // Content shorter than the list: any gesture asks, when it ends.
    build(120);
    swipe(1);
    // Two, because the page counted before the second build is still in `pages`.
    EXPECT_EQ(pages, 2);
}

TEST(ScrollMonitorGateTest, AnUpwardMoveDisqualifiesItsEvent)
{
    struct Step {
        qreal distance;
        bool pending;
    };
    LongSessionHistoryPagingGate gate;
    gate.willStart(400);
    // One gate takes all the steps in order, each nearer the bottom than the last. The limit is
    // inclusive and not rounded: 160.4 does not qualify, 160 does.
    const Step steps[] = { { 300, false }, { 170, false }, { 160.4, false }, { 160, true }, { 100, true } };
    for (const Step& step : steps) {
        gate.didScroll(step.distance, true, false, 160);
        EXPECT_EQ(gate.requestPendingAtEndOfGesture, step.pending) << step.distance;
    }
    LongSessionHistoryPagingGate up;
    up.willStart(100);
    up.didScroll(100.6, true, false, 160);
    EXPECT_FALSE(up.requestPendingAtEndOfGesture) << "moved away by more than half a point";
    up.didScroll(90, true, false, 160);
    EXPECT_TRUE(up.requestPendingAtEndOfGesture) << "a later event moving down qualifies";
    // The first call reports the pending request and clears it, so a second end of the same
    // gesture asks for nothing.
    EXPECT_TRUE(up.didEnd());
    EXPECT_FALSE(up.didEnd());
    // Without a will-start an event may qualify on its own.
    LongSessionHistoryPagingGate lone;
    lone.didScroll(10, true, false, 160);
    EXPECT_TRUE(lone.requestPendingAtEndOfGesture);
}

TEST(ScrollMonitorGeometryTest, TheLatestEdgeIsTwelvePointsDeep)
{
    struct Case {
        LongSessionScrollGeometry geometry;
        qreal distance;
        bool latest;
    };
    // The distance is content height minus offset minus visible height: 1000 - 788 - 200 = 12.
    // Scrolled past the end (820) or with content shorter than the view (150 in 200) it is held at
    // 0. With the first flag false it is the largest qreal, yet still counts as the latest edge.
    const Case cases[] = {
        { { true, 1000, 788, 200 }, 12, true },
        { { true, 1000, 787.5, 200 }, 12.5, false },
        { { true, 1000, 820, 200 }, 0, true },
        { { true, 150, 0, 200 }, 0, true },
        { { false, 0, 0, 200 }, std::numeric_limits<qreal>::max(), true },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.geometry.distanceFromBottom(), c.distance);
        EXPECT_EQ(c.geometry.isAtLatestEdge(), c.latest);
    }
}

TEST_F(ScrollMonitorTest, TheFollowFlagFollowsThePersonsScrolling)
{
    build(3000);
    bool follows = true;
    int writes = 0;
    auto* follow = new LongSessionFollowLatestMonitor(clock, area->widget());
    follow->update({ [&] { return follows; },
        [&](bool value) {
            follows = value;
            ++writes;
        } });
    ASSERT_EQ(follow->attachedScrollArea(), area);
    bar()->setValue(bar()->maximum());
    settle();
    wheel(Qt::NoScrollPhase, 1);
    EXPECT_FALSE(follows);
    wheel(Qt::NoScrollPhase, 1);
    EXPECT_EQ(writes, 1) << "written only when it changes";
    // The program sets the position, then a wheel event without movement makes the monitor judge
    // it as the person's scrolling. 12 points still follows, 13 does not.
    bar()->setValue(bar()->maximum() - 12);
    wheel(Qt::NoScrollPhase, 0);
    EXPECT_TRUE(follows) << "12 points above the end still follows";
    bar()->setValue(bar()->maximum() - 13);
    wheel(Qt::NoScrollPhase, 0);
    EXPECT_FALSE(follows);
    wheel(Qt::NoScrollPhase, -10);
    EXPECT_TRUE(follows);
}

TEST_F(ScrollMonitorTest, AReplacedScrollAreaIsObservedAgain)
{
    build(3000);
    ASSERT_EQ(paging->attachedScrollArea(), area);
    // `area` dangles from here until it is set to the replacement, so bar(), wheel() and swipe()
    // must not be used in between.
    delete area;
    auto* replacement = new QScrollArea(window.get());
    auto* content = new QWidget;
    content->setFixedSize(180, 3000);
    replacement->setWidget(content);
    replacement->setFixedSize(200, 200);
    window->layout()->addWidget(replacement);
    replacement->show();
    settle();
    paging->update(true, false, 160, [this] { ++pages; });
    EXPECT_EQ(paging->attachedScrollArea(), replacement);
    area = replacement;
    nearBottom(100);
    swipe(1);
    EXPECT_EQ(pages, 1);

    // A marker with no scroll area anywhere stays unattached.
    QWidget empty;
    // Declared after `empty`, so it is destroyed before the widget it was given.
    LongSessionHistoryPagingMonitor lonely(clock, &empty);
    settle();
    EXPECT_EQ(lonely.attachedScrollArea(), nullptr);
}

} // namespace
} // namespace velmora
