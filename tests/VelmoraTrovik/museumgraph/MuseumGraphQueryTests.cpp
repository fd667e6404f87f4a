/*
 * Queries small graphs for focus, filters, neighbourhoods and routes, and compares most results as
 * whole sets or lists. The graphs come from snapshots built with graphtest, so node ids are the
 * topic and record ids with k: or r: in front, and edgeID names an edge from those full ids. The
 * square has two equally long routes between its keywords, which makes the choice of route
 * visible.
 */
#include "MuseumGraphTestSupport.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using graphtest::addTopic;
using graphtest::buildAll;

QString edgeID(const char* keyword, const char* record)
{
    return MuseumGraphEdge::idFor(QString::fromUtf8(keyword), QString::fromUtf8(record));
}

TEST(MuseumGraphFocus, PathSelectionAndUnknownIDs)
{
    MuseumGraph graph = graphtest::squareGraph();
    graph.nodes[0].colorSlot = 7; // k:a
    struct Case {
        const char* name;
        std::optional<QString> selected;
        QStringList path;
        MuseumStringSet nodes;
        MuseumStringSet edges;
        std::optional<int> slot;
    };
    // A path puts only its listed nodes and the edges along it in focus, without neighbours, and
    // gives no colour slot even when k:a is on it. A selection brings in its direct neighbours,
    // and unknown ids drop out.
    const std::vector<Case> cases {
        { "path wins over the selection", QStringLiteral("r:y"), { "k:a", "r:x", "k:b" },
            { "k:a", "k:b", "r:x" }, { edgeID("k:a", "r:x"), edgeID("k:b", "r:x") }, std::nullopt },
        { "path with an unknown node", std::nullopt, { "k:a", "r:zz" }, { "k:a" }, {}, std::nullopt },
        { "one-element path", std::nullopt, { "r:x" }, { "r:x" }, {}, std::nullopt },
        { "selected keyword", QStringLiteral("k:a"), {}, { "k:a", "r:x", "r:y" },
            { edgeID("k:a", "r:x"), edgeID("k:a", "r:y") }, 7 },
        { "selected record", QStringLiteral("r:x"), {}, { "k:a", "k:b", "r:x" },
            { edgeID("k:a", "r:x"), edgeID("k:b", "r:x") }, std::nullopt },
        { "unknown selection", QStringLiteral("k:none"), {}, {}, {}, std::nullopt },
        { "nothing", std::nullopt, {}, {}, {}, std::nullopt },
    };
    for (const Case& c : cases) {
        const MuseumGraphFocus focus(graph, c.selected, c.path);
        EXPECT_EQ(focus.nodes, c.nodes) << c.name;
        EXPECT_EQ(focus.edges, c.edges) << c.name;
        EXPECT_EQ(focus.keywordColorSlot, c.slot) << c.name;
    }
}

TEST(MuseumGraphQueries, CrossProjectFiltered)
{
    // Both records of the square lie in the default folder Work, so nothing crosses folders and
    // the result equals an empty graph.
    EXPECT_EQ(graphtest::squareGraph().crossProjectFiltered(), MuseumGraph {});

    MuseumSnapshot snapshot;
    snapshot.folders = { QStringLiteral("Work"), QStringLiteral("Home") };
    addTopic(snapshot, "bridge", { { "w", "Work" }, { "h", "Home" } });
    addTopic(snapshot, "local", { { "w", "Work" }, { "w2", "Work" } });
    MuseumGraph graph = buildAll(snapshot);
    graph.layoutGroups = { { "k:bridge", "g1" }, { "k:local", "g2" }, { "r:w", "g1" } };
    const MuseumGraph filtered = graph.crossProjectFiltered();
    QStringList ids;
    for (const MuseumGraphNode& node : filtered.nodes) {
        ids.append(node.id);
        // Degrees are counted anew: r:w belongs to both keywords in the full graph, but k:local is
        // filtered out, which leaves 1.
        EXPECT_EQ(node.degree, node.id == "k:bridge" ? 2 : 1) << node.id.toStdString();
    }
    EXPECT_EQ(ids, QStringList({ "k:bridge", "r:h", "r:w" }));
    EXPECT_EQ(filtered.edges.size(), 2);
    EXPECT_EQ(filtered.neighbors.at("r:w"), MuseumStringSet({ "k:bridge" }));
    EXPECT_EQ(filtered.layoutGroups, MuseumLayoutGroups({ { "k:bridge", "g1" }, { "r:w", "g1" } }));
    ASSERT_EQ(filtered.projectDomains.size(), 2);
    EXPECT_EQ(filtered.projectDomains[0].folderName, "Work");
    // w2 hangs on k:local alone and goes with it, so the Work domain is reduced to r:w.
    EXPECT_EQ(filtered.projectDomains[0].nodeIDs, MuseumStringSet({ "r:w" }));
}

