/*
 * Runs the drag simulation and the edge bends on small graphs whose numbers can be worked out by
 * hand. Motion cases space the nodes of a chain evenly on the x axis and build a MuseumGraphMotion
 * around k:a; with gaps of 100 the initial distances become the rest lengths, so the springs pull
 * nothing until a node moves. Influence falls with the hops from the start node and decides which
 * nodes and springs take part. Bend cases pass edges and positions to MuseumEdgeBends::compute and
 * look up the offsets by edge id.
 */
#include "MuseumGraphTestSupport.h"

#include "VelmoraTrovik/museum/graph/MuseumEdgeBends.h"
#include "VelmoraTrovik/museum/graph/MuseumGraphMotion.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velmora {
namespace {

using graphtest::addTopic;
using graphtest::buildAll;

// A chain k:a – r:1 – k:b – r:2 – k:c – r:3 – k:d, seven nodes, six hops.
MuseumGraph chain()
{
    MuseumSnapshot snapshot;
    addTopic(snapshot, "a", { { "1" } });
    // Records are matched by id, so "1" here and in topic a give one node r:1, which links the two
    // keywords.
    addTopic(snapshot, "b", { { "1" }, { "2" } });
    addTopic(snapshot, "c", { { "2" }, { "3" } });
    addTopic(snapshot, "d", { { "3" } });
    return buildAll(snapshot);
}

MuseumPositions spaced(const MuseumGraph& graph, double gap)
{
    MuseumPositions positions;
    const QStringList order { "k:a", "r:1", "k:b", "r:2", "k:c", "r:3", "k:d" };
    for (qsizetype i = 0; i < order.size(); ++i) {
        if (graph.neighbors.contains(order[i]))
            positions[order[i]] = { double(i) * gap, 0 };
    }
    return positions;
}

TEST(MuseumGraphMotion, InfluenceByHops)
{
    const MuseumGraph graph = chain();
    const MuseumGraphMotion motion(graph, spaced(graph, 100), "k:a", {});
    // The influence is 0.78 to the power of the hops, 0.78² = 0.6084 for k:b, and drops to 0 after
    // four hops instead of fading on.
    const std::vector<std::pair<QString, double>> table { { "k:a", 1 }, { "r:1", 0.78 }, { "k:b", 0.6084 },
        { "r:2", 0.474552 }, { "k:c", 0.37015056 }, { "r:3", 0 }, { "k:d", 0 } };
    for (const auto& [id, influence] : table) {
        const int index = motion.indexes.at(id);
        EXPECT_NEAR(motion.influence[size_t(index)], influence, 1e-12) << id.toStdString();
        EXPECT_EQ(motion.active.contains(index), influence > 0) << id.toStdString();
    }
    // Springs touching an active node; r:3–k:d is left out.
    EXPECT_EQ(motion.springs.size(), 5u);
    EXPECT_EQ(motion.masses[size_t(motion.indexes.at("k:b"))], 1 + 0.3 * std::log1p(2.0));
    EXPECT_EQ(motion.radii[size_t(motion.indexes.at("k:b"))], 26);
    EXPECT_EQ(motion.radii[size_t(motion.indexes.at("r:1"))], 11);
}

TEST(MuseumGraphMotion, RestLengthAndGroupFactors)
{
    MuseumGraph graph = chain();
    const MuseumPositions close = spaced(graph, 10);
    struct Case {
        const char* name;
        MuseumLayoutGroups groups;
        double strength;
    };
    const std::vector<Case> cases {
        { "no groups", {}, 1 },
        { "same group", { { "k:a", "g" }, { "r:1", "g" } }, 1 },
        { "other group", { { "k:a", "g" }, { "r:1", "h" } }, 0.2 },
        { "record without a group", { { "k:a", "g" } }, 0.2 },
        { "keyword without a group", { { "r:1", "g" } }, 1 },
    };
    for (const Case& c : cases) {
        graph.layoutGroups = c.groups;
        const MuseumGraphMotion motion(graph, close, "k:a", {});
        const MuseumGraphMotion::Spring& spring = motion.springs.front();
        EXPECT_EQ(motion.ids[spring.a], "k:a") << c.name;
        // The nodes are 10 apart, so the minimum rest length of 24 applies.
        EXPECT_EQ(spring.length, 24) << c.name;
        EXPECT_EQ(spring.strength, c.strength) << c.name;
    }
    // Long edges weaken to 180 / length, but never below 0.15.
    graph.layoutGroups.clear();
    const MuseumGraphMotion far(graph, spaced(graph, 400), "k:a", {});
    EXPECT_EQ(far.springs.front().strength, 180.0 / 400);
    const MuseumGraphMotion farther(graph, spaced(graph, 2000), "k:a", {});
    // 180 / 2000 would be 0.09, so the floor applies.
    EXPECT_EQ(farther.springs.front().strength, 0.15);
}

TEST(MuseumGraphMotion, OneStepAtSixtyFrames)
{
    const MuseumGraph graph = chain();
    MuseumGraphMotion motion(graph, spaced(graph, 100), "k:a", { { "r:1", { 1, 0 } } });
    // Springs at their rest lengths and nodes 100 apart: no force at all,
    // so k = 1 gives v = 0.8 × v and one move by it.
    motion.step({}, 1.0 / 60);
    const int r1 = motion.indexes.at("r:1");
    EXPECT_EQ(motion.velocities[size_t(r1)], MuseumPoint({ 0.8, 0 }));
    EXPECT_EQ(motion.points[size_t(r1)], MuseumPoint({ 100.8, 0 }));

    // The dragged node pulls its neighbour by the spring's stretch.
    MuseumGraphMotion drag(graph, spaced(graph, 100), "k:a", {});
    drag.move("k:a", { -50, 0 });
    EXPECT_EQ(drag.point("k:a"), MuseumPoint({ -50, 0 }));
    // k:a is passed as fixed, so the stretched spring moves r:1 and leaves the dragged node where
    // move put it.
    drag.step({ "k:a" }, 1.0 / 60);
    EXPECT_EQ(drag.point("k:a"), MuseumPoint({ -50, 0 }));
    // The distance is now 150 against a rest length of 100, so the force is 50 × 0.11 = 5.5.
    // Scaled by the influence 0.78, the mass of about 1.33 and the damping 0.8, it gives r:1 a
    // velocity of about -2.58.
    const double f = 1 * (150.0 - 100) * 0.11;
    const double mass = 1 + 0.3 * std::log1p(2.0);
    const double v = 0.8 * (0 + 1 * (-f) * 0.78 / mass);
    // The index found in the first motion holds here too, since both are built from the same
    // graph, positions and start node.
    EXPECT_EQ(drag.velocities[size_t(r1)], MuseumPoint({ v, 0 }));
    EXPECT_EQ(drag.point("r:1"), MuseumPoint({ 100 + v, 0 }));
    // Outside the active nodes nothing moves.
    EXPECT_EQ(drag.point("k:d"), MuseumPoint({ 600, 0 }));
}

TEST(MuseumGraphMotion, FixedNodesMovesAndQuietTime)
{
    const MuseumGraph graph = chain();
    MuseumGraphMotion motion(graph, spaced(graph, 100), "k:a", { { "k:a", { 5, 5 } } });
    motion.step({ "k:a" }, 1.0 / 60);
    EXPECT_EQ(motion.point("k:a"), MuseumPoint({ 0, 0 }));
    EXPECT_EQ(motion.velocities[size_t(motion.indexes.at("k:a"))], MuseumPoint({ 0, 0 }));

    // At rest, quiet time grows by the clamped frame time.
    EXPECT_EQ(motion.quietTime, 1.0 / 60);
    // Frame times are clamped to between 1/1200 and 1/30, so 0 still adds a little and 1 adds no
    // more than 1/30.
    motion.step({}, 0);
    EXPECT_EQ(motion.quietTime, 1.0 / 60 + 1.0 / 1200);
    motion.step({}, 1);
    const double quiet = 1.0 / 60 + 1.0 / 1200 + 1.0 / 30;
    EXPECT_EQ(motion.quietTime, quiet);
    // A move, or a fast frame, breaks it.
    motion.move("k:a", { std::nan(""), 0 });
    EXPECT_EQ(motion.quietTime, quiet);
    motion.move("k:none", { 1, 1 });
    EXPECT_EQ(motion.quietTime, quiet);
    motion.move("k:a", { -300, 0 });
    EXPECT_EQ(motion.quietTime, 0);
    // k:a is not held fixed in this step and its spring is stretched from 100 to 400, so the nodes
    // move too fast to count as quiet.
    motion.step({}, 1.0 / 60);
    EXPECT_EQ(motion.quietTime, 0);

    MuseumGraphMotion empty(graph, {}, "k:a", {});
    EXPECT_TRUE(empty.ids.isEmpty());
    empty.step({}, 1.0 / 60);
    EXPECT_EQ(empty.quietTime, 1.0 / 60);
}

TEST(MuseumEdgeBends, OrdinaryEdgesBowByTheirKeyword)
{
    EXPECT_EQ(MuseumEdgeBends::side("k:k"), -1);
    QString even;
    QString odd;
    for (const QString& candidate : QStringList { "k:a", "k:b", "k:c", "k:d" })
        (MuseumEdgeBends::side(candidate) > 0 ? even : odd) = candidate;
    ASSERT_FALSE(even.isEmpty());
    ASSERT_FALSE(odd.isEmpty());
    MuseumGraph graph;
    graph.edges = { { even, "r:1" }, { odd, "r:1" }, { even, "r:gone" } };
    const auto offsets
        = MuseumEdgeBends::compute(graph, { { even, { 0, 0 } }, { odd, { 0, 0 } }, { "r:1", { 100, 0 } } });
    EXPECT_EQ(offsets.at(MuseumGraphEdge::idFor(even, "r:1")), MuseumPoint({ 0, 12 }));
    EXPECT_EQ(offsets.at(MuseumGraphEdge::idFor(odd, "r:1")), MuseumPoint({ 0, -12 }));
    EXPECT_FALSE(offsets.contains(MuseumGraphEdge::idFor(even, "r:gone")));
}

// Domain 0 around (0, 0), domain 1 around (1000, 0); two bridges from
// k:s (placed inside domain 0's set for its index) to records of domain 1.
MuseumGraph bridgeGraph()
{
    MuseumGraph graph;
    graph.projectDomains = { { "a", "A", 1, { "k:s", "r:a" } }, { "b", "B", 2, { "r:b1", "r:b2" } } };
    graph.edges = { { "k:s", "r:b1", true }, { "k:s", "r:b2", true }, { "k:s", "r:a", true } };
    return graph;
}

TEST(MuseumEdgeBends, BridgesBetweenDomainsShareLanes)
{
    // Centres (0, 0) and (1000, 0), so the normal is (0, 1); the bridges'
    // midpoints lie at y = 5 and y = 10: lanes 5 and 21, m = -5.5.
    MuseumGraph graph = bridgeGraph();
    // r:b3 has no edge; its y of -30 balances 10 and 20, which puts the centre of domain 1 at y =
    // 0.
    graph.projectDomains[1].nodeIDs.insert("r:b3");
    const MuseumPositions positions { { "k:s", { 0, 0 } }, { "r:a", { 0, 0 } }, { "r:b1", { 1000, 10 } },
        { "r:b2", { 1000, 20 } }, { "r:b3", { 1000, -30 } } };
    const auto offsets = MuseumEdgeBends::compute(graph, positions);
    const double l1 = std::hypot(1000.0, 10.0);
    const double l2 = std::hypot(1000.0, 20.0);
    // Shifted by m the lanes are -0.5 and 15.5, which is 5.5 below and above the midpoints 5 and
    // 10. The offsets carry twice that, 11, on top of a bow of 0.08 × length: about 69 and 91.
    EXPECT_EQ(offsets.at(MuseumGraphEdge::idFor("k:s", "r:b1")), MuseumPoint({ -0.0, 0.08 * l1 - 11 }));
    EXPECT_EQ(offsets.at(MuseumGraphEdge::idFor("k:s", "r:b2")), MuseumPoint({ -0.0, 0.08 * l2 + 11 }));
    // A bridge inside one domain bows as an ordinary edge; a lone bridge of
    // its group stays on its projection.
    EXPECT_EQ(offsets.at(MuseumGraphEdge::idFor("k:s", "r:a")), MuseumPoint({ 0, 0 }));
    MuseumGraph lone = graph;
    lone.edges.removeAt(1);
    const auto single = MuseumEdgeBends::compute(lone, positions);
    EXPECT_EQ(single.at(MuseumGraphEdge::idFor("k:s", "r:b1")), MuseumPoint({ 0, 0.08 * l1 }));
}

TEST(MuseumEdgeBends, CoincidentCentresAndMissingPositions)
{
    const MuseumPositions together { { "k:s", { 0, 0 } }, { "r:a", { 0, 0 } }, { "r:b1", { 0, 10 } },
        { "r:b2", { 0, -10 } } };
    const auto offsets = MuseumEdgeBends::compute(bridgeGraph(), together);
    // With both centres at (0, 0) there is no direction between the domains, hence no normal to
    // bow along; the bridges get zero offsets but keep their entries.
    EXPECT_EQ(offsets.at(MuseumGraphEdge::idFor("k:s", "r:b1")), MuseumPoint({ 0, 0 }));
    EXPECT_EQ(offsets.at(MuseumGraphEdge::idFor("k:s", "r:b2")), MuseumPoint({ 0, 0 }));

    // Without positions for domain 1 it gets no index: ordinary bows.
    const auto partial
        = MuseumEdgeBends::compute(bridgeGraph(), { { "k:s", { 0, 0 } }, { "r:a", { 0, 0 } } });
    // The edges to r:b1 and r:b2 lack a position at one end and are left out.
    EXPECT_EQ(partial.size(), 1u);
    EXPECT_TRUE(partial.contains(MuseumGraphEdge::idFor("k:s", "r:a")));
}

} // namespace
} // namespace velmora
