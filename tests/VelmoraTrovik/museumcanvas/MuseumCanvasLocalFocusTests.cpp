/*
 * Tests the local focus, in which one topic sits at the origin and its neighbours stand on an
 * ellipse around it. The first tests hand a graph to the canvas and compute the ring directly,
 * checking slots, radii and the signature. The later ones go through the host: setting
 * localFocusTopicID and applying it enters the ring, clearing it leaves. Ring positions are kept
 * apart from the workspace's positions and camera, and the tests check that neither is changed by
 * what happens in the ring.
 */
#include "MuseumCanvasHarness.h"

#include <cmath>
#include <numbers>

namespace velmora::canvastest {
namespace {

// A keyword and its records, each record in the given folder.
MuseumGraph neighbourhood(const QStringList& folders)
{
    // The helpers prefix the ids, so the topic becomes k:t and record i becomes r:i, the names
    // used by the tests below.
    QList<MuseumGraphNode> nodes { keyword(QStringLiteral("t"), int(folders.size())) };
    QList<std::pair<QString, QString>> edges;
    for (qsizetype i = 0; i < folders.size(); ++i) {
        nodes.append(record(QString::number(i), folders[i]));
        edges.append({ QStringLiteral("k:t"), QStringLiteral("r:") + QString::number(i) });
    }
    return graphOf(nodes, edges);
}

TEST(MuseumCanvasLocalFocusTest, RingSlotsLeaveGapsBetweenFolders)
{
    struct Case {
        const char* name;
        QStringList folders;
        // How many slots make up the full turn, gaps included. For A, A, B each of the two folder
        // borders adds 1.6 to the three records: 3 + 2 × 1.6 = 6.2, and B follows at 1 + 1 + 1.6 =
        // 3.6. A single folder has no gap.
        double slots;
        // The slot of record i.
        std::vector<double> positions;
        // The angle of slot 0.
        double start;
    };
    // Y grows downwards, so a quarter turn back from the x axis points straight up.
    const double top = -std::numbers::pi / 2;
    const Case cases[] = {
        { "A, A, B", { QStringLiteral("A"), QStringLiteral("A"), QStringLiteral("B") }, 6.2, { 0, 1, 3.6 },
            top },
        { "one folder of four starts half a slot on",
            { QStringLiteral("A"), QStringLiteral("A"), QStringLiteral("A"), QStringLiteral("A") }, 4,
            { 0, 1, 2, 3 }, top + std::numbers::pi / 4 },
        // Folders that differ only in case are one folder, sorted as stored:
        // "WORK" (r:2) before "Work" (r:0) before "work" (r:1).
        { "case-folded folders", { QStringLiteral("Work"), QStringLiteral("work"), QStringLiteral("WORK") },
            3, { 1, 2, 0 }, top },
    };
    for (const Case& c : cases) {
        CanvasHarness h(QSize(1000, 700));
        h.host.graph = neighbourhood(c.folders);
        // Updating the canvas directly leaves the host without a focus, so no transition runs
        // while the ring is computed.
        h.canvas().update(h.host.graph, {}, std::nullopt, {}, 0, true);
        const MuseumPositions ring = h.canvas().computeLocalFocusPositions(QStringLiteral("k:t"));
        EXPECT_NEAR(h.canvas().localFocusSlotWidth, 2 * std::numbers::pi / c.slots, 1e-12) << c.name;
        for (size_t i = 0; i < c.positions.size(); ++i) {
            const QString id = QStringLiteral("r:") + QString::number(i);
            // For r:2 of A, A, B: a slot is 2π / 6.2 ≈ 1.013, so the angle is -1.571 + 3.6 × 1.013
            // ≈ 2.078, to the lower left.
            EXPECT_NEAR(h.canvas().localFocusAngles.at(id),
                c.start + c.positions[i] * 2 * std::numbers::pi / c.slots, 1e-12)
                << c.name << " " << i;
        }
        EXPECT_EQ(ring.at(QStringLiteral("k:t")), (MuseumPoint { 0, 0 }));
    }
}

TEST(MuseumCanvasLocalFocusTest, RadiiFollowTheViewWithinTheirLimits)
{
    struct Case {
        QSize size;
        double rx;
        double ry;
    };
    // In the large view the radii are 0.25 of the width and 0.22 of the height. The same shares of
    // the small view would give 75 and 88, so there the lower limits 82 and 112 hold.
    const Case cases[] = { { QSize(1000, 700), 250, 154 }, { QSize(300, 400), 82, 112 } };
    for (const Case& c : cases) {
        CanvasHarness h(c.size);
        h.host.graph = neighbourhood({ QStringLiteral("A") });
        h.canvas().update(h.host.graph, {}, std::nullopt, {}, 0, true);
        const MuseumPositions ring = h.canvas().computeLocalFocusPositions(QStringLiteral("k:t"));
        EXPECT_NEAR(h.canvas().localFocusRx, c.rx, 1e-9);
        EXPECT_NEAR(h.canvas().localFocusRy, c.ry, 1e-9);
        // A single neighbour sits straight above.
        EXPECT_NEAR(ring.at(QStringLiteral("r:0")).y, -0.85 * c.ry, 1e-9);
        // A lone neighbour is placed without slots, so no angle is recorded for it.
        EXPECT_TRUE(h.canvas().localFocusAngles.empty());
    }
}

TEST(MuseumCanvasLocalFocusTest, SignatureNamesTopicRoundedSizeAndNodes)
{
    CanvasHarness h(QSize(900, 601));
    h.host.graph = neighbourhood({ QStringLiteral("A"), QStringLiteral("B") });
    h.canvas().update(h.host.graph, {}, std::nullopt, {}, 0, true);
    // One side rounds down and the other, at exactly one half, rounds up: 900 and 601.
    h.canvas().bounds = QSizeF(900.4, 600.5);
    EXPECT_EQ(h.canvas().currentLocalFocusSignature(QStringLiteral("k:t")),
        QStringLiteral("k:t|900x601|k:t,r:0,r:1"));
    h.canvas().bounds = QSizeF(30, 20);
    EXPECT_EQ(h.canvas().currentLocalFocusSignature(QStringLiteral("k:t")),
        QStringLiteral("k:t|520x780|k:t,r:0,r:1"));
}

TEST(MuseumCanvasLocalFocusTest, EnteringGrowsTheRingAndLeavingReturnsToTheSavedCamera)
{
    CanvasHarness h(QSize(1000, 700));
    h.host.graph = neighbourhood({ QStringLiteral("A"), QStringLiteral("A"), QStringLiteral("B") });
    h.host.workspace.positions = { { QStringLiteral("k:t"), { 0, 0 } }, { QStringLiteral("r:0"), { 100, 0 } },
        { QStringLiteral("r:1"), { 0, 100 } }, { QStringLiteral("r:2"), { -100, 0 } } };
    h.host.workspace.hasCamera = true;
    // A scale and offset unlike the defaults make it visible whether leaving restores this very
    // camera.
    h.host.workspace.scale = 0.7;
    h.host.workspace.offset = { 12, 34 };
    h.apply();
    h.advance(0.5);
    // Reports from loading the graph are dropped, so that the counts below cover the local view
    // alone.
    h.reports.clear();

    h.host.localFocusTopicID = QStringLiteral("k:t");
    h.apply();
    ASSERT_TRUE(h.canvas().savedGlobalCameraBeforeLocalFocus.has_value());
    EXPECT_FALSE(h.canvas().cameraTo.has_value()) << "the camera moves at once on entering";
    EXPECT_FALSE(h.canvas().localFocusTransitionTo.empty()) << "the nodes grow out of the centre";
    const MuseumPoint target = h.canvas().localFocusTransitionTo.at(QStringLiteral("r:2"));
    // The topic is at the origin, so scaling by 0.35 starts each node on the line to its target:
    // one bound for (-200, 100) starts at (-70, 35).
    EXPECT_EQ(h.canvas().localFocusPositions.at(QStringLiteral("r:2")),
        (MuseumPoint { target.x * 0.35, target.y * 0.35 }));
    h.advance(0.4);
    // The comparison is exact, as the transition must end on the target itself and not merely near
    // it.
    EXPECT_EQ(h.canvas().localFocusPositions.at(QStringLiteral("r:2")), target);
    EXPECT_TRUE(h.reports.empty()) << "the local view reports nothing";

    // The workspace reported meanwhile carries the global camera.
    h.wheel(QPointF(500, 350), QPoint(0, 120));
    // The report for the wheel turn arrives after a delay. It must hold the saved 0.7 and (12,
    // 34), not the camera just zoomed in the ring, or the global view would be lost.
    h.advance(0.3);
    ASSERT_EQ(h.reports.size(), 1u);
    EXPECT_DOUBLE_EQ(h.reports[0].scale, 0.7);
    EXPECT_EQ(h.reports[0].offset, (MuseumPoint { 12, 34 }));

    // Leaving with reduce motion jumps back without a report.
    h.reports.clear();
    // Reduce motion has to be on before the focus is cleared. The checks then follow without
    // advancing the clock.
    h.appearance.setReduceMotion(true);
    h.host.localFocusTopicID.reset();
    h.apply();
    EXPECT_DOUBLE_EQ(h.canvas().state.scale, 0.7);
    EXPECT_EQ(h.canvas().state.offset, (MuseumPoint { 12, 34 }));
    EXPECT_TRUE(h.canvas().localFocusPositions.empty());
    EXPECT_FALSE(h.canvas().savedGlobalCameraBeforeLocalFocus.has_value());
    // Pending work gets to run first, so a report that was merely deferred would show up here.
    h.flush();
    EXPECT_TRUE(h.reports.empty());
}

TEST(MuseumCanvasLocalFocusTest, ATopicOutsideTheGraphShowsTheGlobalPositions)
{
    CanvasHarness h(QSize(1000, 700));
    h.loadSquare();
    h.host.localFocusTopicID = QStringLiteral("k:missing");
    h.apply();
    EXPECT_TRUE(h.canvas().localFocusPositions.empty());
    // Without a ring the active position falls back to the one in the workspace.
    EXPECT_EQ(*h.canvas().activePosition(QStringLiteral("k:a")), (MuseumPoint { -100, -50 }));
}

TEST(MuseumCanvasLocalFocusTest, ATooSmallViewOwesTheRingItsFit)
{
    // Eight pixels a side leave no room to fit a ring, so the fit stays pending until the resize
    // below, which settles it without another apply.
    CanvasHarness h(QSize(8, 8));
    h.host.graph = neighbourhood({ QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C") });
    h.host.workspace.hasCamera = true;
    h.host.localFocusTopicID = QStringLiteral("k:t");
    h.apply();
    EXPECT_TRUE(h.canvas().pendingLocalFocusFit);
    h.view->resize(1000, 700);
    EXPECT_FALSE(h.canvas().pendingLocalFocusFit);
    // The topic and its three records.
    EXPECT_EQ(h.canvas().localFocusPositions.size(), 4u);
    EXPECT_GE(h.canvas().state.scale, 0.42);
    EXPECT_LE(h.canvas().state.scale, 1.26);
}

} // namespace
} // namespace velmora::canvastest

namespace velmora::canvastest {
namespace {

TEST(MuseumCanvasLocalFocusTest, DraggingInTheRingPinsNothingAndSpringsBack)
{
    CanvasHarness h(QSize(1000, 700));
    h.host.graph = neighbourhood({ QStringLiteral("A"), QStringLiteral("A"), QStringLiteral("B") });
    h.host.workspace.positions = { { QStringLiteral("k:t"), { 0, 0 } }, { QStringLiteral("r:0"), { 100, 0 } },
        { QStringLiteral("r:1"), { 0, 100 } }, { QStringLiteral("r:2"), { -100, 0 } } };
    h.host.workspace.hasCamera = true;
    h.apply();
    h.host.localFocusTopicID = QStringLiteral("k:t");
    h.apply();
    // The ring must have stopped growing, or the position noted below would be one on the way and
    // the node could not return to it.
    h.advance(0.5);
    h.reports.clear();
    const MuseumWorkspace before = h.canvas().state;
    const MuseumPoint ring = h.canvas().localFocusPositions.at(QStringLiteral("r:2"));
    const QPointF start = h.viewPointOf(QStringLiteral("r:2"));
    h.press(start);
    h.moveHeld(start + QPointF(0, 50));
    // The drag does move the node, but only in the ring's own positions. The workspace copy taken
    // before shows that stored positions and pins stay as they were.
    EXPECT_NE(h.canvas().localFocusPositions.at(QStringLiteral("r:2")), ring);
    h.release(start + QPointF(0, 50));
    EXPECT_EQ(h.canvas().state.positions, before.positions);
    EXPECT_EQ(h.canvas().state.pinned, before.pinned);
    h.advance(0.5);
    EXPECT_EQ(h.canvas().localFocusPositions.at(QStringLiteral("r:2")), ring) << "back on the ring";
    EXPECT_TRUE(h.reports.empty()) << "the local view reports nothing";
}

} // namespace
} // namespace velmora::canvastest
