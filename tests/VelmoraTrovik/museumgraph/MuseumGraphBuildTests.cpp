/*
 * Builds graphs from small hand-made snapshots and checks the nodes, edges, neighbours and project
 * domains that come out. Most tests fill a MuseumSnapshot with addTopic(), run buildAll() and look
 * nodes up by id, where "k:" marks a keyword and "r:" a record. The folder and date filters go
 * through MuseumGraph::build() directly, and the order of domains is tested on bare nodes without
 * a snapshot.
 */
#include "MuseumGraphTestSupport.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using graphtest::addTopic;
using graphtest::buildAll;
using graphtest::day;
using graphtest::Rec;

// The pointer leads into graph.nodes, so it holds only while that graph lives and its node list is
// unchanged. It is null when no node has the id.
const MuseumGraphNode* findNode(const MuseumGraph& graph, const QString& id)
{
    for (const MuseumGraphNode& node : graph.nodes) {
        if (node.id == id)
            return &node;
    }
    return nullptr;
}

// Keeps the graph's own order, which is what the order test compares.
QStringList nodeIDs(const MuseumGraph& graph)
{
    QStringList ids;
    for (const MuseumGraphNode& node : graph.nodes)
        ids.append(node.id);
    return ids;
}

TEST(MuseumGraphBuild, BridgesAndFoldersThatDifferOnlyInCase)
{
    MuseumSnapshot snapshot;
    snapshot.folders = { QStringLiteral("Work"), QStringLiteral("Home") };
    addTopic(snapshot, "bridge", { { "1", "Work" }, { "2", "Home" } });
    // Lower case, full-width letters and a leading space all fold to the listed "Work", so this
    // topic counts as lying in one folder and is no bridge.
    addTopic(snapshot, "cased", { { "3", "work" }, { "4", QStringLiteral(" Ｗｏｒｋ") } });
    const MuseumGraph graph = buildAll(snapshot);

    const MuseumGraphNode* bridge = findNode(graph, "k:bridge");
    ASSERT_TRUE(bridge);
    EXPECT_TRUE(bridge->isCrossProjectBridge);
    // A bridge belongs to no single folder, so the field stays empty and the names carry both.
    // They come out as Home, Work although the snapshot lists Work first.
    EXPECT_TRUE(bridge->projectFolder.isEmpty());
    EXPECT_EQ(bridge->projectNames, QStringList({ "Home", "Work" }));

    const MuseumGraphNode* cased = findNode(graph, "k:cased");
    ASSERT_TRUE(cased);
    EXPECT_FALSE(cased->isCrossProjectBridge);
    EXPECT_EQ(cased->projectFolder, "Work");
    EXPECT_EQ(cased->projectNames, QStringList({ "Work" }));
    // The folder table's spelling names the record's folder too.
    EXPECT_EQ(findNode(graph, "r:3")->projectFolder, "Work");

    // An edge takes the flag from its keyword, so both edges of k:bridge have it and those of
    // k:cased do not.
    for (const MuseumGraphEdge& edge : graph.edges)
        EXPECT_EQ(edge.isCrossProjectBridge, edge.keyword == "k:bridge") << edge.id().toStdString();
    // Work counts records 1, 3 and 4 but holds four ids, since k:cased is a member too. The bridge
    // keyword is in neither domain, which leaves Home with r:2 alone.
    ASSERT_EQ(graph.projectDomains.size(), 2);
    EXPECT_EQ(graph.projectDomains[0].folderName, "Work");
    EXPECT_EQ(graph.projectDomains[0].recordCount, 3);
    EXPECT_EQ(graph.projectDomains[0].nodeIDs, MuseumStringSet({ "k:cased", "r:1", "r:3", "r:4" }));
    EXPECT_EQ(graph.projectDomains[1].nodeIDs, MuseumStringSet({ "r:2" }));
}

