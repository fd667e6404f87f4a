/*
 * Checks the graph layout at two levels. Whole layouts mostly go through layOut, which turns an
 * error into a test failure plus an empty position map, while pack and relax are called directly
 * on hand-made discs and nodes. Many comparisons are exact on doubles, so the same input has to
 * give the same positions to the last bit, and the expected expressions keep a fixed grouping of
 * their factors.
 */
#include "MuseumGraphTestSupport.h"

#include "VelmoraTrovik/museum/graph/MuseumGraphLayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velmora {
namespace {

using graphtest::addTopic;
using graphtest::buildAll;
namespace Layout = MuseumGraphLayout;

MuseumPositions layOut(const MuseumGraph& graph, const MuseumPositions& previous = {},
    const MuseumStringSet& pinned = {}, int iterations = 100)
{
    auto positions = Layout::clusteredPositions(graph, previous, pinned, iterations);
    // EXPECT_TRUE and not ASSERT_TRUE, because a fatal assertion needs a function returning void.
    // The helper therefore goes on after a failure and must not dereference the result.
    EXPECT_TRUE(positions);
    return positions ? *positions : MuseumPositions {};
}

// One group of four: a keyword with three records.
MuseumGraph starOfFour()
{
    MuseumSnapshot snapshot;
    addTopic(snapshot, "hub", { { "a" }, { "b" }, { "c" } });
    return buildAll(snapshot);
}

TEST(MuseumGraphLayout, SeedsOfAGroupOfFour)
{
    // With no iterations the relaxation leaves the seeds where they are.
    const MuseumPositions seeds = layOut(starOfFour(), {}, {}, 0);
    ASSERT_EQ(seeds.size(), 4u);
    const MuseumPoint hub = seeds.at("k:hub");
    const std::vector<std::pair<QString, double>> rings { { "r:a", 35 }, { "r:b", 35 * std::sqrt(2.0) },
        { "r:c", 35 * std::sqrt(3.0) } };
    for (int j = 1; j <= 3; ++j) {
        const auto& [id, radius] = rings[size_t(j - 1)];
        const MuseumPoint p = seeds.at(id);
        const double dx = p.x - hub.x;
        const double dy = p.y - hub.y;
        EXPECT_NEAR(std::hypot(dx, dy), radius, 1e-9) << id.toStdString();
        // atan2 answers within [-π, π], so the expected angle j × kGoldenAngle is folded into the
        // same range with remainder before the two are compared.
        EXPECT_NEAR(std::atan2(dy, dx), std::remainder(j * Layout::kGoldenAngle, 2 * M_PI), 1e-9)
            << id.toStdString();
    }
    EXPECT_NEAR(35 * std::sqrt(2.0), 49.5, 0.05);
    EXPECT_NEAR(35 * std::sqrt(3.0), 60.6, 0.05);
}

TEST(MuseumGraphLayout, PinnedAndPreviousPositions)
{
    const MuseumGraph graph = graphtest::twoDomainGraph();
    const MuseumPositions fresh = layOut(graph);
    ASSERT_EQ(fresh.size(), size_t(graph.nodes.size()));

    // Unpinned previous positions change nothing.
    MuseumPositions previous;
    for (const auto& [id, point] : fresh)
        previous[id] = { point.x + 500, point.y - 300 };
    // The shift by (500, -300) would show if an unpinned position were used as a start. Exact
    // equality also requires two runs on the same graph to agree to the last bit.
    EXPECT_EQ(layOut(graph, previous), fresh);

    // A pinned node ends exactly at its previous position; a pinned node
    // without one, or with a position that is not finite, is laid out.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // r:w1 has a usable pin, k:plan has a NaN coordinate, r:ghost has a position but no node, and
    // k:nobody is pinned without a node or a position.
    const MuseumPositions pinnedAt = layOut(graph,
        { { "r:w1", { 1234.5, -678.25 } }, { "k:plan", { nan, 3 } }, { "r:ghost", { 1, 1 } } },
        { "r:w1", "k:plan", "k:nobody" });
    EXPECT_EQ(pinnedAt.at("r:w1"), MuseumPoint({ 1234.5, -678.25 }));
    EXPECT_TRUE(std::isfinite(pinnedAt.at("k:plan").x));
    EXPECT_FALSE(pinnedAt.contains("r:ghost"));
    // Neither pin has two finite coordinates, so both count as unpinned and the result is the
    // fresh layout again, bit for bit.
    EXPECT_EQ(
        layOut(graph, { { "k:plan", { nan, 3 } }, { "r:w2", { inf, 0 } } }, { "k:plan", "r:w2" }), fresh);
}

TEST(MuseumGraphLayout, AllPinnedFastPath)
{
    const MuseumGraph graph = starOfFour();
    const MuseumPositions saved { { "k:hub", { 1, 2 } }, { "r:a", { 3, 4 } }, { "r:b", { 5, 6 } },
        { "r:c", { 7, 8 } } };
    MuseumPositions withExtra = saved;
    withExtra["r:gone"] = { 9, 9 };
    // With a finite saved position for each of the four nodes, the result is the saved map without
    // r:gone, which is no node of the graph.
    EXPECT_EQ(layOut(graph, withExtra, { "k:hub", "r:a", "r:b", "r:c" }), saved);
    EXPECT_TRUE(layOut(MuseumGraph {}, saved, { "k:hub" }).empty());
}

TEST(MuseumGraphLayout, CancelledLayoutReturnsNothing)
{
    CancellationToken token;
    token.cancel();
    for (const MuseumGraph& graph : { starOfFour(), graphtest::twoDomainGraph() }) {
        const auto result = Layout::clusteredPositions(graph, {}, {}, 100, token);
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().isCancelled());
    }
}

