/*
 * Turns a museum snapshot into the keyword network and divides it into project domains. build
 * reads the topics once, creating nodes, edges and neighbour sets as excerpts pass the filters.
 * Facts that depend on the whole pass, such as degree and whether a keyword spans folders, are
 * filled in afterwards. computeProjectDomains runs last because it reads those finished node
 * fields. Folders are compared by folded name throughout, while a separate table keeps the name to
 * display.
 */
#include "VelmoraTrovik/museum/graph/MuseumGraph.h"

#include "VelmoraTrovik/museum/keywords/MuseumKeywordPalette.h"
#include "VelmoraTrovik/museum/text/MuseumShortRecordingPolicy.h"
#include "VelmoraTrovik/museum/text/MuseumTextForms.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"

#include <algorithm>

namespace velmora {

namespace {

// The prefixes keep a keyword and a record with the same raw id apart in maps that hold both
// kinds.
const QString kKeywordPrefix = QStringLiteral("k:");
const QString kRecordPrefix = QStringLiteral("r:");

using FolderTable = std::map<QString, QString, CodePointOrder>;

} // namespace

QString MuseumGraphEdge::idFor(const QString& keyword, const QString& record)
{
    return keyword + QChar(0x1F) + record;
}

QString MuseumGraphEdge::id() const
{
    return idFor(keyword, record);
}

// The id settles equal kind and degree, so nodes with distinct ids have one possible order
// whatever order they came in.
void sortMuseumGraphNodes(QList<MuseumGraphNode>& nodes)
{
    std::stable_sort(nodes.begin(), nodes.end(), [](const MuseumGraphNode& a, const MuseumGraphNode& b) {
        if (a.kind != b.kind)
            return a.kind == MuseumGraphNode::Kind::keyword;
        if (a.degree != b.degree)
            return a.degree > b.degree;
        return CodePointOrder {}(a.id, b.id);
    });
}

MuseumGraph MuseumGraph::build(const MuseumSnapshot& snapshot, const std::optional<MuseumStringSet>& folders,
    const std::optional<QDateTime>& since, AppLanguage language)
{
    // The palette works on a copy, so the slots it assigns do not reach the caller's snapshot.
    MuseumRules rules = snapshot.rules;
    MuseumKeywordPalette::assign(rules);
    std::map<QString, int, CodePointOrder> slots;
    for (const MuseumKeyword& keyword : rules.keywords) {
        if (keyword.colorSlot)
            slots.emplace(keyword.id, *keyword.colorSlot);
    }

    // When two listed folders fold alike, the later one supplies the display name.
    FolderTable folderTable;
    for (const QString& name : snapshot.folders)
        folderTable[MuseumIndex::folded(name)] = name;

    // An absent selection lets every folder through, whereas a present but empty one lets none
    // through.
    std::optional<MuseumStringSet> selectedKeys;
    if (folders) {
        selectedKeys.emplace();
        for (const QString& folder : *folders)
            selectedKeys->insert(MuseumIndex::folded(folder));
    }

    std::map<QString, MuseumGraphNode, CodePointOrder> nodesByID;
    QList<MuseumGraphEdge> edges;
    MuseumNeighbors neighbors;
    std::map<QString, QStringList, CodePointOrder> keywordFolderKeys;

    for (const MuseumTopic& topic : snapshot.topics) {
        if (!topic.keyword.isMaintained())
            continue;
        const QString k = kKeywordPrefix + topic.keyword.id;
        for (const MuseumExcerpt& excerpt : topic.focusedVisible()) {
            const MuseumSource& record = excerpt.source;
            if (isMuseumShortRecordingFolder(record.folder))
                continue;
            const QString key = MuseumIndex::folded(record.folder);
            if (selectedKeys && !selectedKeys->contains(key))
                continue;
            // A record dated exactly at the limit stays in.
            if (since && record.date < *since)
                continue;
            const QString r = kRecordPrefix + record.id;
            // A folder missing from the snapshot's list is added under the name of the first
            // record met in it. This also guarantees that the folderTable.at calls further down
            // find each key.
            const QString name = folderTable.try_emplace(key, record.folder).first->second;

            // Nodes are created only once an excerpt has passed the filters, so a keyword whose
            // excerpts are all filtered out leaves no isolated node.
            if (!nodesByID.contains(k)) {
                MuseumGraphNode node;
                node.id = k;
                node.title = topic.keyword.name;
                node.kind = MuseumGraphNode::Kind::keyword;
                node.referenceID = topic.keyword.id;
                const auto slot = slots.find(topic.keyword.id);
                node.colorSlot = slot == slots.end() ? 0 : slot->second;
                nodesByID.emplace(k, std::move(node));
            }
            if (!nodesByID.contains(r)) {
                MuseumGraphNode node;
                node.id = r;
                node.title = record.usesDefaultTitle ? LongSessionL10n::historyRecordingWord(language)
                                                     : record.title;
                node.kind = MuseumGraphNode::Kind::record;
                node.referenceID = record.id;
                node.projectFolder = name;
                node.projectNames = QStringList { name };
                node.isLowPriorityUnorganized = record.isUnorganizedRawTranscript;
                nodesByID.emplace(r, std::move(node));
            }
            // Folded keys are collected once each, so two spellings that fold alike count as one
            // folder and do not make the keyword a bridge.
            QStringList& keys = keywordFolderKeys[k];
            if (!keys.contains(key))
                keys.append(key);
            // The bridge flag starts as false because later excerpts may still add a second folder
            // to this keyword. It is set after the topic loop.
            edges.append(MuseumGraphEdge {
                k, r, false, excerpt.isUnorganizedFallback || record.isUnorganizedRawTranscript });
            neighbors[k].insert(r);
            neighbors[r].insert(k);
        }
    }

    // A keyword found in one folder belongs to it. One found in two, say A and B, becomes a bridge
    // with both names and an empty projectFolder, which keeps it out of the domains.
    for (const auto& [k, keys] : keywordFolderKeys) {
        MuseumGraphNode& node = nodesByID.at(k);
        QStringList names;
        for (const QString& key : keys)
            names.append(folderTable.at(key));
        std::stable_sort(names.begin(), names.end(), CodePointOrder {});
        node.projectNames = names;
        node.isCrossProjectBridge = keys.size() >= 2;
        node.projectFolder = keys.size() == 1 ? folderTable.at(keys.front()) : QString();
    }
    // Edges copy the flag from their keyword node, so this has to follow the loop that decides it.
    for (MuseumGraphEdge& edge : edges)
        edge.isCrossProjectBridge = nodesByID.at(edge.keyword).isCrossProjectBridge;

    MuseumGraph graph;
    for (auto& [id, node] : nodesByID) {
        const auto found = neighbors.find(id);
        // Degree counts distinct neighbours rather than edges, so a repeated keyword and record
        // pair would not raise it.
        node.degree = found == neighbors.end() ? 0 : int(found->second.size());
        graph.nodes.append(std::move(node));
    }
    sortMuseumGraphNodes(graph.nodes);
    std::stable_sort(edges.begin(), edges.end(),
        [](const MuseumGraphEdge& a, const MuseumGraphEdge& b) { return CodePointOrder {}(a.id(), b.id()); });
    graph.edges = std::move(edges);
    graph.neighbors = std::move(neighbors);
    // This reads graph.nodes, since the nodes in nodesByID have been moved from by now.
    graph.projectDomains = computeProjectDomains(graph.nodes, snapshot.folders);
    return graph;
}

QList<MuseumProjectDomain> MuseumGraph::computeProjectDomains(
    const QList<MuseumGraphNode>& nodes, const QStringList& folderOrder)
{
    // Only record nodes decide how many folders there are. With fewer than two there is nothing to
    // separate, and the result is empty.
    MuseumStringSet distinct;
    for (const MuseumGraphNode& node : nodes) {
        if (node.kind == MuseumGraphNode::Kind::record)
            distinct.insert(MuseumIndex::folded(node.projectFolder));
    }
    if (distinct.size() < 2)
        return {};

    FolderTable names;
    std::map<QString, MuseumStringSet, CodePointOrder> members;
    std::map<QString, int, CodePointOrder> counts;
    for (const MuseumGraphNode& node : nodes) {
        if (node.kind != MuseumGraphNode::Kind::record)
            continue;
        const QString key = MuseumIndex::folded(node.projectFolder);
        names.try_emplace(key, node.projectFolder);
        members[key].insert(node.id);
        counts[key] += 1;
    }
    // Keywords need a second pass because counts must already know every folder that holds a
    // record. A keyword whose folder has no record among these nodes joins no domain.
    for (const MuseumGraphNode& node : nodes) {
        if (node.kind != MuseumGraphNode::Kind::keyword || node.isCrossProjectBridge)
            continue;
        const QString key = MuseumIndex::folded(node.projectFolder);
        const auto count = counts.find(key);
        if (count != counts.end() && count->second > 0)
            members[key].insert(node.id);
    }

    // The first of two entries folding alike keeps its place.
    std::map<QString, qsizetype, CodePointOrder> positions;
    for (qsizetype i = 0; i < folderOrder.size(); ++i)
        positions.try_emplace(MuseumIndex::folded(folderOrder[i]), i);

    QStringList keys;
    for (const auto& entry : counts)
        keys.append(entry.first);
    // Unlisted folders share the rank just past the end of the list. With the order B, A and an
    // unlisted C, the ranks are 0, 1 and 2, so C comes last even if it has the most records. Count
    // and then key decide between several unlisted folders.
    const qsizetype absent = folderOrder.size();
    std::stable_sort(keys.begin(), keys.end(), [&](const QString& a, const QString& b) {
        if (!positions.empty()) {
            const auto pa = positions.find(a);
            const auto pb = positions.find(b);
            const qsizetype ia = pa == positions.end() ? absent : pa->second;
            const qsizetype ib = pb == positions.end() ? absent : pb->second;
            if (ia != ib)
                return ia < ib;
        }
        if (counts.at(a) != counts.at(b))
            return counts.at(a) > counts.at(b);
        return CodePointOrder {}(a, b);
    });

    QList<MuseumProjectDomain> domains;
    // names, counts and members were filled together for each record, so every key is present in
    // all three.
    for (const QString& key : keys)
        domains.append(MuseumProjectDomain { key, names.at(key), counts.at(key), members[key] });
    return domains;
}

} // namespace velmora
