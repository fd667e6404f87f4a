/*
 * Splits the network into groups of closely linked nodes for the layout. detect weights the edges,
 * separates connected components, and within each one moves nodes between communities while that
 * improves a modularity-style score. It then cuts communities that are no longer connected and
 * numbers the resulting groups. effectiveNodeGroups uses project domains when there are at least
 * two and falls back to detect otherwise. Nodes are handled as indexes into the sorted id list, so
 * the result does not depend on input order.
 */
#include "VelmoraTrovik/museum/graph/MuseumGraphCommunities.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <vector>

namespace velmora {

namespace {

constexpr int kMaxSweeps = 24;
constexpr int kCheckEvery = 128;
// A move must gain more than this, so rounding noise cannot push a node back and forth between
// equal communities.
constexpr double kMinGain = 1e-10;

struct Neighbor {
    int index;
    double weight;
};

} // namespace

// Cancellation is polled between components, at each sweep and every 128 steps inside a sweep. A
// cancelled run returns only the error, with no partial groups.
Result<MuseumGraphCommunities> MuseumGraphCommunities::detect(
    const MuseumGraph& graph, const CancellationToken& cancellation)
{
    QStringList ids;
    for (const MuseumGraphNode& node : graph.nodes)
        ids.append(node.id);
    // With ids sorted, comparing two indexes gives the same answer as comparing the ids. The
    // tie-breaks below rely on this.
    std::stable_sort(ids.begin(), ids.end(), CodePointOrder {});
    std::map<QString, int, CodePointOrder> indexOf;
    for (int i = 0; i < int(ids.size()); ++i)
        indexOf.emplace(ids[i], i);
    const int count = int(ids.size());

    // The first edge of each id, in ascending id order.
    std::map<QString, const MuseumGraphEdge*, CodePointOrder> edgeByID;
    for (const MuseumGraphEdge& edge : graph.edges)
        edgeByID.try_emplace(edge.id(), &edge);
    std::vector<std::pair<int, int>> links;
    for (const auto& [id, edge] : edgeByID) {
        const auto a = indexOf.find(edge->keyword);
        const auto b = indexOf.find(edge->record);
        // Edges that reach outside the node list, or join a node to itself, carry no weight.
        if (a == indexOf.end() || b == indexOf.end() || a->second == b->second)
            continue;
        links.emplace_back(a->second, b->second);
    }
    std::vector<int> degree(size_t(count), 0);
    for (const auto& [a, b] : links) {
        ++degree[size_t(a)];
        ++degree[size_t(b)];
    }
    std::vector<std::vector<Neighbor>> adjacency;
    adjacency.resize(size_t(count));
    for (const auto& [a, b] : links) {
        // Dividing by the root of both degrees weakens the pull of hubs: an edge between degrees 4
        // and 1 weighs 0.5, while one between two nodes of degree 1 weighs 1.
        const double w = 1.0
            / std::sqrt(double(std::max(degree[size_t(a)], 1)) * double(std::max(degree[size_t(b)], 1)));
        adjacency[size_t(a)].push_back({ b, w });
        adjacency[size_t(b)].push_back({ a, w });
    }
    std::vector<double> strength(size_t(count), 0.0);
    for (int i = 0; i < count; ++i) {
        for (const Neighbor& n : adjacency[size_t(i)])
            strength[size_t(i)] += n.weight;
    }

    // A breadth-first walk collects each connected component. A node without links forms a
    // component of its own.
    std::vector<bool> visited(size_t(count), false);
    std::vector<std::vector<int>> components;
    for (int start = 0; start < count; ++start) {
        if (visited[size_t(start)])
            continue;
        if (cancellation.isCancelled())
            return std::unexpected(Error::cancelled());
        std::vector<int> members { start };
        visited[size_t(start)] = true;
        std::deque<int> queue { start };
        while (!queue.empty()) {
            const int current = queue.front();
            queue.pop_front();
            for (const Neighbor& n : adjacency[size_t(current)]) {
                if (visited[size_t(n.index)])
                    continue;
                visited[size_t(n.index)] = true;
                members.push_back(n.index);
                queue.push_back(n.index);
            }
        }
        std::sort(members.begin(), members.end());
        components.push_back(std::move(members));
    }
    // Members are ascending, so the first is the smallest id.
    std::stable_sort(components.begin(), components.end(), [](const auto& a, const auto& b) {
        if (a.size() != b.size())
            return a.size() > b.size();
        return a.front() < b.front();
    });

    std::vector<int> community(size_t(count), 0);
    std::vector<double> total(size_t(count), 0.0);
    QList<Group> groups;
    for (int c = 0; c < int(components.size()); ++c) {
        const std::vector<int>& members = components[size_t(c)];
        double sum = 0;
        for (const int m : members) {
            // Each node starts alone in a community labelled with its own index, and total holds
            // the summed strength of each label.
            community[size_t(m)] = m;
            total[size_t(m)] = strength[size_t(m)];
            sum += strength[size_t(m)];
        }
        // The scores divide by sum, which is zero for a lone node. Such a node skips the sweeps
        // and keeps its own community.
        if (sum > 0) {
            for (int sweep = 0; sweep < kMaxSweeps; ++sweep) {
                if (cancellation.isCancelled())
                    return std::unexpected(Error::cancelled());
                bool moved = false;
                const size_t n = members.size();
                for (size_t step = 0; step < n; ++step) {
                    if (step % kCheckEvery == 0 && cancellation.isCancelled())
                        return std::unexpected(Error::cancelled());
                    // Odd sweeps run backwards, so the same nodes do not get the first choice
                    // every time.
                    const int i = sweep % 2 == 0 ? members[step] : members[n - 1 - step];
                    const int current = community[size_t(i)];
                    const double k = strength[size_t(i)];
                    // The node leaves its community before scoring, so staying and moving are
                    // compared on equal terms. Its strength is added back to whichever label wins.
                    total[size_t(current)] -= k;
                    std::map<int, double> link;
                    for (const Neighbor& neighbor : adjacency[size_t(i)])
                        link[community[size_t(neighbor.index)]] += neighbor.weight;
                    const auto linkTo = [&](int label) {
                        const auto found = link.find(label);
                        return found == link.end() ? 0.0 : found->second;
                    };
                    int best = current;
                    // The score is the link weight into a community minus the share expected from
                    // strength alone. For two nodes joined by one edge, k is 1 and sum is 2:
                    // staying alone scores 0, joining the other scores 1 - 1 * 1 / 2 = 0.5, so the
                    // first node moves.
                    double bestScore = linkTo(current) - k * total[size_t(current)] / sum;
                    // Labels come in ascending order and must beat the best so far, so an exact
                    // tie keeps the node where it is or goes to the lowest label.
                    for (const auto& [label, weight] : link) {
                        const double score = weight - k * total[size_t(label)] / sum;
                        if (bestScore + kMinGain < score) {
                            best = label;
                            bestScore = score;
                        }
                    }
                    community[size_t(i)] = best;
                    total[size_t(best)] += k;
                    if (best != current)
                        moved = true;
                }
                // A full sweep without a move means nothing would change in the next one either,
                // so it ends before the sweep limit.
                if (!moved)
                    break;
            }
        }

        // A community can fall apart when the node that held it together moves away. This walk
        // follows only links within the same label, so each separate piece becomes its own group.
        std::vector<bool> grouped(size_t(count), false);
        for (const int s : members) {
            if (grouped[size_t(s)])
                continue;
            grouped[size_t(s)] = true;
            QStringList groupIDs { ids[s] };
            std::deque<int> queue { s };
            while (!queue.empty()) {
                const int current = queue.front();
                queue.pop_front();
                for (const Neighbor& neighbor : adjacency[size_t(current)]) {
                    if (grouped[size_t(neighbor.index)]
                        || community[size_t(neighbor.index)] != community[size_t(s)])
                        continue;
                    grouped[size_t(neighbor.index)] = true;
                    groupIDs.append(ids[neighbor.index]);
                    queue.push_back(neighbor.index);
                }
            }
            // Sorting puts the smallest id first, and both the group order below and nodeGroups
            // read it from there.
            std::stable_sort(groupIDs.begin(), groupIDs.end(), CodePointOrder {});
            groups.append(Group { groupIDs, c });
        }
    }

    std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
        if (a.component != b.component)
            return a.component < b.component;
        if (a.ids.size() != b.ids.size())
            return a.ids.size() > b.ids.size();
        return CodePointOrder {}(a.ids.front(), b.ids.front());
    });
    // membership stores positions in groups, so it can only be filled after the sort, and groups
    // must not be reordered later.
    MuseumGraphCommunities result;
    for (int g = 0; g < int(groups.size()); ++g) {
        for (const QString& id : groups[g].ids)
            result.membership[id] = g;
    }
    result.groups = std::move(groups);
    return result;
}