TEST(MuseumGraphLayout, Signature)
{
    EXPECT_EQ(Layout::signature(MuseumGraph {}), "cbf29ce484222325");
    const MuseumGraph graph = graphtest::twoDomainGraph();
    const QString base = Layout::signature(graph);

    const auto same = [&](const char* name, auto change) {
        MuseumGraph changed = graph;
        change(changed);
        EXPECT_EQ(Layout::signature(changed), base) << name;
    };
    const auto differs = [&](const char* name, auto change) {
        MuseumGraph changed = graph;
        change(changed);
        EXPECT_NE(Layout::signature(changed), base) << name;
    };
    same("nodes reversed", [](MuseumGraph& g) { std::reverse(g.nodes.begin(), g.nodes.end()); });
    same("edges reversed", [](MuseumGraph& g) { std::reverse(g.edges.begin(), g.edges.end()); });
    same("titles and degrees", [](MuseumGraph& g) {
        g.nodes[0].title = "Other";
        g.nodes[1].degree = 40;
        g.nodes[2].colorSlot = 9;
    });
    differs("folder", [](MuseumGraph& g) { g.nodes.back().projectFolder = "Elsewhere"; });
    differs("bridge flag",
        [](MuseumGraph& g) { g.nodes[0].isCrossProjectBridge = !g.nodes[0].isCrossProjectBridge; });
    // Both ends are already nodes of the graph but not joined, so the new edge alone has to alter
    // the signature.
    differs("added edge", [](MuseumGraph& g) { g.edges.append(MuseumGraphEdge { "k:garden", "r:w1" }); });
    // The repeated pair adds no new connection, yet it counts: the signature covers the list of
    // edges with duplicates, though not their order.
    differs("repeated edge", [](MuseumGraph& g) { g.edges.append(g.edges.front()); });
    differs("removed edge", [](MuseumGraph& g) { g.edges.removeLast(); });
}

TEST(MuseumGraphLayout, PackRings)
{
    EXPECT_TRUE(Layout::pack({}, 110, {})->empty());
    const auto single = Layout::pack({ { 4, 80, std::nullopt } }, 110, {});
    EXPECT_EQ(single->at(4), MuseumPoint({ 0, 0 }));

    // Radii 100 and 50 with a gap of 110 need centres at least 260 apart; disc 1 lands at 275, at
    // angle 0.3 around disc 0.
    const auto two = Layout::pack({ { 1, 50, std::nullopt }, { 0, 100, std::nullopt } }, 110, {});
    ASSERT_TRUE(two);
    EXPECT_EQ(two->at(0), MuseumPoint({ 0, 0 }));
    EXPECT_EQ(two->at(1), MuseumPoint({ 275 * std::cos(0.3), 275 * std::sin(0.3) }));

    // Anchored discs go first and stay at their anchors, overlapping or not.
    const auto anchored = Layout::pack(
        { { 0, 100, std::nullopt }, { 1, 60, MuseumPoint { 10, 10 } }, { 2, 60, MuseumPoint { 20, 10 } } },
        110, {});
    EXPECT_EQ(anchored->at(1), MuseumPoint({ 10, 10 }));
    EXPECT_EQ(anchored->at(2), MuseumPoint({ 20, 10 }));
    const MuseumPoint free = anchored->at(0);
    EXPECT_GE(std::hypot(free.x - 10, free.y - 10), 110 + 100 + 60);
    EXPECT_GE(std::hypot(free.x - 20, free.y - 10), 110 + 100 + 60);
}

