/*
 * Drives the canvas with synthetic mouse, wheel, key, gesture and context menu events and checks
 * its state and the callbacks the harness recorded. Events act on the canvas during the send, but
 * workspace reports are posted and appear only after a flush, and fades and physics move only when
 * the fake clock is advanced. The recorders don't feed back into the host state, so a test that
 * needs a selection or a route sets it on the host and applies it. Tests that aim at an edge first
 * clear the edge control offsets, which makes the edges straight and their distances easy to work
 * out.
 */
#include "MuseumCanvasHarness.h"

#include <QKeyEvent>
#include <QMenu>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QTest>
#include <QTextDocument>

#include <cmath>

namespace velmora::canvastest {
namespace {

// View points of the square at scale 1 with the origin at the centre:
// k:a (300, 250), k:b (700, 250), r:x (300, 350), r:y (700, 350).

TEST(MuseumCanvasHitTest, NodesLabelsAndEdgesAreHitWithinTheirTargets)
{
    CanvasHarness h;
    h.loadSquare();
    MuseumCanvasState& c = h.canvas();
    // A label lying over k:a and another away from every node.
    c.renderedLabels[QStringLiteral("r:y")] = QRectF(280, 240, 60, 19);
    // This label spans x 450 to 510 and y 150 to 169, so the point (470, 160) below is inside it
    // though r:x itself is at (300, 350).
    c.renderedLabels[QStringLiteral("r:x")] = QRectF(450, 150, 60, 19);
    c.labelHitOrder = { QStringLiteral("r:y"), QStringLiteral("r:x") };
    struct Case {
        QPointF at;
        std::optional<QString> node;
    };
    // Distances are taken from r:x at (300, 350): 12.9 points is a hit and 13.1 a miss. The last
    // point is 200 points from the nearest node column and lies midway on both diagonal edges,
    // which shows that hitNode does not answer for edges.
    const Case cases[] = {
        // A record's radius is 3, so the 13-point minimum decides.
        { { 312.9, 350 }, QStringLiteral("r:x") },
        { { 313.1, 350 }, std::nullopt },
        { { 305, 250 }, QStringLiteral("k:a") }, // the node wins over the label on it
        { { 470, 160 }, QStringLiteral("r:x") }, // the label far from its node
        { { 500, 300 }, std::nullopt },
    };
    for (const Case& k : cases)
        EXPECT_EQ(c.hitNode(k.at), k.node) << k.at.x() << "," << k.at.y();

    // The edge k:a–r:x runs straight down x = 300 without bends here.
    c.edgeControlOffsets.clear();
    // Halfway down the edge both end nodes are 50 points off, so only the distance to the line
    // counts. A point 5.9 away hits and one 6.1 away misses, which puts the limit at about 6
    // points.
    const auto near = c.hitEdge(QPointF(305.9, 300));
    ASSERT_TRUE(near.has_value());
    EXPECT_EQ(near->record, QStringLiteral("r:x"));
    EXPECT_FALSE(c.hitEdge(QPointF(306.1, 300)).has_value());
}

TEST(MuseumCanvasInteractionTest, ClicksMoveAtMostThreePointsAndDoubleClicksExpand)
{
    CanvasHarness h;
    h.loadSquare();
    const QPointF a = h.viewPointOf(QStringLiteral("k:a"));
    // Three points of movement is still a click: the node is selected on release and, not having
    // been dragged, is not pinned.
    h.press(a);
    h.moveHeld(a + QPointF(3, 0));
    h.release(a + QPointF(3, 0));
    ASSERT_EQ(h.selects.size(), 1u);
    EXPECT_EQ(h.selects[0], QStringLiteral("k:a"));
    EXPECT_TRUE(h.canvas().state.pinned.empty());

    h.mouse(QEvent::MouseButtonDblClick, a);
    h.release(a);
    EXPECT_EQ(h.expands, (std::vector<QString> { QStringLiteral("k:a") }));

    // Empty canvas: an edge nearby is reported, else the selection clears.
    h.selects.clear();
    // The topmost nodes are at y = 250, so this point is 100 points clear of them and the click
    // reports an empty selection.
    h.click(QPointF(500, 150));
    ASSERT_EQ(h.selects.size(), 1u);
    EXPECT_FALSE(h.selects[0].has_value());
    // With the edges straight, the next click at (302, 300) is 2 points from the edge k:a–r:x.
    h.canvas().edgeControlOffsets.clear();
    h.click(QPointF(302, 300));
    ASSERT_EQ(h.edges.size(), 1u);
    EXPECT_EQ(h.edges[0].keyword, QStringLiteral("k:a"));
}

TEST(MuseumCanvasInteractionTest, DraggingPinsOnlyInTheGlobalViewAndThePhysicsSettles)
{
    CanvasHarness h;
    h.loadSquare();
    const QPointF a = h.viewPointOf(QStringLiteral("k:a"));
    h.press(a);
    h.moveHeld(a + QPointF(40, 0));
    h.moveHeld(a + QPointF(80, 0));
    // Dragging an unselected node selects it as soon as the drag is under way, before the button
    // is released.
    EXPECT_EQ(h.selects, (std::vector<std::optional<QString>> { QStringLiteral("k:a") }));
    EXPECT_TRUE(h.canvas().motion.has_value());
    // The movement counts from the press and at scale 1 a view point is a canvas unit, so -100 +
    // 80 gives -20. The points spent on crossing the click threshold are not lost.
    EXPECT_EQ(h.canvas().state.positions.at(QStringLiteral("k:a")), (MuseumPoint { -20, -50 }));
    EXPECT_TRUE(h.canvas().state.pinned.contains(QStringLiteral("k:a")));
    h.release(a + QPointF(80, 0));
    EXPECT_EQ(h.selects.size(), 1u) << "a drag never clicks";
    // The report is posted, so it is seen only once the event loop has run. loadSquare() cleared
    // the earlier ones, which is why the count is exactly one.
    h.flush();
    ASSERT_EQ(h.reports.size(), 1u);
    EXPECT_TRUE(h.reports[0].pinned.contains(QStringLiteral("k:a")));
    // Once released, the physics stops by 2.5 s after the last move at the
    // latest and reports once more.
    h.advance(2.6);
    EXPECT_FALSE(h.canvas().motion.has_value());
    EXPECT_FALSE(h.view->frameClock().isRunning());
    EXPECT_EQ(h.reports.size(), 2u);

    // Along a route the drag moves the route positions only.
    h.host.path = { QStringLiteral("k:a"), QStringLiteral("r:x") };
    h.apply();
    // A copy taken here, since the physics may have moved the nodes away from the fixture
    // positions.
    const MuseumWorkspace before = h.canvas().state;
    // Read after apply(), when the active position of r:x is the one on the route and no longer
    // the global one.
    const QPointF x = h.viewPointOf(QStringLiteral("r:x"));
    h.press(x);
    h.moveHeld(x + QPointF(0, 60));
    h.release(x + QPointF(0, 60));
    EXPECT_EQ(h.canvas().state.positions, before.positions);
    EXPECT_EQ(h.canvas().state.pinned, before.pinned);
    EXPECT_EQ(h.canvas().pathPositions.at(QStringLiteral("r:x")), (MuseumPoint { 115, 60 }));
}

TEST(MuseumCanvasInteractionTest, PanningFollowsThePointerExactly)
{
    CanvasHarness h;
    h.loadSquare();
    // At scale 2 the offset must still change by the plain pointer distance, from (500, 100) to
    // (560, 70), hence (60, -30). Dividing by the scale would give (30, -15).
    h.canvas().state.scale = 2.0;
    h.press(QPointF(500, 100));
    h.moveHeld(QPointF(520, 110));
    h.moveHeld(QPointF(560, 70));
    h.release(QPointF(560, 70));
    EXPECT_EQ(h.canvas().state.offset, (MuseumPoint { 60, -30 }));
}

TEST(MuseumCanvasInteractionTest, ZoomKeepsThePointUnderThePointerAndClamps)
{
    CanvasHarness h;
    h.loadSquare();
    MuseumCanvasState& c = h.canvas();
    const QPointF at(610, 220);
    // The inverse of the view transform, where a view point is the view centre (400, 300) plus the
    // offset plus the canvas point times the scale. At scale 1 without offset, (610, 220) maps
    // back to (210, -80).
    auto canvasPointAt = [&](QPointF v) {
        return QPointF((v.x() - 400 - c.state.offset.x) / c.state.scale,
            (v.y() - 300 - c.state.offset.y) / c.state.scale);
    };
    const QPointF under = canvasPointAt(at);
    // An angle delta of 360 is three wheel notches of 120, each worth 0.025 in the exponent.
    h.wheel(at, QPoint(0, 360));
    EXPECT_NEAR(c.state.scale, std::exp(3 * 0.025), 1e-12);
    EXPECT_NEAR(canvasPointAt(at).x(), under.x(), 1e-9);
    EXPECT_NEAR(canvasPointAt(at).y(), under.y(), 1e-9);

    // A touchpad pans; with Ctrl it zooms.
    const MuseumPoint offset = c.state.offset;
    // When the event has a pixel delta, that alone decides the pan: the offset moves by (12, -8)
    // and the angle delta of 24 has no part in it.
    h.wheel(at, QPoint(0, 24), QPoint(12, -8));
    EXPECT_EQ(c.state.offset, (MuseumPoint { offset.x + 12, offset.y - 8 }));
    const QPointF panned = canvasPointAt(at);
    // Far more than the range allows, so the scale stops at its lower limit of 0.12. The offset
    // must be worked out from the clamped scale, or the point under the pointer would drift.
    h.wheel(at, QPoint(0, -120000), QPoint(0, -1000), Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(c.state.scale, 0.12);
    EXPECT_NEAR(canvasPointAt(at).x(), panned.x(), 1e-9) << "at the limit the point still stays";
    EXPECT_NEAR(canvasPointAt(at).y(), panned.y(), 1e-9);

    // A pinch zooms by its magnification.
    QNativeGestureEvent pinch(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, at, at,
        h.view->mapToGlobal(at), 0.5, QPointF(), 0);
    // The magnification of 0.5 is added to 1, so the scale goes from 0.12 to 0.12 × 1.5 = 0.18.
    QApplication::sendEvent(h.view, &pinch);
    EXPECT_NEAR(c.state.scale, 0.18, 1e-12);
    c.zoom(1000, at, false);
    EXPECT_DOUBLE_EQ(c.state.scale, 3.5);
}

TEST(MuseumCanvasKeyboardTest, TabWrapsReturnNeedsASelectionAndArrowsPan)
{
    CanvasHarness h;
    // The offsets below are read right after each key without advancing the clock, so the camera
    // has to jump to its target and not glide.
    h.appearance.setReduceMotion(true);
    h.loadSquare();
    h.view->setFocus();
    QTest::keyClick(h.view, Qt::Key_Return);
    EXPECT_TRUE(h.selects.empty()) << "nothing selected";

    // With nothing selected Tab starts at the first node. k:a is at (-100, -50), so the offset
    // (100, 50) brings it to the centre.
    QTest::keyClick(h.view, Qt::Key_Tab);
    ASSERT_EQ(h.selects.size(), 1u);
    EXPECT_EQ(h.selects.back(), QStringLiteral("k:a"));
    EXPECT_EQ(h.canvas().state.offset, (MuseumPoint { 100, 50 })) << "the node is centred";
    // The test plays the host here: the callback only recorded the id, and Tab moves on from the
    // selection that was last applied. Nodes go in graph order, k:a, k:b, r:x, r:y.
    h.host.selected = QStringLiteral("r:y");
    h.apply();
    QTest::keyClick(h.view, Qt::Key_Tab);
    EXPECT_EQ(h.selects.back(), QStringLiteral("k:a")) << "past the last node";
    h.host.selected = QStringLiteral("k:a");
    h.apply();
    QTest::keyClick(h.view, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(h.selects.back(), QStringLiteral("r:y")) << "before the first node";

    h.selects.clear();
    // Both keys act on k:a although Backtab has just reported r:y, because the applied host
    // selection is still k:a. Return selects and Shift+Space expands.
    QTest::keyClick(h.view, Qt::Key_Return);
    QTest::keyClick(h.view, Qt::Key_Space, Qt::ShiftModifier);
    EXPECT_EQ(h.selects, (std::vector<std::optional<QString>> { QStringLiteral("k:a") }));
    EXPECT_EQ(h.expands, (std::vector<QString> { QStringLiteral("k:a") }));
    QTest::keyClick(h.view, Qt::Key_Escape);
    EXPECT_FALSE(h.selects.back().has_value());

    // The Tab steps have moved the camera, so the arrow keys are checked against this offset. Left
    // and Up add 40 each, which shifts the content right and down.
    const MuseumPoint offset = h.canvas().state.offset;
    QTest::keyClick(h.view, Qt::Key_Left);
    QTest::keyClick(h.view, Qt::Key_Up);
    EXPECT_EQ(h.canvas().state.offset, (MuseumPoint { offset.x + 40, offset.y + 40 }));
    const double scale = h.canvas().state.scale;
    QTest::keyClick(h.view, Qt::Key_Plus);
    EXPECT_NEAR(h.canvas().state.scale, scale * 1.25, 1e-12);
    // Minus undoes Plus exactly, dividing by the same 1.25.
    QTest::keyClick(h.view, Qt::Key_Minus);
    EXPECT_NEAR(h.canvas().state.scale, scale, 1e-12);
}

TEST(MuseumCanvasMenuTest, NodeMenusCarryTheNodeAndOfferDeletionForKeywordsOnly)
{
    // An empty title stands for the separator, whose action has no text. Keywords give four
    // actions with deletion last, records only two.
    struct Case {
        AppLanguage language;
        QString nodeID;
        QStringList titles;
    };
    const Case cases[] = {
        { AppLanguage::en, QStringLiteral("k:a"),
            { QStringLiteral("Expand connections"), QStringLiteral("Pin position"), QString(),
                QStringLiteral("Delete Keyword") } },
        { AppLanguage::zhCN, QStringLiteral("r:x"),
            { QStringLiteral("展开连接"), QStringLiteral("固定位置") } },
        { AppLanguage::zhTW, QStringLiteral("k:b"),
            { QStringLiteral("展開連結"), QStringLiteral("解除固定"), QString(),
                QStringLiteral("刪除關鍵詞") } },
    };
    for (const Case& k : cases) {
        CanvasHarness h;
        h.host.language = k.language;
        // Set before loadSquare(), which applies the host state and leaves the language and pins
        // as they are. With k:b pinned from the start, its menu offers to unpin.
        h.host.workspace.pinned = { QStringLiteral("k:b") };
        h.loadSquare();
        std::unique_ptr<QMenu> menu(h.view->buildNodeMenu(k.nodeID, nullptr));
        QStringList titles;
        for (QAction* action : menu->actions()) {
            titles.append(action->text());
            if (!action->isSeparator()) {
                EXPECT_EQ(action->data().toString(), k.nodeID);
            }
        }
        EXPECT_EQ(titles, k.titles);
        // Pinning from the menu toggles and reports; deletion calls back.
        menu->actions()[1]->trigger();
        // The entry toggles, so k:a and r:x end up pinned while k:b, pinned beforehand, does not.
        EXPECT_EQ(h.canvas().state.pinned.contains(k.nodeID), k.nodeID != QStringLiteral("k:b"));
        if (titles.size() == 4) {
            menu->actions()[3]->trigger();
            EXPECT_EQ(h.deletes, (std::vector<QString> { k.nodeID }));
        }
    }
}

TEST(MuseumCanvasMenuTest, RightClickSelectsTheNodeUnderThePointerOnly)
{
    CanvasHarness h;
    h.loadSquare();
    QContextMenuEvent empty(
        QContextMenuEvent::Mouse, QPoint(500, 100), h.view->mapToGlobal(QPoint(500, 100)));
    QApplication::sendEvent(h.view, &empty);
    EXPECT_TRUE(h.selects.empty());
    // This also makes sure that the menu found after the second event is a new one.
    EXPECT_EQ(h.view->findChild<QMenu*>(), nullptr);
    QContextMenuEvent onNode(
        QContextMenuEvent::Mouse, QPoint(300, 350), h.view->mapToGlobal(QPoint(300, 350)));
    QApplication::sendEvent(h.view, &onNode);
    EXPECT_EQ(h.selects, (std::vector<std::optional<QString>> { QStringLiteral("r:x") }));
    // The menu is a child of the view and still open when sendEvent returns, so opening it does
    // not block. The test has to close it itself.
    QMenu* menu = h.view->findChild<QMenu*>();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->actions().size(), 2);
    menu->close();
}

TEST(MuseumCanvasHoverTest, HoverFocusFadesAndShowsTheTitle)
{
    CanvasHarness h;
    h.loadSquare();
    h.hover(h.viewPointOf(QStringLiteral("k:a")));
    EXPECT_EQ(h.canvas().hover, QStringLiteral("k:a"));
    EXPECT_EQ(h.canvas().toolTip, QStringLiteral("Keyword a"));
    EXPECT_TRUE(h.canvas().hoverFocus.nodes.contains(QStringLiteral("r:x")));
    // selectionFrom holds the state a fade starts from, so it has a value only while a fade runs.
    // After 0.3 s it is gone.
    EXPECT_TRUE(h.canvas().selectionFrom.has_value());
    EXPECT_EQ(h.view->cursor().shape(), Qt::PointingHandCursor);
    h.advance(0.3);
    EXPECT_FALSE(h.canvas().selectionFrom.has_value());
    // Keywords are linked only to records, so k:b is no neighbour of k:a and fades to 0.16.
    EXPECT_NEAR(h.canvas().selectionOpacity(QStringLiteral("k:b"), false), 0.16, 1e-12);
    h.canvas().edgeControlOffsets.clear();
    h.hover(QPointF(302, 300));
    EXPECT_EQ(h.canvas().toolTip, QStringLiteral("Keyword a ↔ Record x"));
    EXPECT_EQ(h.canvas().hoverSecondary.size(), 2u);
}

// Every hover change starts its fade where each node and edge stood, however
// the previous fade had gone.
TEST(MuseumCanvasHoverTest, EachFadeStartsWhereTheCanvasStood)
{
    // The field after is the time in seconds that passes before the move. Half a second lets the
    // previous fade end, while 0.1 and 0.02 interrupt it. Without a node the pointer goes to the
    // given point.
    struct Move {
        const char* name;
        double after;
        std::optional<QString> node;
        QPointF point;
    };
    const QPointF edgePoint(302, 300);
    const QPointF empty(700, 560);
    const Move moves[] = {
        { "onto a keyword from rest", 0.5, QStringLiteral("k:a"), {} },
        { "onto an edge halfway", 0.1, std::nullopt, edgePoint },
        { "off everything halfway", 0.1, std::nullopt, empty },
        { "onto a record from rest", 0.5, QStringLiteral("r:y"), {} },
        { "onto an edge from rest", 0.5, std::nullopt, edgePoint },
        { "off an edge from rest", 0.5, std::nullopt, empty },
        { "onto a keyword just after another", 0.5, QStringLiteral("k:b"), {} },
        { "to the next keyword at once", 0.02, QStringLiteral("k:a"), {} },
    };
    CanvasHarness h;
    h.loadSquare();
    h.canvas().edgeControlOffsets.clear();
    // Nodes come first and then edges, both in graph order. For the square, elements 0 to 3 of a
    // failure message are the nodes k:a, k:b, r:x, r:y and 4 to 7 the edges.
    auto opacities = [&] {
        std::vector<double> shown;
        for (const MuseumGraphNode& node : h.canvas().graph.nodes)
            shown.push_back(h.canvas().selectionOpacity(node.id, false));
        for (const MuseumGraphEdge& edge : h.canvas().graph.edges)
            shown.push_back(h.canvas().selectionOpacity(edge.id(), true));
        return shown;
    };
    // The rows build on each other on one canvas, so their order matters: each fade starts from
    // whatever the row before left behind.
    for (const Move& move : moves) {
        h.advance(move.after);
        const std::vector<double> before = opacities();
        h.hover(move.node ? h.viewPointOf(*move.node) : move.point);
        // Without this check a hover that had no effect would pass, as its opacities would not
        // change either. The clock stands still between the two readings, so any difference is a
        // jump.
        ASSERT_TRUE(h.canvas().selectionFrom.has_value()) << move.name;
        const std::vector<double> after = opacities();
        for (size_t i = 0; i < before.size(); ++i)
            EXPECT_NEAR(after[i], before[i], 1e-9) << move.name << ", element " << i;
    }
}

} // namespace
} // namespace velmora::canvastest

namespace velmora::canvastest {
namespace {

TEST(MuseumCanvasPhysicsTest, FrameStepsClampAndReduceMotionStopsThePhysics)
{
    CanvasHarness h;
    h.loadSquare();
    const QPointF a = h.viewPointOf(QStringLiteral("k:a"));
    h.press(a);
    h.moveHeld(a + QPointF(20, 0));
    ASSERT_TRUE(h.canvas().motion.has_value());
    h.release(a + QPointF(20, 0));
    // A long stall counts as one thirtieth of a second; a burst of frames
    // at the same instant as one twelve-hundredth.
    const double quiet = h.canvas().motion->quietTime;
    // The clock is moved directly and in one step, because the harness's advance() would split the
    // second into 4 ms pieces and there would be no stall.
    h.clock.advance(std::chrono::seconds(1));
    h.canvas().simulateFrame();
    if (h.canvas().motion) {
        EXPECT_LE(h.canvas().motion->quietTime - quiet, 1.0 / 30 + 1e-12);
    } else {
        // The stall ended the physics: more than 2.5 s since the last move.
        EXPECT_FALSE(h.view->frameClock().isRunning());
    }

    // A new drag, then reduce motion: the physics stops at its next frame.
    h.advance(3);
    // Every press in this test has to land where the drag before it left the node, here 20 points
    // right of its start.
    h.press(a + QPointF(20, 0));
    h.moveHeld(a + QPointF(60, 0));
    ASSERT_TRUE(h.canvas().motion.has_value());
    h.appearance.setReduceMotion(true);
    // No clock step comes after the setter, so the physics must already have stopped when
    // setReduceMotion() returns.
    EXPECT_FALSE(h.canvas().motion.has_value());
    EXPECT_FALSE(h.view->frameClock().isRunning());
    h.release(a + QPointF(60, 0));
    // With reduce motion a drag moves the node without any physics.
    h.press(a + QPointF(60, 0));
    h.moveHeld(a + QPointF(90, 0));
    EXPECT_FALSE(h.canvas().motion.has_value());
    // The three drags of 20, 40 and 30 points add up to 90, and -100 + 90 gives -10.
    EXPECT_EQ(h.canvas().state.positions.at(QStringLiteral("k:a")), (MuseumPoint { -10, -50 }));
    h.release(a + QPointF(90, 0));
}

TEST(MuseumCanvasInteractionTest, APressMovedFurtherThanThreePointsNeverClicks)
{
    CanvasHarness h;
    h.loadSquare();
    const QPointF a = h.viewPointOf(QStringLiteral("k:a"));
    h.host.selected = QStringLiteral("k:a");
    h.apply();
    h.press(a);
    h.moveHeld(a + QPointF(4, 0));
    // Going back to the starting point does not turn the drag into a click again: once past three
    // points, the press stays a drag.
    h.moveHeld(a);
    h.release(a);
    EXPECT_TRUE(h.selects.empty()) << "dragging the selected node sends nothing";
}

} // namespace
} // namespace velmora::canvastest

namespace velmora::canvastest {
namespace {

TEST(MuseumCanvasHoverTest, TitlesThatLookLikeMarkupShowAsWritten)
{
    // The first title would be read as tags and an entity, and the second would lose its double
    // space and tab when HTML collapses white space. Parsing the tooltip as rich text must give
    // back both character for character.
    for (const QString& title : { QStringLiteral("<b>bold</b> & <img src=x>"), QStringLiteral("a  b\tc") }) {
        QTextDocument shown;
        shown.setHtml(MuseumNetworkView::plainToolTip(title));
        EXPECT_EQ(shown.toPlainText(), title);
    }
}

} // namespace
} // namespace velmora::canvastest