TEST(MuseumGraphBuild, WhichRecordsEnter)
{
    MuseumSnapshot snapshot;
    addTopic(snapshot, "k",
        { { "short", QStringLiteral("短录音") }, { "old", "Work", 1 }, { "edge", "Work", 5 },
            { "new", "Home", 9 } });
    // The record "edge" lies on this very day, which shows that the bound is inclusive.
    const QDateTime since = day(5);
    struct Case {
        const char* name;
        // No value means no folder filter, while an empty set is a filter that lets nothing
        // through.
        std::optional<MuseumStringSet> folders;
        std::optional<QDateTime> since;
        QStringList records;
    };
    const std::vector<Case> cases {
        { "everything", std::nullopt, std::nullopt, { "r:edge", "r:new", "r:old" } },
        { "empty folders", MuseumStringSet {}, std::nullopt, {} },
        { "folded folder", MuseumStringSet { QStringLiteral(" work") }, std::nullopt, { "r:edge", "r:old" } },
        { "short folder chosen", MuseumStringSet { QStringLiteral("短录音") }, std::nullopt, {} },
        { "since keeps its own day", std::nullopt, since, { "r:edge", "r:new" } },
    };
    for (const Case& c : cases) {
        const MuseumGraph graph = MuseumGraph::build(snapshot, c.folders, c.since, AppLanguage::en);
        QStringList records;
        for (const MuseumGraphNode& node : graph.nodes) {
            if (node.kind == MuseumGraphNode::Kind::record)
                records.append(node.id);
        }
        // Node order is not the matter here, so the ids are sorted to match the alphabetical lists
        // above.
        records.sort();
        EXPECT_EQ(records, c.records) << c.name;
        // With no record let in, the keyword goes too: the graph equals a default one instead of
        // keeping k as a lone node.
        if (c.records.isEmpty()) {
            EXPECT_EQ(graph, MuseumGraph {}) << c.name;
        }
    }
}

TEST(MuseumGraphBuild, DefaultTitlesInEachLanguage)
{
    MuseumSnapshot snapshot;
    // The last flag of "d" asks for a default title, which follows the language; "own" keeps its
    // title in all three.
    addTopic(snapshot, "k", { { "d", "Work", 0, false, true }, { "own", "Work" } });
    const std::vector<std::pair<AppLanguage, QString>> cases {
        { AppLanguage::zhCN, QStringLiteral("录音") },
        { AppLanguage::zhTW, QStringLiteral("錄音") },
        { AppLanguage::en, QStringLiteral("Recording") },
    };
    for (const auto& [language, title] : cases) {
        const MuseumGraph graph = buildAll(snapshot, language);
        EXPECT_EQ(findNode(graph, "r:d")->title, title);
        EXPECT_EQ(findNode(graph, "r:own")->title, "Title own");
    }
}

