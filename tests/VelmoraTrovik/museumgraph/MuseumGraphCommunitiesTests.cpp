/*
 * Checks how MuseumGraphCommunities splits a graph into groups and how those groups name the nodes
 * for display. Most tests start from twoClusters(), whose expected split is known, and then
 * reorder it, add stray edges or cancel the work. detect() in this file unwraps the result for
 * tests that expect success, while the cancellation test calls the class directly.
 * effectiveNodeGroups() is checked both with two project domains and without them.
 */
#include "MuseumGraphTestSupport.h"

#include "VelmoraTrovik/museum/graph/MuseumGraphCommunities.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace velmora {
namespace {

using graphtest::addTopic;
using graphtest::buildAll;
using Group = MuseumGraphCommunities::Group;

// A failure is recorded, and an empty value is returned so that the calling test can go on without
// reading a missing result.
MuseumGraphCommunities detect(const MuseumGraph& graph)
{
    auto result = MuseumGraphCommunities::detect(graph, {});
    EXPECT_TRUE(result);
    return result ? *result : MuseumGraphCommunities {};
}

// Two complete keyword–record clusters joined by one edge, and a lone
// keyword node without edges.
MuseumGraph twoClusters()
{
    MuseumSnapshot snapshot;
    // The record y1 is the joint: a1 holds it as well as b1 and b2.
    addTopic(snapshot, "a1", { { "x1" }, { "x2" }, { "x3" }, { "x4" }, { "y1" } });
    addTopic(snapshot, "a2", { { "x1" }, { "x2" }, { "x3" }, { "x4" } });
    addTopic(snapshot, "b1", { { "y1" }, { "y2" }, { "y3" } });
    addTopic(snapshot, "b2", { { "y1" }, { "y2" }, { "y3" } });
    MuseumGraph graph = buildAll(snapshot);
    // Added by hand after the build, so the node list knows it but no edge does.
    MuseumGraphNode lone;
    lone.id = QStringLiteral("k:lone");
    graph.nodes.append(lone);
    return graph;
}

TEST(MuseumGraphCommunities, TwoDenseClustersSplitAndALoneNodeComesLast)
{
    const MuseumGraphCommunities communities = detect(twoClusters());
    ASSERT_EQ(communities.groups.size(), 3);
    // Groups come in falling size, here 6, 5 and 1, with their ids in sorted order.
    EXPECT_EQ(communities.groups[0], Group({ { "k:a1", "k:a2", "r:x1", "r:x2", "r:x3", "r:x4" }, 0 }));
    EXPECT_EQ(communities.groups[1], Group({ { "k:b1", "k:b2", "r:y1", "r:y2", "r:y3" }, 0 }));
    EXPECT_EQ(communities.groups[2], Group({ { "k:lone" }, 1 }));
    // Membership gives an index into groups. y1 has one edge to a1 and two into the second
    // cluster, so it falls to index 1.
    EXPECT_EQ(communities.membership.at("r:y1"), 1);
    // A group goes by its first id, so x2 is filed under k:a1.
    EXPECT_EQ(communities.nodeGroups().at("r:x2"), "k:a1");
    EXPECT_EQ(communities.nodeGroups().at("r:y1"), "k:b1");
    EXPECT_EQ(communities.nodeGroups().at("k:lone"), "k:lone");
}

TEST(MuseumGraphCommunities, SamePartitionUnderEveryShuffle)
{
    const MuseumGraph graph = twoClusters();
    const MuseumGraphCommunities expected = detect(graph);
    // The helpers take the list by value and change the copy, so the original graph stays as the
    // common start for all shuffles.
    const auto reversed = [](auto list) {
        std::reverse(list.begin(), list.end());
        return list;
    };
    const auto rotated = [](auto list, qsizetype by) {
        // The remainder keeps the step within the list, which must not be empty.
        std::rotate(list.begin(), list.begin() + by % list.size(), list.end());
        return list;
    };
    const auto interleaved = [](auto list) {
        // Even places first, then odd ones: 0 1 2 3 4 becomes 0 2 4 1 3.
        decltype(list) result;
        for (qsizetype i = 0; i < list.size(); i += 2)
            result.append(list[i]);
        for (qsizetype i = 1; i < list.size(); i += 2)
            result.append(list[i]);
        return result;
    };
    struct Case {
        const char* name;
        MuseumGraph graph;
    };
    std::vector<Case> cases;
    // Three node orders times three edge orders give nine graphs that differ only in the order of
    // their lists.
    for (int n = 0; n < 3; ++n) {
        for (int e = 0; e < 3; ++e) {
            MuseumGraph shuffled = graph;
            shuffled.nodes = n == 0 ? reversed(graph.nodes)
                : n == 1            ? rotated(graph.nodes, 5)
                                    : interleaved(graph.nodes);
            shuffled.edges = e == 0 ? reversed(graph.edges)
                : e == 1            ? rotated(graph.edges, 7)
                                    : interleaved(graph.edges);
            cases.push_back({ "shuffle", std::move(shuffled) });
        }
    }
    // The index tells which pairing failed, as i is 3n + e: shuffle 5 has rotated nodes and
    // interleaved edges.
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(detect(cases[i].graph), expected) << "shuffle " << i;
}

TEST(MuseumGraphCommunities, DuplicateSelfAndDanglingEdgesAreIgnored)
{
    const MuseumGraph graph = twoClusters();
    MuseumGraph noisy = graph;
    noisy.edges.append(graph.edges[3]);
    noisy.edges.append(graph.edges[0]);
    // No node is called r:ghost, so this edge has one loose end; the next one joins k:lone to
    // itself and must not change its group.
    noisy.edges.append(MuseumGraphEdge { "k:a1", "r:ghost" });
    noisy.edges.append(MuseumGraphEdge { "k:lone", "k:lone" });
    EXPECT_EQ(detect(noisy), detect(graph));
}

TEST(MuseumGraphCommunities, SmallShapes)
{
    EXPECT_EQ(detect(MuseumGraph {}), MuseumGraphCommunities {});

    // The records go in as c, a, b and come out sorted, in one group with their hub.
    MuseumSnapshot star;
    addTopic(star, "hub", { { "c" }, { "a" }, { "b" } });
    const MuseumGraphCommunities stars = detect(buildAll(star));
    ASSERT_EQ(stars.groups.size(), 1);
    EXPECT_EQ(stars.groups[0].ids, QStringList({ "k:hub", "r:a", "r:b", "r:c" }));
}

TEST(MuseumGraphCommunities, EffectiveGroupsWithTwoDomains)
{
    MuseumGraph graph = graphtest::twoDomainGraph();
    ASSERT_EQ(graph.projectDomains.size(), 2);
    // A node listed in both domains keeps the later one's key.
    graph.projectDomains[0].nodeIDs.insert("r:h2");
    const auto groups = MuseumGraphCommunities::effectiveNodeGroups(graph, {});
    ASSERT_TRUE(groups);
    EXPECT_EQ(groups->at("r:w1"), "domain:work");
    EXPECT_EQ(groups->at("k:garden"), "domain:home");
    EXPECT_EQ(groups->at("r:h2"), "domain:home");
    // A bridge belongs to no domain, so it gets a group made from its own id.
    EXPECT_EQ(groups->at("k:shared"), "bridge:k:shared");
    EXPECT_EQ(groups->size(), size_t(graph.nodes.size()));

    // These records name no folder, and the groups are then the ones detection finds.
    const MuseumGraph single = twoClusters();
    EXPECT_EQ(*MuseumGraphCommunities::effectiveNodeGroups(single, {}), detect(single).nodeGroups());
}

TEST(MuseumGraphCommunities, CancelledDetectionReturnsTheError)
{
    CancellationToken token;
    // Cancelled before the call, so the outcome does not hang on timing.
    token.cancel();
    const auto result = MuseumGraphCommunities::detect(twoClusters(), token);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().isCancelled());
    EXPECT_FALSE(MuseumGraphCommunities::effectiveNodeGroups(twoClusters(), token));
}

} // namespace
} // namespace velmora