// Names each group by its smallest id, so a group of k:a and r:1 gives both nodes the key k:a. The
// name does not shift when other groups change the numbering.
MuseumLayoutGroups MuseumGraphCommunities::nodeGroups() const
{
    MuseumLayoutGroups keys;
    for (const auto& [id, group] : membership)
        keys.emplace(id, groups[group].ids.front());
    return keys;
}

Result<MuseumLayoutGroups> MuseumGraphCommunities::effectiveNodeGroups(
    const MuseumGraph& graph, const CancellationToken& cancellation)
{
    // Domains take precedence, and no community detection runs on this path.
    if (graph.projectDomains.size() >= 2) {
        MuseumLayoutGroups keys;
        for (const MuseumProjectDomain& domain : graph.projectDomains) {
            for (const QString& id : domain.nodeIDs)
                keys[id] = QStringLiteral("domain:") + domain.folderKey;
        }
        // Nodes outside every domain, such as keywords spanning folders, each get a group of their
        // own. try_emplace leaves the domain keys set above untouched.
        for (const MuseumGraphNode& node : graph.nodes)
            keys.try_emplace(node.id, QStringLiteral("bridge:") + node.id);
        return keys;
    }
    auto communities = detect(graph, cancellation);
    if (!communities)
        return std::unexpected(communities.error());
    return communities->nodeGroups();
}

} // namespace velmora