TEST(MuseumGraphBuild, NodeOrderDegreesEdgesAndFlags)
{
    MuseumSnapshot snapshot;
    // B is listed first although it has one record and A has two, so the domain order checked at
    // the end cannot come from the counts.
    snapshot.folders = { QStringLiteral("B"), QStringLiteral("A") };
    addTopic(snapshot, "one", { { "r5", "A" }, { "r2", "A" } });
    addTopic(snapshot, "two", { { "r5", "A" }, { "r2", "A" } });
    addTopic(snapshot, "three", { { "r5", "A" } });
    addTopic(snapshot, "four", { { "r5", "A" } });
    addTopic(snapshot, "five", { { "r5", "A", 0, true } });
    addTopic(snapshot, "other", { { "b1", "B" } });
    // The reference is used before the next addTopic(), which may move the stored topics. A
    // disabled keyword and one pending review both stay out, and so does r9, which only they
    // mention.
    MuseumTopic& off = addTopic(snapshot, "off", { { "r9", "A" } });
    off.keyword.enabled = false;
    MuseumTopic& pending = addTopic(snapshot, "pending", { { "r9", "A" } });
    pending.keyword.pendingReview = true;
    // This is the excerpt of r2 under "one", so the edge from k:one to r:r2 must turn out low in
    // priority.
    snapshot.topics[0].excerpts[1].isUnorganizedFallback = true;

    const MuseumGraph graph = buildAll(snapshot);
    // Keywords come before records, and within each kind the higher degree comes first, then the
    // lower id. So k:one and k:two with degree 2 precede the four keywords of degree 1, which
    // follow alphabetically.
    EXPECT_EQ(nodeIDs(graph),
        QStringList({ "k:one", "k:two", "k:five", "k:four", "k:other", "k:three", "r:r5", "r:r2", "r:b1" }));
    EXPECT_EQ(findNode(graph, "r:r5")->degree, 5);
    EXPECT_EQ(findNode(graph, "r:r2")->degree, 2);
    EXPECT_EQ(findNode(graph, "k:one")->degree, 2);
    // The six active topics give 2 + 2 + 1 + 1 + 1 + 1 edges.
    EXPECT_EQ(graph.edges.size(), 8);
    for (qsizetype i = 1; i < graph.edges.size(); ++i)
        EXPECT_TRUE(CodePointOrder {}(graph.edges[i - 1].id(), graph.edges[i].id()));
    EXPECT_EQ(graph.edges[0].id(), QStringLiteral("k:five\x1Fr:r5"));
    EXPECT_TRUE(graph.edges[0].isLowPriority);
    // The record node made by the first topic is kept as it was.
    EXPECT_FALSE(findNode(graph, "r:r5")->isLowPriorityUnorganized);
    for (const MuseumGraphEdge& edge : graph.edges) {
        if (edge.keyword == "k:one" && edge.record == "r:r2") {
            EXPECT_TRUE(edge.isLowPriority);
        }
    }
    // Neighbour sets must agree with the degrees and run both ways: if one node lists another, the
    // other lists it back.
    for (const auto& [id, neighbours] : graph.neighbors) {
        EXPECT_EQ(int(neighbours.size()), findNode(graph, id)->degree);
        for (const QString& other : neighbours)
            EXPECT_TRUE(graph.neighbors.at(other).contains(id));
    }
    // The palette gives every maintained keyword its own slot.
    MuseumStringSet slots;
    for (const MuseumGraphNode& node : graph.nodes) {
        if (node.kind == MuseumGraphNode::Kind::keyword)
            slots.insert(QString::number(node.colorSlot));
    }
    // One slot for each of one, two, three, four, five and other; a shared slot would make the set
    // smaller.
    EXPECT_EQ(slots.size(), 6u);
    // The snapshot's folder order wins over record counts.
    ASSERT_EQ(graph.projectDomains.size(), 2);
    EXPECT_EQ(graph.projectDomains[0].folderName, "B");
    EXPECT_EQ(graph.projectDomains[1].folderName, "A");
}

TEST(MuseumGraphBuild, ProjectDomainOrder)
{
    auto record = [](const QString& id, const QString& folder) {
        MuseumGraphNode node;
        node.id = id;
        node.kind = MuseumGraphNode::Kind::record;
        node.projectFolder = folder;
        return node;
    };
    // Big has two records and the other folders one each. Without an order Big leads and the ties
    // run Also, Listed, Solo; with one, Listed and Solo keep their given places ahead of Big.
    const QList<MuseumGraphNode> nodes { record("r:1", "Solo"), record("r:2", "Big"), record("r:3", "Big"),
        record("r:4", "Listed"), record("r:5", "Also") };
    struct Case {
        const char* name;
        QStringList order;
        QStringList expected;
    };
    const std::vector<Case> cases {
        { "no order: count, then key", {}, { "Big", "Also", "Listed", "Solo" } },
        { "listed first, the rest by count", { "Listed", "Solo" }, { "Listed", "Solo", "Big", "Also" } },
    };
    for (const Case& c : cases) {
        QStringList names;
        for (const MuseumProjectDomain& domain : MuseumGraph::computeProjectDomains(nodes, c.order))
            names.append(domain.folderName);
        EXPECT_EQ(names, c.expected) << c.name;
    }
    // "A" and "a" fold into one folder, and a single folder yields no domains at all.
    EXPECT_TRUE(MuseumGraph::computeProjectDomains({ record("r:1", "A"), record("r:2", "a") }, {}).isEmpty());
}

} // namespace
} // namespace velmora
