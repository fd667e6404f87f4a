/*
 * Exercises the two replacements for ordinary scroll bars: a floating thumb that appears while
 * scrolling, and an overlay scroller installed in place of a scroll area's own bar. The geometry
 * is checked first through static functions, with plain numbers. The fixture then puts an
 * indicator into a live scroll area, moves the hidden scroll bar and steps a fake clock to see the
 * thumb appear and fade. Events are drained after widgets are shown or resized, before the result
 * is read. The remaining tests cover how a target scroll area is found and how the overlay style
 * is applied.
 */
#include "VelmoraTrovik/designkit/ScopedApplicationAppearance.h"
#include "VelmoraTrovik/designkit/VLFloatingScrollIndicator.h"
#include "VelmoraTrovik/designkit/VLNotebookScroller.h"
#include "VelmoraTrovik/designkit/VLOverlayScrollStyle.h"

#include "support/FakeClock.h"
#include "support/WaitUntil.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using Indicator = VLFloatingScrollIndicator;
using Position = Indicator::Position;

void flush()
{
    velmora::test::drainEvents();
}

TEST(VLFloatingScrollIndicatorGeometry, ThumbPositionFromDocumentAndVisibleLength)
{
    struct Case {
        const char* name;
        qreal document, visible, offset;
        std::optional<Position> expected;
    };
    // The first number of a Position is how far the document is scrolled, clamped to 0..1; the
    // second is the visible share, never below 0.05. In the middle case 400 / (1000 - 200) gives
    // 0.5 and 200 / 1000 gives 0.2. The very long document would have a share of 0.002 and is
    // raised to 0.05.
    const Case cases[] = {
        { "fits", 100, 100, 0, std::nullopt },
        { "fits within the slack", 104, 100, 0, std::nullopt },
        { "just too tall", 105, 100, 5, Position { 1.0, 100.0 / 105 } },
        { "top", 1000, 200, 0, Position { 0.0, 0.2 } },
        { "middle", 1000, 200, 400, Position { 0.5, 0.2 } },
        { "bottom", 1000, 200, 800, Position { 1.0, 0.2 } },
        { "overscrolled past the end", 1000, 200, 900, Position { 1.0, 0.2 } },
        { "overscrolled before the top", 1000, 200, -50, Position { 0.0, 0.2 } },
        { "very long document", 100000, 200, 0, Position { 0.0, 0.05 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The last argument is the slack: an overflow of up to 4 counts as fitting, so 104 over
        // 100 gives no thumb and 105 does.
        EXPECT_EQ(Indicator::thumbPosition(c.document, c.visible, c.offset, 4), c.expected);
    }
}

TEST(VLFloatingScrollIndicatorGeometry, ThumbRectInTrack)
{
    struct Case {
        const char* name;
        QSizeF track;
        Position position;
        QRectF expected;
    };
    // The height is the visible share of the track, at least 28 but no more than the track; the
    // top is the scrolled part of what remains. For halfway that is 188 * 0.5 = 94 high and (188 -
    // 94) * 0.5 = 47 down. A share of 0.05 would give 9.4, so 28 is used and the bottom position
    // starts at 188 - 28 = 160.
    const Case cases[] = {
        { "top", { 4, 188 }, { 0.0, 0.5 }, { 0, 0, 4, 94 } },
        { "bottom touches the track end", { 4, 188 }, { 1.0, 0.5 }, { 0, 94, 4, 94 } },
        { "halfway", { 4, 188 }, { 0.5, 0.5 }, { 0, 47, 4, 94 } },
        { "never shorter than 28", { 4, 188 }, { 1.0, 0.05 }, { 0, 160, 4, 28 } },
        { "unless the track is", { 4, 20 }, { 0.5, 0.05 }, { 0, 0, 4, 20 } },
        { "no track", { 4, 0 }, { 0.5, 0.5 }, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Indicator::thumbRect(c.track, c.position), c.expected);
    }
}

// A 200-pixel-high scroll area over a document of `contentHeight` pixels,
// with the indicator inside the content.
class FloatingIndicatorTest : public ::testing::Test {
protected:
    // Builds the area in the order a view would: the indicator is created while its content has no
    // scroll area yet, and must have found one once the content is installed and events have run.
    void build(int contentHeight)
    {
        area.resize(300, 200);
        area.setFrameShape(QFrame::NoFrame);
        auto* content = new QWidget;
        content->setFixedSize(280, contentHeight);
        // The content owns the indicator and the area takes over the content, so neither pointer
        // is deleted by the fixture.
        indicator = new Indicator(content, clock);
        area.setWidget(content);
        area.show();
        flush();
        ASSERT_EQ(indicator->attachedScrollArea(), &area);
        thumb = indicator->thumbView();
        ASSERT_NE(thumb, nullptr);
    }
    QScrollBar* bar() { return area.verticalScrollBar(); }

    // Declared before the area, so it is destroyed after it: the indicator inside the area was
    // given this clock.
    test::FakeClock clock;
    QScrollArea area;
    Indicator* indicator = nullptr;
    VLFloatingScrollThumb* thumb = nullptr;
};

TEST_F(FloatingIndicatorTest, AttachesToItsScrollAreaInPlaceOfTheScrollBars)
{
    build(1000);
    EXPECT_EQ(area.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(area.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // Along the trailing edge, 3 in, 6 from top and bottom, 4 wide.
    EXPECT_EQ(thumb->geometry(), QRect(300 - 3 - 4, 6, 4, 200 - 12));
    EXPECT_EQ(thumb->targetOpacity(), 0.0);
}

TEST_F(FloatingIndicatorTest, ScrollingShowsTheThumbAndItFadesAfterTheLastMove)
{
    build(1000);
    bar()->setValue(bar()->maximum());
    EXPECT_EQ(thumb->targetOpacity(), 1.0);
    // Both are measured in the track of 200 - 12 = 188. QRectF's bottom is top plus height,
    // without the one-pixel offset of QRect, so it can equal the height exactly.
    EXPECT_EQ(thumb->thumbRect().bottom(), thumb->height());
    EXPECT_DOUBLE_EQ(thumb->thumbRect().height(), 188 * 0.2);

    clock.advance(500ms);
    bar()->setValue(bar()->maximum() / 2); // moving again postpones the fade
    // Now 1000 ms after the first move but 500 ms after the second, so the thumb must still be
    // shown. The next 250 ms bring it to 750 ms after the last move, when the fade has begun.
    clock.advance(500ms);
    EXPECT_EQ(thumb->targetOpacity(), 1.0);
    clock.advance(250ms);
    EXPECT_EQ(thumb->targetOpacity(), 0.0);
    EXPECT_FALSE(thumb->hasPendingHide());
}

TEST_F(FloatingIndicatorTest, RelayoutWithoutMovementUpdatesTheThumbWithoutShowingIt)
{
    build(1000);
    area.widget()->setFixedSize(280, 2000);
    flush();
    EXPECT_EQ(thumb->targetOpacity(), 0.0);
    // 200 visible of 2000 is 0.1; with the old height of 1000 it was 0.2. The scroll value stays 0
    // throughout, so nothing counts as a movement.
    EXPECT_DOUBLE_EQ(thumb->position().fraction, 0.1);
}

TEST_F(FloatingIndicatorTest, ContentThatFitsNeverShowsAThumbEvenWhileScrolling)
{
    // Overflows the 200-high viewport by 3, so there is something to scroll, yet the content still
    // counts as fitting.
    build(203);
    QTest::mouseMove(area.viewport());
    // An angle delta of -120 is one wheel notch downwards.
    QWheelEvent wheel(QPointF(10, 10), area.viewport()->mapToGlobal(QPointF(10, 10)), {}, { 0, -120 },
        Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(area.viewport(), &wheel);
    EXPECT_EQ(thumb->targetOpacity(), 0.0);
}

TEST_F(FloatingIndicatorTest, SuppressingHidesAtOnceAndKeepsItHiddenUntilReleased)
{
    build(1000);
    bar()->setValue(100);
    clock.advance(750ms); // fading
    indicator->setSuppressed(true);
    // The opacity itself is checked besides its target, because suppressing has to cut off a fade
    // already under way.
    EXPECT_EQ(thumb->opacity(), 0.0);
    EXPECT_EQ(thumb->targetOpacity(), 0.0);
    bar()->setValue(300);
    EXPECT_EQ(thumb->targetOpacity(), 0.0);

    indicator->setSuppressed(false);
    // A new value is needed here, as a scroll bar reports nothing when set to the value it already
    // has.
    bar()->setValue(400);
    EXPECT_EQ(thumb->targetOpacity(), 1.0);
}

TEST_F(FloatingIndicatorTest, DetachingRemovesTheThumb)
{
    build(1000);
    delete indicator;
    flush();
    // Searches the whole tree under the area, so a thumb left on any widget in it would be found.
    EXPECT_TRUE(area.findChildren<VLFloatingScrollThumb*>().isEmpty());
}

TEST(VLFloatingScrollIndicatorSiblings, PicksTheFirstScrollAreaCoveringHalfTheAnchorAndNeverItsOwnSubtree)
{
    test::FakeClock clock;
    QWidget window;
    window.resize(400, 200);
    auto* layout = new QHBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* left = new QTextEdit(&window);
    auto* right = new QTextEdit(&window);
    layout->addWidget(left);
    layout->addWidget(right);
    window.show();
    flush();

    struct Case {
        const char* name;
        QRect anchor;
        QAbstractScrollArea* expected;
    };
    // Without margins or spacing the editors split the window at x = 200. The first anchor spans
    // 180 to 280, with 80 of its 100 pixels on the right; the second has 50 on each side, and the
    // tie goes to the first. The last lies wholly over the left editor but is too narrow to choose
    // a target.
    const Case cases[] = {
        { "mostly over the right one", QRect(180, 0, 100, 100), right },
        { "half over each: the first in order", QRect(150, 0, 100, 100), left },
        { "a hair's breadth wide", QRect(100, 0, 1, 100), nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Lives for one round, so the next case again starts with just the two editors in the
        // window.
        Indicator anchor(&window, clock);
        anchor.setSearchesSiblings(true);
        // A scroll area inside the anchor itself is never a candidate.
        auto* own = new QTextEdit(&anchor);
        // Fills the anchor completely, so by coverage alone it would qualify.
        own->setGeometry(0, 0, c.anchor.width(), c.anchor.height());
        anchor.setGeometry(c.anchor);
        anchor.show();
        anchor.raise();
        flush();
        EXPECT_EQ(anchor.resolveTargetScrollView(), c.expected);
    }

    // With no parent there are no siblings to search.
    Indicator hidden(nullptr, clock);
    hidden.setSearchesSiblings(true);
    EXPECT_EQ(hidden.resolveTargetScrollView(), nullptr);
}

TEST(VLOverlayScrollStyle, ConfiguringTwiceKeepsOneNotebookScrollerAndItsPosition)
{
    QTextEdit edit;
    edit.resize(200, 100);
    edit.setPlainText(QString(QStringLiteral("line\n")).repeated(200));
    edit.show();
    flush();
    // Set on the original bar, so the value has to be carried over to the scroller that replaces
    // it.
    edit.verticalScrollBar()->setValue(50);

    VLOverlayScrollStyle::configure(&edit);
    auto* scroller = qobject_cast<VLNotebookScroller*>(edit.verticalScrollBar());
    ASSERT_NE(scroller, nullptr);
    EXPECT_EQ(scroller->value(), 50);

    VLOverlayScrollStyle::configure(&edit);
    // The same pointer proves that the second call kept the scroller instead of installing
    // another.
    EXPECT_EQ(edit.verticalScrollBar(), scroller);

    // The scroll bar floats over the text instead of narrowing it.
    flush();
    EXPECT_EQ(edit.viewport()->width(), edit.width() - 2 * edit.frameWidth());
}

TEST(VLOverlayScrollStyle, MarkerInsideTheContentConfiguresItsScrollArea)
{
    QScrollArea area;
    auto* content = new QWidget;
    content->setFixedSize(100, 1000);
    // Created before the content has a scroll area, so the marker cannot configure one in its
    // constructor and has to do it later.
    new VLOverlayScrollStyle(content);
    area.setWidget(content);
    area.show();
    flush();
    EXPECT_NE(qobject_cast<VLNotebookScroller*>(area.verticalScrollBar()), nullptr);
}

TEST(VLNotebookScroller, KnobIsFaintUnlessContrastIsIncreased)
{
    // Installed before the scroller exists and removed after it is gone. The change below reaches
    // a scroller already built, so the opacity cannot be fixed at construction.
    test::ScopedApplicationAppearance desktop;
    VLNotebookScroller scroller(Qt::Vertical);
    EXPECT_DOUBLE_EQ(scroller.knobOpacity(), 0.38);
    desktop.appearance.setIncreaseContrast(true);
    EXPECT_DOUBLE_EQ(scroller.knobOpacity(), 1.0);
}

} // namespace
} // namespace velmora
