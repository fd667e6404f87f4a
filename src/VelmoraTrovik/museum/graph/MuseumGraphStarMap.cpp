/*
 * Places a graph of several project domains in stages. Each domain is laid out around its own
 * centre and measured as a circle, the circles are packed, and the nodes outside every domain, the
 * bridges, then start near their placed neighbours and are pushed apart in a short relaxation.
 * Pinned nodes with a previous position get exactly that position back at the end. Cancellation is
 * checked between domains and between relaxation rounds, and an error from a helper is passed on.
 */
#include "VelmoraTrovik/museum/graph/MuseumGraphLayout.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace velmora::MuseumGraphLayout {

namespace {

// Rounds for the bridges alone; the caller's `iterations` has no effect on them.
constexpr int kBridgeIterations = 48;

// The domain's nodes and the edges inside it, degrees counted inside.
MuseumGraph domainSubgraph(const MuseumGraph& graph, const MuseumProjectDomain& domain)
{
    MuseumGraph sub;
    // Edges come first, so that the neighbour sets are complete when degrees are read from them
    // below.
    for (const MuseumGraphEdge& edge : graph.edges) {
        if (domain.nodeIDs.contains(edge.keyword) && domain.nodeIDs.contains(edge.record)) {
            sub.edges.append(edge);
            sub.neighbors[edge.keyword].insert(edge.record);
            sub.neighbors[edge.record].insert(edge.keyword);
        }
    }
    for (const MuseumGraphNode& node : graph.nodes) {
        if (!domain.nodeIDs.contains(node.id))
            continue;
        MuseumGraphNode copy = node;
        // The lookup creates an empty set for a node without inner edges, so it too has an entry,
        // with degree 0.
        MuseumStringSet& neighbors = sub.neighbors[node.id];
        copy.degree = int(neighbors.size());
        sub.nodes.append(std::move(copy));
    }
    return sub;
}

// Limits to -limit … limit, so `limit` must not be negative: with 16, -20 becomes -16. Applied per
// axis, not to the length of the vector.
double clamp(double value, double limit)
{
    return std::min(std::max(value, -limit), limit);
}

} // namespace

