/*
 * Animates the graph while a node is dragged. Construction takes a snapshot of the positioned
 * nodes as parallel arrays sharing one index, marks those within a few links of the grabbed node
 * as active, and turns nearby edges into springs. Moving a node sets its point directly; each step
 * then adds spring, collision and homing forces and advances the active nodes. The time spent
 * almost still accumulates in quietTime, and a move or renewed motion resets it.
 */
#include "VelmoraTrovik/museum/graph/MuseumGraphMotion.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace velmora {

namespace {

// Nodes farther away do not move, but they still hold springs and act as obstacles. At four links
// the influence is already down to 0.78^4, about 0.37.
constexpr int kMaxHops = 4;
// Must stay at least the largest contact distance, 26 + 26 = 52 for two keywords, or the
// neighbouring cells would miss collisions.
constexpr double kCellSize = 80;
constexpr double kCellLimit = 4.0e18;

using Cell = std::pair<qint64, qint64>;

std::optional<Cell> cellOf(const MuseumPoint& point)
{
    const double cx = std::floor(point.x / kCellSize);
    const double cy = std::floor(point.y / kCellSize);
    // Has to come before the casts, since a NaN or an oversized value has no defined integer
    // conversion.
    if (!std::isfinite(cx) || !std::isfinite(cy) || std::abs(cx) > kCellLimit || std::abs(cy) > kCellLimit)
        return std::nullopt;
    return Cell { qint64(cx), qint64(cy) };
}

} // namespace

MuseumGraphMotion::MuseumGraphMotion(const MuseumGraph& graph, const MuseumPositions& positions,
    const QString& grabbed, const MuseumPositions& inheritedVelocities)
{
    std::vector<const MuseumGraphNode*> simulated;
    for (const MuseumGraphNode& node : graph.nodes) {
        const auto found = positions.find(node.id);
        if (found == positions.end())
            continue;
        // The size before the append is the new node's index, so this line must stay ahead of it.
        // Nodes without a position get no index and are left out.
        indexes.emplace(node.id, int(ids.size()));
        ids.append(node.id);
        anchors.push_back(found->second);
        simulated.push_back(&node);
    }
    points = anchors;

    std::map<QString, int, CodePointOrder> hops { { grabbed, 0 } };
    MuseumStringSet frontier { grabbed };
    // Breadth-first search: a whole level is gathered before its hop counts are stored, so each
    // node gets its shortest distance. Nodes without a position still pass the search on to their
    // neighbours.
    for (int depth = 1; depth <= kMaxHops; ++depth) {
        MuseumStringSet next;
        for (const QString& id : frontier) {
            const auto found = graph.neighbors.find(id);
            if (found == graph.neighbors.end())
                continue;
            for (const QString& neighbor : found->second) {
                if (!hops.contains(neighbor))
                    next.insert(neighbor);
            }
        }
        for (const QString& id : next)
            hops.emplace(id, depth);
        frontier = std::move(next);
    }

    for (size_t i = 0; i < simulated.size(); ++i) {
        const MuseumGraphNode& node = *simulated[i];
        const auto hop = hops.find(node.id);
        if (hop != hops.end())
            active.insert(int(i));
        // The grabbed node has influence 1, its neighbours 0.78 and the next level about 0.61;
        // unreached nodes get 0.
        influence.push_back(hop == hops.end() ? 0.0 : std::pow(0.78, double(hop->second)));
        const auto inherited = inheritedVelocities.find(node.id);
        velocities.push_back(inherited == inheritedVelocities.end() ? MuseumPoint {} : inherited->second);
        // The logarithm keeps hubs heavy but movable: degree 0 weighs 1 and degree 9 about 1.69.
        masses.push_back(1 + 0.3 * std::log1p(double(node.degree)));
        radii.push_back(node.kind == MuseumGraphNode::Kind::keyword ? 26 : 11);
    }

    for (const MuseumGraphEdge& edge : graph.edges) {
        const auto a = indexes.find(edge.keyword);
        const auto b = indexes.find(edge.record);
        // A spring between two inactive nodes could move neither, so it is not stored.
        if (a == indexes.end() || b == indexes.end()
            || (!active.contains(a->second) && !active.contains(b->second)))
            continue;
        const MuseumPoint pa = anchors[size_t(a->second)];
        const MuseumPoint pb = anchors[size_t(b->second)];
        // The starting distance becomes the rest length, so the layout is not pulled about before
        // the drag. Pairs closer than 24 are the exception and get pushed apart.
        const double length = std::max(std::hypot(pb.x - pa.x, pb.y - pa.y), 24.0);
        double factor = 1;
        const auto keywordGroup = graph.layoutGroups.find(edge.keyword);
        if (keywordGroup != graph.layoutGroups.end()) {
            const auto recordGroup = graph.layoutGroups.find(edge.record);
            // A record without a group counts as being in another one, while a keyword without a
            // group leaves the spring at full strength.
            if (recordGroup == graph.layoutGroups.end() || recordGroup->second != keywordGroup->second)
                factor = 0.2;
        }
        // Longer links are weaker: 90 units gives 1 after the cap, 360 gives 0.5 and 2000 gives
        // 0.15. Across groups, 360 is cut to 0.2.
        const double strength = std::min(std::max(180 / length, 0.15), factor);
        springs.push_back({ a->second, b->second, length, strength });
    }
}

