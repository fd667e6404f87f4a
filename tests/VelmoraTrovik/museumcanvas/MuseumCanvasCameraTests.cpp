/*
 * Checks how the canvas takes in host values and moves its camera: commands that run once per
 * serial, the first fit, timed transitions, and the reports of the workspace sent back to the
 * host. The harness sets host values, hands them over with apply() or command(), and moves its own
 * clock with advance(), so the timings are exact. Reports are collected in h.reports; where one
 * may still be pending, flush() lets it arrive before the test counts. With reduce motion on,
 * changes land at once, and tests about results rather than movement use that.
 */
#include "MuseumCanvasHarness.h"

#include <cmath>

namespace velmora::canvastest {
namespace {

using Command = MuseumCanvasCommand;

TEST(MuseumCanvasCommandTest, PerformsEachSerialOnceAndNeverSerialZero)
{
    CanvasHarness h;
    h.appearance.setReduceMotion(true);
    h.loadSquare();
    // Serial 0 is what an empty command carries.
    h.host.command = { Command::Camera { 2.0, { 10, 10 } }, 0 };
    h.apply();
    EXPECT_DOUBLE_EQ(h.canvas().state.scale, 1.0);

    h.host.command = { Command::Camera { 2.0, { 10, 10 } }, 1 };
    h.apply();
    EXPECT_DOUBLE_EQ(h.canvas().state.scale, 2.0);
    // Changes the scale behind the command's back. If serial 1 ran a second time, it would set the
    // scale to 2.0 again.
    h.canvas().state.scale = 1.5;
    h.apply();
    EXPECT_DOUBLE_EQ(h.canvas().state.scale, 1.5) << "the same serial again does nothing";

    // Later commands clamp to 0.12 … 3.5.
    h.host.command = { Command::Camera { 9.0, { 0, 0 } }, 2 };
    h.apply();
    EXPECT_DOUBLE_EQ(h.canvas().state.scale, 3.5);
    h.flush();
    // Two commands took effect, serials 1 and 2. Serial 0 and the repeated serial add no report.
    EXPECT_EQ(h.reports.size(), 2u) << "a camera jump reports the workspace";
}

TEST(MuseumCanvasCommandTest, FirstLoadClampsASavedScaleOrFitsOnce)
{
    {
        CanvasHarness h;
        h.host.graph = squareGraph();
        h.host.workspace.positions = squarePositions();
        h.host.workspace.hasCamera = true;
        h.host.workspace.scale = 5.0;
        h.apply();
        // A saved scale is held to 3.0 at most on the first load, a tighter limit than the 3.5
        // that a command may reach.
        EXPECT_DOUBLE_EQ(h.canvas().state.scale, 3.0);
        h.flush();
        EXPECT_TRUE(h.reports.empty()) << "a saved camera is shown, not fitted";
    }
    {
        CanvasHarness h;
        h.host.graph = squareGraph();
        h.host.workspace.positions = squarePositions();
        h.apply();
        h.flush();
        // Without a saved camera the first load fits the graph. At scale 1.3 the offset of -130
        // puts x = 100 in the middle, half way between k:a at -100 and k:b at 300.
        EXPECT_DOUBLE_EQ(h.canvas().state.scale, 1.3);
        EXPECT_NEAR(h.canvas().state.offset.x, -130, 1e-9);
        EXPECT_NEAR(h.canvas().state.offset.y, 20, 1e-9);
        ASSERT_EQ(h.reports.size(), 1u);
        EXPECT_TRUE(h.reports[0].hasCamera);
        h.apply();
        h.flush();
        EXPECT_EQ(h.reports.size(), 1u) << "the fit is owed once";
    }
}

TEST(MuseumCanvasCommandTest, ClosingBeforeTheFirstLoadReportsNothing)
{
    CanvasHarness h;
    h.apply();
    // Closing the view gives no report here, since no graph has been loaded; an empty report could
    // replace the host's saved workspace.
    h.view->finish();
    h.flush();
    EXPECT_TRUE(h.reports.empty());
}

TEST(MuseumCanvasCameraTest, AViewTooSmallOwesTheFitUntilItHasASize)
{
    // A view ten pixels wide leaves no room to fit into, so the fit stays pending and the scale
    // stays at 1.
    CanvasHarness h(QSize(10, 300));
    h.host.graph = squareGraph();
    h.host.workspace.positions = squarePositions();
    h.apply();
    EXPECT_TRUE(h.canvas().shouldFit);
    EXPECT_DOUBLE_EQ(h.canvas().state.scale, 1.0);
    // Resizing alone pays the owed fit, with no further apply(), and gives the same camera as a
    // view that had this size from the start.
    h.view->resize(800, 600);
    EXPECT_FALSE(h.canvas().shouldFit);
    EXPECT_DOUBLE_EQ(h.canvas().state.scale, 1.3);
    EXPECT_NEAR(h.canvas().state.offset.x, -130, 1e-9);
}

TEST(MuseumCanvasCameraTest, EasingsEndOnTheirTargets)
{
    EXPECT_DOUBLE_EQ(museumSpringEasing(0), 0);
    // The spring curve may miss 1 by rounding, hence the small tolerance; the smoothstep values
    // are exact.
    EXPECT_NEAR(museumSpringEasing(1), 1, 1e-15);
    EXPECT_DOUBLE_EQ(museumSmoothstep(0), 0);
    EXPECT_DOUBLE_EQ(museumSmoothstep(0.5), 0.5);
    EXPECT_DOUBLE_EQ(museumSmoothstep(1), 1);
}

TEST(MuseumCanvasCameraTest, CameraTransitionInterpolatesTheScaleGeometricallyAndReportsOnce)
{
    CanvasHarness h;
    h.loadSquare();
    h.canvas().state.scale = 0.5;
    h.command(Command::Camera { 2.0, { 40, 0 } });
    ASSERT_TRUE(h.canvas().cameraTo.has_value());
    EXPECT_TRUE(h.view->frameClock().isRunning());
    // Stops half way through the transition and draws a single frame. The scale is the geometric
    // mean of 0.5 and 2.0, which is 1.0, where a linear path would give 1.25. The offset does move
    // linearly, to 20 of 40.
    h.clock.advance(std::chrono::microseconds(175000));
    h.canvas().animateFrame();
    EXPECT_NEAR(h.canvas().state.scale, 1.0, 1e-9);
    EXPECT_NEAR(h.canvas().state.offset.x, 20, 1e-9);
    h.flush();
    // No report goes out while the camera is moving; the one report comes at the end with the
    // final scale.
    EXPECT_TRUE(h.reports.empty());
    h.advance(0.3);
    EXPECT_DOUBLE_EQ(h.canvas().state.scale, 2.0);
    EXPECT_FALSE(h.canvas().cameraTo.has_value());
    EXPECT_FALSE(h.view->frameClock().isRunning()) << "an idle canvas wakes nothing";
    ASSERT_EQ(h.reports.size(), 1u);
    EXPECT_DOUBLE_EQ(h.reports[0].scale, 2.0);
}

TEST(MuseumCanvasCameraTest, ScrollingReportsOnceAQuarterSecondAfterTheLastStep)
{
    CanvasHarness h;
    h.loadSquare();
    for (int i = 0; i < 5; ++i) {
        // Each step of 120 multiplies the scale by exp(0.025), so five steps give exp(0.125),
        // about 1.133. Each step also starts the quarter-second wait afresh, which is why steps
        // 0.1 s apart do not report.
        h.wheel(QPointF(400, 300), QPoint(0, 120));
        h.advance(0.1);
    }
    EXPECT_TRUE(h.reports.empty());
    // This makes 0.2 s since the last step, still short of 0.25 s; the next 0.06 s takes it to
    // 0.26 s and the report goes out.
    h.advance(0.1);
    EXPECT_TRUE(h.reports.empty());
    h.advance(0.06);
    ASSERT_EQ(h.reports.size(), 1u);
    EXPECT_NEAR(h.reports[0].scale, std::exp(5 * 0.025), 1e-9);
}

TEST(MuseumCanvasCameraTest, ReduceMotionLandsEveryTransitionAtOnce)
{
    CanvasHarness h;
    h.loadSquare();
    // A new layout animates the shown positions; a command the camera.
    MuseumPositions moved = squarePositions();
    moved[QStringLiteral("r:x")] = { 0, 200 };
    h.host.workspace.positions = moved;
    // The higher revision is what makes the canvas take the new positions from the workspace.
    h.host.layoutRevision = 1;
    h.apply();
    h.command(Command::Camera { 2.0, { 5, 5 } });
    ASSERT_FALSE(h.canvas().transitionTo.empty());
    h.advance(0.05);
    // Turned on 0.05 s into both movements. They jump to their targets instead of stopping where
    // they are, and the frame clock stops.
    h.appearance.setReduceMotion(true);
    EXPECT_EQ(h.canvas().state.positions.at(QStringLiteral("r:x")), (MuseumPoint { 0, 200 }));
    EXPECT_DOUBLE_EQ(h.canvas().state.scale, 2.0);
    EXPECT_EQ(h.canvas().state.offset, (MuseumPoint { 5, 5 }));
    EXPECT_FALSE(h.view->frameClock().isRunning());

    // With reduce motion on, commands jump and report.
    h.reports.clear();
    h.command(Command::Focus { QStringLiteral("k:b") });
    // The scale is still 2, so centring k:b at (300, -50) takes an offset of twice its negative,
    // (-600, 100).
    EXPECT_EQ(h.canvas().state.offset, (MuseumPoint { -600, 100 }));
    h.flush();
    EXPECT_EQ(h.reports.size(), 1u);
}

TEST(MuseumCanvasCommandTest, FocusAndEnsureVisibleMoveTheCameraOnlyWhenNeeded)
{
    CanvasHarness h;
    h.appearance.setReduceMotion(true);
    h.loadSquare();
    struct Case {
        const char* name;
        double scale;
        MuseumPoint startOffset;
        Command::Action action;
        double expectScale;
        MuseumPoint expectOffset;
    };
    // Focus raises a scale below 0.85 to that value and centres the node: k:b at (300, -50) gives
    // (-255, 42.5). Ensure visible leaves the scale alone and moves only when the node is within
    // 60 pixels of a side or 100 of the top or bottom; in the 800-wide view the right limit is
    // 740, so 730 stays and 750 is centred.
    const Case cases[] = {
        { "focus zooms in to 0.85", 0.3, {}, Command::Focus { QStringLiteral("k:b") }, 0.85, { -255, 42.5 } },
        { "focus keeps a larger scale", 2.0, {}, Command::Focus { QStringLiteral("k:b") }, 2.0,
            { -600, 100 } },
        { "focus without a position", 1.0, { 7, 7 }, Command::Focus { QStringLiteral("k:none") }, 1.0,
            { 7, 7 } },
        // k:b is shown at (730, 250): inside the 60 × 100 margins.
        { "ensure visible inside the margins", 1.0, { 30, 0 },
            Command::EnsureVisible { QStringLiteral("k:b") }, 1.0, { 30, 0 } },
        // At (750, 250) it lies in the right margin.
        { "ensure visible outside", 1.0, { 50, 0 }, Command::EnsureVisible { QStringLiteral("k:b") }, 1.0,
            { -300, 50 } },
    };
    for (const Case& c : cases) {
        // The camera is set by hand before each command, so no case depends on where the one
        // before it ended.
        h.canvas().state.scale = c.scale;
        h.canvas().state.offset = c.startOffset;
        h.command(c.action);
        EXPECT_DOUBLE_EQ(h.canvas().state.scale, c.expectScale) << c.name;
        EXPECT_NEAR(h.canvas().state.offset.x, c.expectOffset.x, 1e-9) << c.name;
        EXPECT_NEAR(h.canvas().state.offset.y, c.expectOffset.y, 1e-9) << c.name;
    }
}

TEST(MuseumCanvasCommandTest, UnpinAndRelayoutReleaseEveryPinAndReport)
{
    // Both commands clear the pins, and the host has to hear of it, or it would hand the old pins
    // back later.
    for (const Command::Action& action :
        { Command::Action(Command::Unpin {}), Command::Action(Command::Relayout {}) }) {
        CanvasHarness h;
        h.host.workspace.pinned = { QStringLiteral("k:a"), QStringLiteral("r:x") };
        h.loadSquare();
        ASSERT_EQ(h.canvas().state.pinned.size(), 2u);
        h.command(action);
        EXPECT_TRUE(h.canvas().state.pinned.empty());
        h.flush();
        ASSERT_EQ(h.reports.size(), 1u);
        EXPECT_TRUE(h.reports[0].pinned.empty());
    }
}

TEST(MuseumCanvasUpdateTest, RoutesLieOnALineAndGraphChangesFadeNewNodesIn)
{
    CanvasHarness h;
    h.loadSquare();
    h.host.path = { QStringLiteral("k:a"), QStringLiteral("r:x"), QStringLiteral("k:b") };
    h.apply();
    // A route is laid out on a horizontal line, 230 apart and centred on the origin, whatever the
    // stored positions are. Three nodes make two path edges.
    EXPECT_EQ(*h.canvas().activePosition(QStringLiteral("k:a")), (MuseumPoint { -230, 0 }));
    EXPECT_EQ(*h.canvas().activePosition(QStringLiteral("r:x")), (MuseumPoint { 0, 0 }));
    EXPECT_EQ(*h.canvas().activePosition(QStringLiteral("k:b")), (MuseumPoint { 230, 0 }));
    EXPECT_EQ(h.canvas().pathEdges.size(), 2u);
    h.host.path.clear();
    h.apply();
    // Gives the return from the route time to finish, so the next checks see nodes at rest.
    h.advance(0.5);

    // Identical values change no shown position, even when the workspace
    // holds others.
    h.host.workspace.positions[QStringLiteral("k:a")] = { 999, 999 };
    h.apply();
    EXPECT_EQ(*h.canvas().activePosition(QStringLiteral("k:a")), (MuseumPoint { -100, -50 }));

    // A new node fades in over 0.28 s while the others move to their new
    // targets over 0.36 s.
    h.host.graph = graphOf(squareGraph().nodes + QList<MuseumGraphNode> { record(QStringLiteral("z")) },
        { { QStringLiteral("k:a"), QStringLiteral("r:z") } });
    h.host.workspace.positions[QStringLiteral("r:z")] = { 0, 150 };
    h.host.layoutRevision = 2;
    h.apply();
    EXPECT_EQ(h.canvas().entering, (MuseumStringSet { QStringLiteral("r:z") }));
    EXPECT_TRUE(h.view->frameClock().isRunning());
    // 0.3 s lies between the two durations: the fade of r:z is over while k:a is still on its way.
    // Another 0.1 s brings it to its target and stops the frame clock.
    h.advance(0.3);
    EXPECT_TRUE(h.canvas().entering.empty());
    EXPECT_NE(*h.canvas().activePosition(QStringLiteral("k:a")), (MuseumPoint { 999, 999 }));
    h.advance(0.1);
    EXPECT_EQ(*h.canvas().activePosition(QStringLiteral("k:a")), (MuseumPoint { 999, 999 }));
    EXPECT_FALSE(h.view->frameClock().isRunning());
}

} // namespace
} // namespace velmora::canvastest