Result<MuseumPositions> projectDomainStarMapPositions(const MuseumGraph& graph,
    const MuseumPositions& validPrevious, const MuseumStringSet& pinned, int iterations,
    const CancellationToken& cancellation)
{
    struct Domain {
        // Relative to the domain's centre, which is known only after packing.
        MuseumPositions local;
        // Mean previous position of the domain's pinned nodes; absent when it has none with a
        // position.
        std::optional<MuseumPoint> anchor;
        double radius = 116;
    };
    // Same order as graph.projectDomains; the index j below is used for both lists and for
    // `centres`.
    std::vector<Domain> domains;
    for (const MuseumProjectDomain& projectDomain : graph.projectDomains) {
        if (cancellation.isCancelled())
            return std::unexpected(Error::cancelled());
        const MuseumGraph sub = domainSubgraph(graph, projectDomain);
        Domain domain;
        MuseumStringSet anchored;
        QList<MuseumPoint> anchoredPoints;
        for (const MuseumGraphNode& node : sub.nodes) {
            const auto found = validPrevious.find(node.id);
            // A pinned node without a previous position has no place to hold and is laid out like
            // a free one.
            if (pinned.contains(node.id) && found != validPrevious.end()) {
                anchored.insert(node.id);
                anchoredPoints.append(found->second);
            }
        }
        MuseumPositions localPrevious;
        if (!anchoredPoints.isEmpty()) {
            // Pinned nodes at (100, 0) and (300, 0) give the anchor (200, 0) and the local points
            // (-100, 0) and (100, 0).
            domain.anchor = mean(anchoredPoints);
            for (const QString& id : anchored) {
                const MuseumPoint previous = validPrevious.at(id);
                localPrevious[id] = { previous.x - domain.anchor->x, previous.y - domain.anchor->y };
            }
        }
        auto local = singleScopeClusteredPositions(
            sub, localPrevious, anchored, std::max(iterations, 40), cancellation);
        if (!local)
            return std::unexpected(local.error());
        domain.local = *std::move(local);
        // Without an anchor the points are shifted so that their mean is the origin, which the
        // radius is measured from. With one they are already relative to it, and a shift would
        // move the pinned nodes off their places.
        if (!domain.anchor && !domain.local.empty()) {
            QList<MuseumPoint> points;
            for (const MuseumGraphNode& node : sub.nodes)
                points.append(domain.local.at(node.id));
            const MuseumPoint centre = mean(points);
            for (auto& [id, point] : domain.local) {
                point.x -= centre.x;
                point.y -= centre.y;
            }
        }
        // Leaves 52 beyond the farthest node: a node 100 from the centre makes the radius 152,
        // while one within 64 leaves it at 116.
        for (const auto& [id, point] : domain.local)
            domain.radius = std::max(domain.radius, std::hypot(point.x, point.y) + 52);
        domains.push_back(std::move(domain));
    }

    QList<Circle> circles;
    bool anyAnchor = false;
    for (int j = 0; j < int(domains.size()); ++j) {
        circles.append(Circle { j, domains[size_t(j)].radius, domains[size_t(j)].anchor });
        anyAnchor = anyAnchor || domains[size_t(j)].anchor.has_value();
    }
    auto packed = pack(circles, 280, cancellation);
    if (!packed)
        return std::unexpected(packed.error());
    std::map<int, MuseumPoint>& centres = *packed;
    // The whole picture may be centred on the origin only while no domain is anchored, as the
    // shift would carry pinned nodes along.
    if (!anyAnchor) {
        double minX = 0, maxX = 0, minY = 0, maxY = 0;
        for (int j = 0; j < int(domains.size()); ++j) {
            const MuseumPoint c = centres.at(j);
            const double r = domains[size_t(j)].radius;
            // The first circle sets the bounds; starting from 0 would pull the origin into the
            // box. Bounds of -100 and 500 give a shift of 200 and end as -300 and 300.
            minX = j == 0 ? c.x - r : std::min(minX, c.x - r);
            maxX = j == 0 ? c.x + r : std::max(maxX, c.x + r);
            minY = j == 0 ? c.y - r : std::min(minY, c.y - r);
            maxY = j == 0 ? c.y + r : std::max(maxY, c.y + r);
        }
        const double shiftX = (minX + maxX) * 0.5;
        const double shiftY = (minY + maxY) * 0.5;
        for (auto& [j, centre] : centres) {
            centre.x -= shiftX;
            centre.y -= shiftY;
        }
    }

    MuseumPositions placed;
    for (int j = 0; j < int(domains.size()); ++j) {
        const MuseumPoint centre = centres.at(j);
        for (const auto& [id, local] : domains[size_t(j)].local)
            placed[id] = { centre.x + local.x, centre.y + local.y };
    }

    QList<const MuseumGraphNode*> bridges;
    for (const MuseumGraphNode& node : graph.nodes) {
        if (!placed.contains(node.id))
            bridges.append(&node);
    }
    // The place in this order sets the starting offset below, so the best connected bridges start
    // closest to their neighbours' mean.
    std::stable_sort(bridges.begin(), bridges.end(), [](const MuseumGraphNode* a, const MuseumGraphNode* b) {
        if (a->degree != b->degree)
            return a->degree > b->degree;
        return CodePointOrder {}(a->id, b->id);
    });
    const size_t count = size_t(bridges.size());
    std::vector<MuseumPoint> home(count);
    std::vector<MuseumPoint> current(count);
    std::vector<bool> fixed(count);
    for (size_t i = 0; i < count; ++i) {
        const QString& id = bridges[qsizetype(i)]->id;
        // A pinned bridge without a previous position still gets a computed start, and then stays
        // there during the relaxation.
        fixed[i] = pinned.contains(id);
        const auto previous = validPrevious.find(id);
        if (fixed[i] && previous != validPrevious.end()) {
            home[i] = current[i] = previous->second;
            continue;
        }
        const auto neighbors = graph.neighbors.find(id);
        QList<MuseumPoint> near;
        MuseumStringSet ownNeighbors;
        if (neighbors != graph.neighbors.end()) {
            ownNeighbors = neighbors->second;
            // Neighbours that are bridges themselves have no place yet and do not count. With none
            // placed, the base is the origin.
            for (const QString& neighbor : neighbors->second) {
                const auto found = placed.find(neighbor);
                if (found != placed.end())
                    near.append(found->second);
            }
        }
        const MuseumPoint base = near.isEmpty() ? MuseumPoint {} : mean(near);
        const double a = double(i) * kGoldenAngle;
        // The first bridge starts on the base itself, the sixth 30 away, and from the seventeenth
        // on the distance stays 96; the turning angle keeps bridges with the same base apart.
        const double spread = 6 * double(std::min<size_t>(i, 16));
        MuseumPoint start { base.x + spread * std::cos(a), base.y + spread * std::sin(a) };
        for (int j = 0; j < int(domains.size()); ++j) {
            const MuseumStringSet& members = graph.projectDomains[j].nodeIDs;
            const bool own = std::any_of(ownNeighbors.cbegin(), ownNeighbors.cend(),
                [&](const QString& n) { return members.contains(n); });
            // A bridge may start inside a domain it is linked to. Out of the others it is moved
            // along the line from their centre: with radius 116, a start 50 from the centre goes
            // to 148.
            if (own)
                continue;
            const MuseumPoint centre = centres.at(j);
            const double reach = domains[size_t(j)].radius + 32;
            const double dx = start.x - centre.x;
            const double dy = start.y - centre.y;
            const double distance = std::hypot(dx, dy);
            if (distance >= reach)
                continue;
            double ux = 0;
            double uy = 0;
            // At the centre there is no direction to follow, so one is made from the indexes, the
            // same at every run.
            if (distance <= 0.01) {
                ux = std::cos(double(i) + double(j) + 1);
                uy = std::sin(double(i) + double(j) + 1);
            } else {
                ux = dx / distance;
                uy = dy / distance;
            }
            start = { centre.x + reach * ux, centre.y + reach * uy };
        }
        home[i] = current[i] = start;
    }

    // Domain nodes push the bridges but are not moved by them, so their points can be copied once.
    std::vector<MuseumPoint> domainPoints;
    for (const auto& [id, p] : placed)
        domainPoints.push_back(p);
    std::vector<MuseumPoint> force(count);
    for (int t = 0; t < kBridgeIterations && count > 0; ++t) {
        if (cancellation.isCancelled())
            return std::unexpected(Error::cancelled());
        // Forces are summed for the whole round before a bridge moves, so the pushes do not depend
        // on who moves first.
        std::fill(force.begin(), force.end(), MuseumPoint {});
        for (size_t j = 0; j < count; ++j) {
            force[j].x += 0.14 * (home[j].x - current[j].x);
            force[j].y += 0.14 * (home[j].y - current[j].y);
            // Each pair is visited once, and the push is added to one bridge and subtracted from
            // the other.
            for (size_t k = j + 1; k < count; ++k) {
                double dx = current[j].x - current[k].x;
                double dy = current[j].y - current[k].y;
                // Two bridges on the same spot have no direction between them; a unit vector made
                // from their indexes separates them.
                if (std::abs(dx) + std::abs(dy) < 0.01) {
                    dx = std::cos(double(j + k + 1));
                    dy = std::sin(double(j + k + 1));
                }
                double length = std::hypot(dx, dy);
                if (length < 1)
                    length = 1;
                else if (length >= 114.8)
                    continue;
                // Capped at 16: 60 apart gives about 8.1, 82 apart about 0.08. A little farther
                // out the sum turns negative, and the check below keeps it from becoming a pull.
                // At 114.8 it is long negative, so the early skip changes nothing.
                const double m = std::min(0.36 * (82 - length) + 520 / (length * length), 16.0);
                if (m > 0) {
                    const double fx = dx / length * m;
                    const double fy = dy / length * m;
                    force[j].x += fx;
                    force[j].y += fy;
                    force[k].x -= fx;
                    force[k].y -= fy;
                }
            }
            for (const MuseumPoint& p : domainPoints) {
                const double dx = current[j].x - p.x;
                const double dy = current[j].y - p.y;
                // Farther than 58 along one axis is farther than 58.
                if (std::abs(dx) >= 58 || std::abs(dy) >= 58)
                    continue;
                const double length = std::hypot(dx, dy);
                if (length >= 58)
                    continue;
                const double clamped = std::max(length, 1.0);
                // A bridge right on a domain node is pushed along x. The push is 6 at a distance
                // of 38 and reaches its cap of 12 at 18.
                const double ux = length > 0.01 ? dx / clamped : 1.0;
                const double uy = length > 0.01 ? dy / clamped : 0.0;
                const double m = std::min(0.3 * (58 - clamped), 12.0);
                force[j].x += ux * m;
                force[j].y += uy * m;
            }
        }
        // Falls from 0.85 in the first round to about 0.41 in the last, so a bridge moves at most
        // 13.6 per axis and settles towards the end.
        const double cooling = 0.85 - 0.45 * double(t) / double(kBridgeIterations);
        for (size_t j = 0; j < count; ++j) {
            // Fixed bridges still push the others.
            if (fixed[j])
                continue;
            current[j].x += cooling * clamp(force[j].x, 16);
            current[j].y += cooling * clamp(force[j].y, 16);
        }
    }

    MuseumPositions positions = placed;
    for (size_t i = 0; i < count; ++i)
        positions[bridges[qsizetype(i)]->id] = current[i];
    // Written last so that pinned nodes stand exactly where they stood, whatever the layout and
    // rounding did. Pinned ids that are not in the result are not added.
    for (const QString& id : pinned) {
        const auto found = validPrevious.find(id);
        if (found != validPrevious.end() && positions.contains(id))
            positions[id] = found->second;
    }
    return positions;
}

} // namespace velmora::MuseumGraphLayout
