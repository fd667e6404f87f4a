/*
 * Answers questions about a finished MuseumGraph without changing it: what to light up, which part
 * to show, what lies near a node and how two nodes connect. The walks in neighborhood() and path()
 * read the `neighbors` map, while the focus and the two filters go over the node and edge lists.
 * paths() is built on repeated path() calls, and pairKey() gives both the same name for an edge.
 * Results follow code-point order, so equal graphs give equal routes.
 */
#include "VelmoraTrovik/museum/graph/MuseumGraph.h"

#include <algorithm>
#include <deque>

namespace velmora {

namespace {

// Folder names in the order the domains have now, handed to computeProjectDomains when a smaller
// graph is derived from this one.
QStringList domainOrder(const QList<MuseumProjectDomain>& domains)
{
    QStringList order;
    for (const MuseumProjectDomain& domain : domains)
        order.append(domain.folderName);
    return order;
}

} // namespace

// The smaller id goes first, so the key ignores direction: ("b", "a") and ("a", "b") both give
// "a|b". Callers that fill `excluding` for path() must build their keys here.
QString MuseumGraph::pairKey(const QString& a, const QString& b)
{
    return CodePointOrder {}(b, a) ? b + u'|' + a : a + u'|' + b;
}

// A path that isn't empty wins over `selected`, which is then not looked at, and keywordColorSlot
// stays as it was.
MuseumGraphFocus::MuseumGraphFocus(
    const MuseumGraph& graph, const std::optional<QString>& selected, const QStringList& path)
{
    if (!path.isEmpty()) {
        MuseumStringSet pairs;
        for (qsizetype i = 0; i + 1 < path.size(); ++i) {
            const QString& a = path[i];
            const QString& b = path[i + 1];
            // Smaller id first, so a route walked backwards yields the same ids. A route a, b, c
            // gives two ids, a route of one node none.
            pairs.insert(
                CodePointOrder {}(b, a) ? MuseumGraphEdge::idFor(b, a) : MuseumGraphEdge::idFor(a, b));
        }
        const MuseumStringSet onPath(path.cbegin(), path.cend());
        // Going through the graph's own nodes drops route ids that the graph no longer holds.
        for (const MuseumGraphNode& node : graph.nodes) {
            if (onPath.contains(node.id))
                nodes.insert(node.id);
        }
        for (const MuseumGraphEdge& edge : graph.edges) {
            QString id = edge.id();
            if (pairs.contains(id))
                edges.insert(std::move(id));
        }
        return;
    }
    if (!selected)
        return;
    const auto node = std::find_if(graph.nodes.cbegin(), graph.nodes.cend(),
        [&](const MuseumGraphNode& candidate) { return candidate.id == *selected; });
    // A selection that is not in this graph leaves the focus empty, as no selection does.
    if (node == graph.nodes.cend())
        return;
    nodes.insert(*selected);
    if (node->kind == MuseumGraphNode::Kind::keyword)
        keywordColorSlot = node->colorSlot;
    for (const MuseumGraphEdge& edge : graph.edges) {
        if (edge.keyword != *selected && edge.record != *selected)
            continue;
        nodes.insert(edge.keyword);
        nodes.insert(edge.record);
        edges.insert(edge.id());
    }
}

// Keeps the bridging keywords, their edges and the records at those edges. Another keyword of a
// kept record is dropped together with its edge.
MuseumGraph MuseumGraph::crossProjectFiltered() const
{
    MuseumStringSet bridges;
    for (const MuseumGraphNode& node : nodes) {
        if (node.kind == MuseumGraphNode::Kind::keyword && node.isCrossProjectBridge)
            bridges.insert(node.id);
    }
    if (bridges.empty())
        return {};

    MuseumGraph result;
    // Starting from the bridges keeps one without edges; it ends up with degree 0.
    MuseumStringSet kept = bridges;
    for (const MuseumGraphEdge& edge : edges) {
        if (!bridges.contains(edge.keyword))
            continue;
        result.edges.append(edge);
        kept.insert(edge.record);
        // Entered in both directions, because path() and neighborhood() follow an edge from
        // whichever end they reach first.
        result.neighbors[edge.keyword].insert(edge.record);
        result.neighbors[edge.record].insert(edge.keyword);
    }
    for (const MuseumGraphNode& node : nodes) {
        if (!kept.contains(node.id))
            continue;
        MuseumGraphNode copy = node;
        const auto found = result.neighbors.find(node.id);
        // Counted anew within the result: a record with five keywords, two of them bridges, gets
        // degree 2.
        copy.degree = found == result.neighbors.end() ? 0 : int(found->second.size());
        result.nodes.append(std::move(copy));
    }
    sortMuseumGraphNodes(result.nodes);
    result.projectDomains = computeProjectDomains(result.nodes, domainOrder(projectDomains));
    for (const auto& [id, group] : layoutGroups) {
        if (kept.contains(id))
            result.layoutGroups.emplace(id, group);
    }
    return result;
}

// Nodes keep their order and their degree from the full graph. `neighbors` and `layoutGroups` are
// copied whole, so path() and neighborhood() on the result still walk through ids outside `ids`.
MuseumGraph MuseumGraph::subset(const MuseumStringSet& ids) const
{
    MuseumGraph result;
    for (const MuseumGraphNode& node : nodes) {
        if (ids.contains(node.id))
            result.nodes.append(node);
    }
    for (const MuseumGraphEdge& edge : edges) {
        if (ids.contains(edge.keyword) && ids.contains(edge.record))
            result.edges.append(edge);
    }
    result.projectDomains = computeProjectDomains(result.nodes, domainOrder(projectDomains));
    result.neighbors = neighbors;
    result.layoutGroups = layoutGroups;
    return result;
}

// Grows outwards one hop per round. In a chain a-b-c-d, depth 2 from a gives a, b and c; depth 0
// gives a alone, and an id without a `neighbors` entry gives an empty set.
MuseumStringSet MuseumGraph::neighborhood(const QString& id, int depth) const
{
    if (!neighbors.contains(id))
        return {};
    MuseumStringSet result { id };
    MuseumStringSet frontier { id };
    for (int round = 0; round < depth; ++round) {
        // Collected apart from `frontier`, so nodes found in this round are expanded in the next
        // one and a round stays one hop.
        MuseumStringSet fresh;
        for (const QString& node : frontier) {
            const auto found = neighbors.find(node);
            if (found == neighbors.end())
                continue;
            for (const QString& next : found->second) {
                if (!result.contains(next))
                    fresh.insert(next);
            }
        }
        if (fresh.empty())
            break;
        result.insert(fresh.cbegin(), fresh.cend());
        frontier = std::move(fresh);
    }
    return result;
}

// Breadth-first search, so the route has the fewest hops; among equals the code-point order of the
// neighbours decides. `excluding` holds pairKey() values of edges that may not be used. Empty when
// an end is unknown or cannot be reached.
QStringList MuseumGraph::path(const QString& from, const QString& to, const MuseumStringSet& excluding) const
{
    if (!neighbors.contains(from) || !neighbors.contains(to))
        return {};
    if (from == to)
        return { from };
    std::deque<QString> queue { from };
    MuseumStringSet visited { from };
    std::map<QString, QString, CodePointOrder> parents;
    while (!queue.empty()) {
        const QString current = queue.front();
        queue.pop_front();
        const auto found = neighbors.find(current);
        if (found == neighbors.end())
            continue;
        // The set keeps code-point order already.
        for (const QString& next : found->second) {
            if (excluding.contains(pairKey(current, next)))
                continue;
            // Marked when found, not when taken from the queue, so a node keeps its first parent,
            // the one on a shortest way.
            if (!visited.insert(next).second)
                continue;
            parents[next] = current;
            if (next == to) {
                QStringList route { to };
                // `from` was visited at the start and so has no parent, which ends the walk back.
                // With parents b→a and c→b the list grows c, b, a and is then reversed.
                for (auto parent = parents.find(to); parent != parents.end();
                     parent = parents.find(route.back()))
                    route.append(parent->second);
                std::reverse(route.begin(), route.end());
                return route;
            }
            queue.push_back(next);
        }
    }
    return {};
}

// The shortest route plus detours, each found by barring one edge of that route. For a, b, c the
// search runs again without a|b, then without b|c. Equal ends give the single route of one node.
QList<QList<QString>> MuseumGraph::paths(const QString& from, const QString& to) const
{
    constexpr qsizetype kMaxRoutes = 5;
    const QStringList first = path(from, to);
    if (first.isEmpty())
        return {};
    QList<QStringList> routes { first };
    for (qsizetype i = 0; i + 1 < first.size() && routes.size() < kMaxRoutes; ++i) {
        const QStringList alternative = path(from, to, MuseumStringSet { pairKey(first[i], first[i + 1]) });
        // Barring different edges can lead to the same detour, which is listed once.
        if (!alternative.isEmpty() && !routes.contains(alternative))
            routes.append(alternative);
    }
    // Fewer hops first, then the joined ids in code-point order.
    std::stable_sort(routes.begin(), routes.end(), [](const QStringList& a, const QStringList& b) {
        if (a.size() != b.size())
            return a.size() < b.size();
        return CodePointOrder {}(a.join(QString()), b.join(QString()));
    });
    if (routes.size() > kMaxRoutes)
        routes.resize(kMaxRoutes);
    return routes;
}

} // namespace velmora