void MuseumGraphMotion::move(const QString& id, const MuseumPoint& point)
{
    const auto found = indexes.find(id);
    if (found == indexes.end() || !std::isfinite(point.x) || !std::isfinite(point.y))
        return;
    points[size_t(found->second)] = point;
    // Old speed is cleared so that the node does not shoot off once it is no longer held.
    velocities[size_t(found->second)] = {};
    quietTime = 0;
}

void MuseumGraphMotion::step(const MuseumStringSet& fixed, double elapsed)
{
    // Zero or negative time becomes 1/1200 s, and a half-second stall counts as 1/30 s, so one
    // late frame cannot throw nodes across the map.
    const double dt = std::min(std::max(elapsed, 1.0 / 1200), 1.0 / 30);
    // Scales the motion to frames of 1/60 s, where k is 1; the limits on dt keep it between 0.05
    // and 2.
    const double k = 60 * dt;
    const size_t count = points.size();
    std::vector<MuseumPoint> force(count);

    for (const Spring& spring : springs) {
        const MuseumPoint pa = points[size_t(spring.a)];
        const MuseumPoint pb = points[size_t(spring.b)];
        const double dx = pb.x - pa.x;
        const double dy = pb.y - pa.y;
        const double length = std::max(std::hypot(dx, dy), 0.01);
        // Stretched by 100 at full strength, a spring pulls with 11; the limit of 36 is reached at
        // about 327.
        const double f = std::clamp(spring.strength * (length - spring.length) * 0.11, -36.0, 36.0);
        force[size_t(spring.a)].x += dx / length * f;
        force[size_t(spring.a)].y += dy / length * f;
        force[size_t(spring.b)].x -= dx / length * f;
        force[size_t(spring.b)].y -= dy / length * f;
    }

    std::map<Cell, std::vector<size_t>> grid;
    std::vector<std::optional<Cell>> cells(count);
    // Inactive nodes enter the grid too, so that moving ones bump into them.
    for (size_t i = 0; i < count; ++i) {
        cells[i] = cellOf(points[i]);
        if (cells[i])
            grid[*cells[i]].push_back(i);
    }
    for (const int index : active) {
        const size_t i = size_t(index);
        if (!cells[i])
            continue;
        for (qint64 dx = -1; dx <= 1; ++dx) {
            for (qint64 dy = -1; dy <= 1; ++dy) {
                const auto found = grid.find(Cell { cells[i]->first + dx, cells[i]->second + dy });
                if (found == grid.end())
                    continue;
                for (const size_t j : found->second) {
                    if (j == i)
                        continue;
                    double ux = points[i].x - points[j].x;
                    double uy = points[i].y - points[j].y;
                    if (std::abs(ux) + std::abs(uy) < 0.001) {
                        ux = 0.01 * std::cos(double(i + 1));
                        uy = 0.01 * std::sin(double(i + 1));
                    }
                    const double length = std::max(std::hypot(ux, uy), 0.01);
                    const double reach = radii[i] + radii[j];
                    if (length < reach) {
                        const double m = std::min((reach - length) * 0.12, 4.0);
                        // Pushes just node i. If j is active, it receives its own share when its
                        // turn comes; if not, it must not move.
                        force[i].x += ux / length * m;
                        force[i].y += uy / length * m;
                    }
                }
            }
        }
    }

    double fastest = 0;
    // Raising to k makes friction depend on time rather than frame count: one step with k = 2
    // damps by 0.64, the same as two with k = 1.
    const double damping = std::pow(0.8, k);
    for (const int index : active) {
        const size_t i = size_t(index);
        // A held node stays where it was put and does not count as motion below, yet its springs
        // have already pulled on the others.
        if (fixed.contains(ids[index])) {
            velocities[i] = {};
            continue;
        }
        force[i].x += (anchors[i].x - points[i].x) * 0.015;
        force[i].y += (anchors[i].y - points[i].y) * 0.015;
        MuseumPoint& v = velocities[i];
        // Velocity is updated first and the point then moves by the new value; swapping the two
        // would make the springs less stable.
        v.x = damping * (v.x + k * force[i].x * influence[i] / masses[i]);
        v.y = damping * (v.y + k * force[i].y * influence[i] / masses[i]);
        const double speed = std::hypot(v.x, v.y);
        if (speed > 22) {
            // Scales both axes together to keep the direction: (30, 40) has speed 50 and becomes
            // (13.2, 17.6).
            v.x = v.x / speed * 22;
            v.y = v.y / speed * 22;
        }
        points[i].x += k * v.x;
        points[i].y += k * v.y;
        fastest = std::max(fastest, std::hypot(v.x, v.y));
    }
    // One active node at or above the threshold restarts the count. With none free to move, the
    // time counts as quiet.
    if (fastest < 0.035)
        quietTime += dt;
    else
        quietTime = 0;
}

} // namespace velmora