namespace velmora::canvastest {
namespace {

TEST(MuseumCanvasUpdateTest, ScheduledHostValuesApplyOncePerTurnWithTheLatest)
{
    CanvasHarness h;
    h.loadSquare();
    h.appearance.setReduceMotion(true);
    for (int serial = 1; serial <= 3; ++serial) {
        // Serials 1 to 3 ask for scales 1.5, 2.0 and 2.5, all before the event loop runs. Only the
        // last should take effect, as a single jump with a single report.
        h.host.command = { MuseumCanvasCommand::Camera { 1.0 + 0.5 * serial, { 0, 0 } }, serial };
        h.view->scheduleHostState(h.host);
    }
    EXPECT_EQ(h.canvas().lastCommand, 0) << "nothing before the event loop turns";
    h.flush();
    EXPECT_EQ(h.canvas().lastCommand, 3);
    EXPECT_DOUBLE_EQ(h.canvas().state.scale, 2.5);
    EXPECT_EQ(h.reports.size(), 1u) << "only the latest command ran";
}

TEST(MuseumCanvasUpdateTest, ASelectionFadeEndsWithOneReportAndHuesStayWithTheirFolders)
{
    CanvasHarness h;
    h.loadSquare();
    h.host.selected = QStringLiteral("k:a");
    h.apply();
    EXPECT_TRUE(h.canvas().selectionFrom.has_value());
    // The selection fade has ended by 0.3 s, and its end is what sends the report.
    h.advance(0.3);
    EXPECT_FALSE(h.canvas().selectionFrom.has_value());
    ASSERT_EQ(h.reports.size(), 1u);
    // Positions of nodes no longer shown stay in the report.
    h.host.graph = graphOf({ keyword(QStringLiteral("a")), record(QStringLiteral("x")) },
        { { QStringLiteral("k:a"), QStringLiteral("r:x") } });
    // Both folders are new and b is listed first, yet a gets hue 0 and b hue 1, so the hues do not
    // follow the order of the list.
    h.host.graph.projectDomains = { { QStringLiteral("b"), QStringLiteral("B"), 1, {} },
        { QStringLiteral("a"), QStringLiteral("A"), 1, {} } };
    h.host.layoutRevision = 5;
    h.apply();
    h.advance(0.5);
    ASSERT_FALSE(h.reports.empty());
    EXPECT_TRUE(h.reports.back().positions.contains(QStringLiteral("r:y")));
    EXPECT_EQ(h.canvas().folderHueIndex.at(QStringLiteral("a")), 0);
    EXPECT_EQ(h.canvas().folderHueIndex.at(QStringLiteral("b")), 1);
    // Folder b leaves and c arrives. The hue of b stays taken, so c gets 2, and b has its old 1
    // again when it returns.
    h.host.graph.projectDomains = { { QStringLiteral("c"), QStringLiteral("C"), 1, {} },
        { QStringLiteral("a"), QStringLiteral("A"), 1, {} } };
    h.apply();
    h.host.graph.projectDomains = { { QStringLiteral("b"), QStringLiteral("B"), 1, {} },
        { QStringLiteral("a"), QStringLiteral("A"), 1, {} } };
    h.apply();
    EXPECT_EQ(h.canvas().folderHueIndex.at(QStringLiteral("b")), 1) << "a folder seen once keeps its hue";
    EXPECT_EQ(h.canvas().folderHueIndex.at(QStringLiteral("c")), 2);
}

} // namespace
} // namespace velmora::canvastest

namespace velmora::canvastest {
namespace {

TEST(MuseumCanvasUpdateTest, LeavingTheScreenStopsEverythingAndReportsTheWorkspace)
{
    CanvasHarness h;
    h.loadSquare();
    h.command(MuseumCanvasCommand::Camera { 2.0, { 30, 0 } });
    ASSERT_TRUE(h.view->frameClock().isRunning());
    // Hiding the window in the middle of a camera movement has to end the movement and stop the
    // frame clock, or a canvas nobody sees would go on drawing. The workspace is reported once, so
    // the host has the positions and the camera.
    h.window.hide();
    EXPECT_FALSE(h.canvas().cameraTo.has_value());
    EXPECT_FALSE(h.view->frameClock().isRunning());
    h.flush();
    ASSERT_EQ(h.reports.size(), 1u);
    EXPECT_EQ(h.reports[0].positions, squarePositions());
    EXPECT_TRUE(h.reports[0].hasCamera);
}

} // namespace
} // namespace velmora::canvastest