TEST(MuseumGraphLayout, RelaxForces)
{
    // At distance 10 the force is 14; at distance 50 it falls off as 900 / d², here 0.36.
    EXPECT_EQ(Layout::repulsion(10, 32, 32), 14);
    EXPECT_EQ(Layout::repulsion(50, 12, 12), 900.0 / 2500);

    MuseumGraphNode keyword;
    keyword.id = "k:a";
    MuseumGraphNode record;
    record.id = "r:b";
    record.kind = MuseumGraphNode::Kind::record;
    MuseumGraphNode other = keyword;
    other.id = "k:c";
    const Layout::NodeMap nodes { { "k:a", keyword }, { "r:b", record }, { "k:c", other } };
    const auto relaxed = [&](const QStringList& ids, const MuseumPositions& start,
                             const MuseumStringSet& pinned, int iterations, double radius = 1000) {
        // The edge is passed in each call, even when r:b is not among the ids, so relax has to
        // leave out springs with an absent end.
        auto result = Layout::relax(
            ids, nodes, { MuseumGraphEdge { "k:a", "r:b" } }, start, pinned, radius, iterations, {});
        EXPECT_TRUE(result);
        return result ? *result : MuseumPositions {};
    };
    const MuseumPositions start { { "k:a", { 3, 4 } }, { "r:b", { 40, -9 } } };
    EXPECT_EQ(relaxed({ "k:a", "r:b" }, start, {}, 0), start);
    EXPECT_EQ(relaxed({ "k:a" }, { { "k:a", { 0, 0 } } }, {}, 5), MuseumPositions({ { "k:a", { 0, 0 } } }));

    // Two coinciding keywords part along (cos 1, sin 1) from the first.
    const MuseumPositions parted
        = relaxed({ "k:a", "k:c" }, { { "k:a", { 0, 0 } }, { "k:c", { 0, 0 } } }, {}, 1);
    // The factors are grouped as written because the comparison is exact: 0.75 × (cos 1 × 14) and
    // (0.75 × cos 1) × 14 may differ in the last bit.
    EXPECT_EQ(parted.at("k:a"), MuseumPoint({ 0.75 * (std::cos(1.0) * 14), 0.75 * (std::sin(1.0) * 14) }));
    EXPECT_EQ(parted.at("k:c"), MuseumPoint({ 0.75 * -(std::cos(1.0) * 14), 0.75 * -(std::sin(1.0) * 14) }));

    // Pinned: exactly its start, while the other still moves.
    const MuseumPositions pinned = relaxed({ "k:a", "r:b" }, start, { "k:a" }, 30);
    EXPECT_EQ(pinned.at("k:a"), start.at("k:a"));
    EXPECT_NE(pinned.at("r:b"), start.at("r:b"));

    // A spring at its rest length of 75 pulls nothing: only the far
    // repulsion 900 / 75² and gravity act.
    const MuseumPositions rest
        = relaxed({ "k:a", "r:b" }, { { "k:a", { -37.5, 0 } }, { "r:b", { 37.5, 0 } } }, {}, 1);
    // Repulsion is 900 / 5625 = 0.16 to the left and gravity 37.5 × 0.008 = 0.3 to the right, so
    // the node moves by 0.75 × 0.14 = 0.105 to about -37.395.
    EXPECT_EQ(rest.at("k:a"), MuseumPoint({ -37.5 + 0.75 * (-(900.0 / 5625) - (-37.5 * 0.008)), 0 }));

    // Far outside its radius a node moves back by at most 14 × 0.75.
    const MuseumPositions walled = relaxed({ "k:a" }, { { "k:a", { 5000, 0 } } }, {}, 1, 100);
    EXPECT_EQ(walled.at("k:a"), MuseumPoint({ 5000 - 0.75 * 14, 0 }));
}

} // namespace
} // namespace velmora
