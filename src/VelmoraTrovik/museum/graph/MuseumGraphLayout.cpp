/*
 * Turns a museum graph into one point per node, and separately hashes the graph's content into a
 * signature. The entry point drops unusable previous points, returns early when the pins already
 * settle everything, and otherwise picks a layout by the number of project domains. The
 * single-scope layout works from the inside out: nodes are relaxed around their group's own
 * origin, groups are packed into components, and components are packed on the map. A node's final
 * point is the sum of those three offsets, so each stage must keep to its own frame. Pinned points
 * are written back last.
 */
#include "VelmoraTrovik/museum/graph/MuseumGraphLayout.h"

#include "VelmoraTrovik/museum/graph/MuseumGraphCommunities.h"

#include <algorithm>
#include <cmath>

namespace velmora::MuseumGraphLayout {

namespace {

constexpr quint64 kOffsetBasis = 0xcbf29ce484222325ULL;
constexpr quint64 kPrime = 0x100000001b3ULL;

void hashString(quint64& h, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    for (const char byte : bytes) {
        h ^= quint64(quint8(byte));
        h *= kPrime;
    }
    // The byte 0xFF cannot occur in UTF-8, so it marks the end of a string: "ab" then "c" hashes
    // differently from "a" then "bc".
    h ^= 0xFFULL;
    h *= kPrime;
}

bool isFinite(const MuseumPoint& point)
{
    return std::isfinite(point.x) && std::isfinite(point.y);
}

// Subtracts the centre of the discs' bounding box from every centre.
void centreDiscs(std::map<int, MuseumPoint>& centres, const std::map<int, double>& radii)
{
    if (centres.empty())
        return;
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    // The first disc sets the box outright. Starting from the zeros would force the origin into
    // it: one disc at x = 100 with radius 10 would be shifted by 55 instead of 100.
    bool first = true;
    for (const auto& [id, centre] : centres) {
        const double r = radii.at(id);
        if (first) {
            minX = centre.x - r;
            maxX = centre.x + r;
            minY = centre.y - r;
            maxY = centre.y + r;
            first = false;
            continue;
        }
        minX = std::min(minX, centre.x - r);
        maxX = std::max(maxX, centre.x + r);
        minY = std::min(minY, centre.y - r);
        maxY = std::max(maxY, centre.y + r);
    }
    // Radii count, not just centres: discs at x = 0 with radius 100 and x = 300 with radius 50
    // span -100 to 350, so both move left by 125.
    const double shiftX = (minX + maxX) * 0.5;
    const double shiftY = (minY + maxY) * 0.5;
    for (auto& [id, centre] : centres) {
        centre.x -= shiftX;
        centre.y -= shiftY;
    }
}

} // namespace

QString signature(const MuseumGraph& graph)
{
    quint64 h = kOffsetBasis;
    QList<const MuseumGraphNode*> nodes;
    for (const MuseumGraphNode& node : graph.nodes)
        nodes.append(&node);
    // Hashing is order-dependent, so nodes are walked by id and edges by edge id; reordering the
    // graph's lists leaves the signature alone.
    std::stable_sort(nodes.begin(), nodes.end(),
        [](const MuseumGraphNode* a, const MuseumGraphNode* b) { return CodePointOrder {}(a->id, b->id); });
    for (const MuseumGraphNode* node : nodes) {
        hashString(h, node->id);
        hashString(h, node->projectFolder);
        hashString(h, node->isCrossProjectBridge ? QStringLiteral("B") : QStringLiteral("I"));
    }
    QStringList edgeIDs;
    for (const MuseumGraphEdge& edge : graph.edges)
        edgeIDs.append(edge.id());
    std::stable_sort(edgeIDs.begin(), edgeIDs.end(), CodePointOrder {});
    for (const QString& id : edgeIDs)
        hashString(h, id);
    return QString::number(h, 16);
}

Result<MuseumPositions> clusteredPositions(const MuseumGraph& graph, const MuseumPositions& previous,
    const MuseumStringSet& pinned, int iterations, const CancellationToken& cancellation)
{
    if (graph.nodes.isEmpty())
        return MuseumPositions {};
    // A single NaN or infinite point would spread through the means and offsets below, so such
    // entries are dropped before anything reads them.
    MuseumPositions valid;
    for (const auto& [id, point] : previous) {
        if (isFinite(point))
            valid.emplace(id, point);
    }
    // A pin whose previous point was dropped does not count as placed, so it sends the graph
    // through a full layout.
    const bool allPlaced = std::all_of(graph.nodes.cbegin(), graph.nodes.cend(),
        [&](const MuseumGraphNode& node) { return pinned.contains(node.id) && valid.contains(node.id); });
    if (!pinned.empty() && allPlaced) {
        MuseumPositions kept;
        // Walks the graph rather than the previous positions, so points of nodes no longer in the
        // graph are not carried along.
        for (const MuseumGraphNode& node : graph.nodes)
            kept.emplace(node.id, valid.at(node.id));
        return kept;
    }
    if (graph.projectDomains.size() < 2)
        return singleScopeClusteredPositions(graph, valid, pinned, iterations, cancellation);
    return projectDomainStarMapPositions(graph, valid, pinned, iterations, cancellation);
}

Result<MuseumPositions> singleScopeClusteredPositions(const MuseumGraph& graph,
    const MuseumPositions& validPrevious, const MuseumStringSet& pinned, int iterations,
    const CancellationToken& cancellation)
{
    auto detected = MuseumGraphCommunities::detect(graph, cancellation);
    if (!detected)
        return std::unexpected(detected.error());
    const MuseumGraphCommunities& communities = *detected;
    NodeMap nodes;
    for (const MuseumGraphNode& node : graph.nodes)
        nodes.emplace(node.id, node);

    // One group after relaxation. Points in local are relative to the group's own origin; anchor
    // is the mean map position of its pinned nodes, unset without any; radius is the disc that
    // packing reserves.
    struct Placed {
        MuseumPositions local;
        std::optional<MuseumPoint> anchor;
        double radius = 0;
    };
    // Each group's internal edges, gathered in one pass over the edges.
    std::vector<QList<MuseumGraphEdge>> internalEdges(size_t(communities.groups.size()));
    // Edges between two groups are left out, so they exert no pull during relaxation. The
    // membership value doubles as the index into the group list.
    for (const MuseumGraphEdge& edge : graph.edges) {
        const auto a = communities.membership.find(edge.keyword);
        const auto b = communities.membership.find(edge.record);
        if (a != communities.membership.end() && b != communities.membership.end() && a->second == b->second)
            internalEdges[size_t(a->second)].append(edge);
    }
    std::vector<Placed> placedGroups;
    // Groups are pushed in index order, so placedGroups[g] belongs to groups[g]; the loops below
    // rely on that.
    for (int g = 0; g < int(communities.groups.size()); ++g) {
        if (cancellation.isCancelled())
            return std::unexpected(Error::cancelled());
        const MuseumGraphCommunities::Group& group = communities.groups[g];
        Placed placed;
        MuseumStringSet anchored;
        QList<MuseumPoint> anchoredPoints;
        for (const QString& id : group.ids) {
            const auto found = validPrevious.find(id);
            if (pinned.contains(id) && found != validPrevious.end()) {
                anchored.insert(id);
                anchoredPoints.append(found->second);
            }
        }
        if (!anchoredPoints.isEmpty())
            placed.anchor = mean(anchoredPoints);

        // The area grows with the member count: 9 nodes get a radius of 126, while 4 nodes would
        // get 84 and are raised to 90.
        const double base = std::max(42 * std::sqrt(double(group.ids.size())), 90.0);
        QStringList members = group.ids;
        // The best-connected node comes first and so gets the seat at the centre; the id settles
        // ties to keep the order fixed.
        std::stable_sort(members.begin(), members.end(), [&](const QString& a, const QString& b) {
            const int da = nodes.at(a).degree;
            const int db = nodes.at(b).degree;
            if (da != db)
                return da > db;
            return CodePointOrder {}(a, b);
        });
        MuseumPositions seeds;
        for (int j = 0; j < int(members.size()); ++j) {
            const QString& id = members[j];
            if (anchored.contains(id)) {
                const MuseumPoint previous = validPrevious.at(id);
                // Anchored nodes keep their arrangement relative to the anchor, which the packing
                // stages add back later.
                seeds[id] = { previous.x - placed.anchor->x, previous.y - placed.anchor->y };
                continue;
            }
            // A spiral with even density: seat 1 lies 35 out, seat 4 lies 70 out. The cap bites in
            // larger groups: with 100 members seat 99 would lie at about 348 and is held at 344.4.
            const double r = j == 0 ? 0.0 : std::min(35 * std::sqrt(double(j)), 0.82 * base);
            const double a = double(j) * kGoldenAngle;
            seeds[id] = { r * std::cos(a), r * std::sin(a) };
        }
        QList<MuseumGraphEdge>& internal
            = internalEdges[size_t(communities.membership.at(group.ids.front()))];
        // Relaxation adds spring forces in edge order, and floating-point sums depend on that
        // order, so the edges are sorted first.
        std::stable_sort(
            internal.begin(), internal.end(), [](const MuseumGraphEdge& a, const MuseumGraphEdge& b) {
                return CodePointOrder {}(a.id(), b.id());
            });
        // Passes the anchored set, not all pins: a pinned node without a usable previous point has
        // nothing to hold on to and may move.
        auto relaxed = relax(members, nodes, internal, seeds, anchored, base, iterations, cancellation);
        if (!relaxed)
            return std::unexpected(relaxed.error());
        placed.local = *std::move(relaxed);
        placed.radius = base;
        // Relaxation's wall is soft, so nodes can end up outside base. A node at (120, 50) is 130
        // out and needs a radius of 165.
        for (const auto& [id, point] : placed.local)
            placed.radius = std::max(placed.radius, std::hypot(point.x, point.y) + 35);
        placedGroups.push_back(std::move(placed));
    }

    std::map<int, QList<int>> groupsByComponent;
    for (int g = 0; g < int(communities.groups.size()); ++g)
        groupsByComponent[communities.groups[g].component].append(g);
    std::map<int, MuseumPoint> groupCentres;
    QList<Circle> componentCircles;
    for (const auto& [component, indexes] : groupsByComponent) {
        QList<MuseumPoint> anchors;
        for (const int k : indexes) {
            if (placedGroups[size_t(k)].anchor)
                anchors.append(*placedGroups[size_t(k)].anchor);
        }
        std::optional<MuseumPoint> componentAnchor;
        if (!anchors.isEmpty())
            componentAnchor = mean(anchors);
        QList<Circle> circles;
        std::map<int, double> radii;
        for (const int k : indexes) {
            const Placed& placed = placedGroups[size_t(k)];
            std::optional<MuseumPoint> anchor;
            // The component anchor is certain to exist here, because this group's own anchor went
            // into its mean.
            if (placed.anchor)
                anchor = MuseumPoint { placed.anchor->x - componentAnchor->x,
                    placed.anchor->y - componentAnchor->y };
            // The id is the index over all groups, not within the component, so groupCentres can
            // collect every component without clashes.
            circles.append(Circle { k, placed.radius, anchor });
            radii[k] = placed.radius;
        }
        auto centres = pack(circles, 110, cancellation);
        if (!centres)
            return std::unexpected(centres.error());
        // Packing grows outward from the origin and can come out lopsided. With an anchor the
        // shift is skipped, since it would drag pinned groups away from their places.
        if (!componentAnchor)
            centreDiscs(*centres, radii);
        double radius = 0;
        bool first = true;
        for (const int k : indexes) {
            const MuseumPoint centre = centres->at(k);
            // Measured from the component's origin, which is what the outer packing moves: a disc
            // of radius 100 centred 300 out needs 400.
            const double extent = radii.at(k) + std::hypot(centre.x, centre.y);
            radius = first ? extent : std::max(radius, extent);
            first = false;
            groupCentres[k] = centre;
        }
        componentCircles.append(Circle { component, radius, componentAnchor });
    }
    auto componentCentres = pack(componentCircles, 180, cancellation);
    if (!componentCentres)
        return std::unexpected(componentCentres.error());

    MuseumPositions positions;
    for (int g = 0; g < int(communities.groups.size()); ++g) {
        // For an anchored group the first two offsets add up to its anchor, which brings its
        // pinned nodes back to their old places.
        const MuseumPoint component = componentCentres->at(communities.groups[g].component);
        const MuseumPoint centre = groupCentres.at(g);
        for (const auto& [id, local] : placedGroups[size_t(g)].local)
            positions[id] = { component.x + centre.x + local.x, component.y + centre.y + local.y };
    }
    // Subtracting and re-adding anchors can change the last bits, so pinned nodes get their stored
    // points back exactly. Pins for ids outside the graph are ignored.
    for (const QString& id : pinned) {
        const auto found = validPrevious.find(id);
        if (found != validPrevious.end() && nodes.contains(id))
            positions[id] = found->second;
    }
    return positions;
}

} // namespace velmora::MuseumGraphLayout