TEST(MuseumGraphQueries, SubsetKeepsWholeGraphNeighbours)
{
    const MuseumGraph graph = graphtest::squareGraph();
    const MuseumGraph subset = graph.subset({ "k:a", "r:x" });
    ASSERT_EQ(subset.nodes.size(), 2);
    EXPECT_EQ(subset.nodes[0].degree, 2); // not recomputed
    ASSERT_EQ(subset.edges.size(), 1);
    EXPECT_EQ(subset.edges[0].id(), edgeID("k:a", "r:x"));
    // Unlike the cross-project filter, subset keeps the neighbour sets of the whole graph, so they
    // may name nodes it no longer holds, here k:b and r:y.
    EXPECT_EQ(subset.neighbors, graph.neighbors);
    EXPECT_TRUE(subset.projectDomains.isEmpty());
}

TEST(MuseumGraphQueries, Neighbourhoods)
{
    MuseumSnapshot snapshot;
    addTopic(snapshot, "a", { { "x" } });
    addTopic(snapshot, "b", { { "x" }, { "y" } });
    addTopic(snapshot, "c", { { "y" } });
    const MuseumGraph graph = buildAll(snapshot);
    struct Case {
        QString id;
        int depth;
        MuseumStringSet expected;
    };
    // The snapshot forms the line a–x–b–y–c. Two hops from k:a end at k:b, a negative depth counts
    // as 0, and a depth beyond the four hops available gives the whole line.
    const std::vector<Case> cases {
        { "k:a", 2, { "k:a", "k:b", "r:x" } },
        { "k:a", 0, { "k:a" } },
        { "k:a", -1, { "k:a" } },
        { "k:a", 9, { "k:a", "k:b", "k:c", "r:x", "r:y" } },
        { "k:none", 2, {} },
    };
    for (const Case& c : cases)
        EXPECT_EQ(graph.neighborhood(c.id, c.depth), c.expected) << c.id.toStdString() << " " << c.depth;
}

TEST(MuseumGraphQueries, RoutesOnTheSquareAndBeyond)
{
    const MuseumGraph square = graphtest::squareGraph();
    EXPECT_EQ(square.path("k:a", "k:b"), QStringList({ "k:a", "r:x", "k:b" }));
    // pairKey orders its two ids, so the blocked edge may be given from either end; without
    // k:a–r:x the route has to take r:y.
    EXPECT_EQ(square.path("k:a", "k:b", { MuseumGraph::pairKey("r:x", "k:a") }),
        QStringList({ "k:a", "r:y", "k:b" }));
    EXPECT_EQ(
        square.paths("k:a", "k:b"), QList<QStringList>({ { "k:a", "r:x", "k:b" }, { "k:a", "r:y", "k:b" } }));
    EXPECT_EQ(square.path("k:a", "k:a"), QStringList({ "k:a" }));
    EXPECT_EQ(square.paths("k:a", "k:a"), QList<QStringList>({ { "k:a" } }));
    EXPECT_EQ(MuseumGraph::pairKey("r:x", "k:a"), "k:a|r:x");

    MuseumSnapshot apart;
    addTopic(apart, "a", { { "x" } });
    addTopic(apart, "b", { { "y" } });
    const MuseumGraph disconnected = buildAll(apart);
    EXPECT_TRUE(disconnected.path("k:a", "k:b").isEmpty());
    EXPECT_TRUE(disconnected.paths("k:a", "k:b").isEmpty());
    EXPECT_TRUE(disconnected.path("k:a", "k:none").isEmpty());
    // A known node has a route to itself, but an unknown id has none, even when start and end are
    // equal.
    EXPECT_TRUE(disconnected.path("k:none", "k:none").isEmpty());
}

} // namespace
} // namespace velmora
