/*
 * Does the numeric work behind the layout: a force simulation that spreads the nodes of one group,
 * and a greedy search that places discs without moving those already down. Both use a hash grid so
 * that a node or candidate is compared with its near neighbours instead of with everything. Forces
 * are summed by index and candidates tried in a fixed sequence, which keeps results repeatable; a
 * change to either order can change the output. The small helpers for means and repulsion are
 * shared with the rest of the layout.
 */
#include "VelmoraTrovik/museum/graph/MuseumGraphLayout.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_map>
#include <vector>

namespace velmora::MuseumGraphLayout {

namespace {

// Bounds how far repulsion is looked for. Its overlap part ends at 84 units for two keywords (32 +
// 32 + 20), within one cell, and a node outside the neighbouring cells is over 100 away, where the
// remaining push is below 0.09.
constexpr double kCellSize = 100;
constexpr double kTwoPi = 2 * std::numbers::pi;
// Cells stay well inside the 64-bit range, so a neighbour cell never overflows.
constexpr double kCellLimit = 4.0e18;

using Cell = std::pair<qint64, qint64>;

struct CellHash {
    size_t operator()(const Cell& cell) const noexcept
    {
        // The constant does not fit a signed 64-bit integer, so the product is unsigned and wraps
        // instead of overflowing. Multiplying one coordinate keeps (1, 2) and (2, 1) from mixing
        // alike.
        return std::hash<qint64> {}(cell.first * 0x9E3779B97F4A7C15LL ^ cell.second);
    }
};

// Looked up only, never walked, so its order cannot reach a result.
using Grid = std::unordered_map<Cell, std::vector<size_t>, CellHash>;

// No cell for a point that is not finite or too far out to name one.
std::optional<Cell> cellOf(const MuseumPoint& point)
{
    // Rounds down rather than towards zero, so -50 falls in cell -1 and 50 in cell 0; truncation
    // would make cell 0 twice as wide.
    const double cx = std::floor(point.x / kCellSize);
    const double cy = std::floor(point.y / kCellSize);
    // Checked before the casts, because converting a NaN or an out-of-range double to an integer
    // is undefined.
    if (!std::isfinite(cx) || !std::isfinite(cy) || std::abs(cx) > kCellLimit || std::abs(cy) > kCellLimit)
        return std::nullopt;
    return Cell { qint64(cx), qint64(cy) };
}

double clamp(double value, double limit)
{
    return std::min(std::max(value, -limit), limit);
}

} // namespace

MuseumPoint mean(const QList<MuseumPoint>& points)
{
    double sx = 0;
    double sy = 0;
    // Rounding depends on the order of the sum, so callers need to pass points in a repeatable
    // order.
    for (const MuseumPoint& point : points) {
        sx += point.x;
        sy += point.y;
    }
    const double n = double(points.size());
    if (points.isEmpty())
        return { std::nan(""), std::nan("") };
    return { sx / n, sy / n };
}

double repulsion(double distance, double sizeA, double sizeB)
{
    // Two records 30 apart overlap their 44 units of room by 14, giving 900 / 900 + 0.25 * 14 =
    // 4.5. At distance 1 the first term alone is 900, and the cap of 14 keeps close pairs from
    // being flung apart.
    return std::min(900 / (distance * distance) + 0.25 * std::max(sizeA + sizeB + 20 - distance, 0.0), 14.0);
}

// Repeats a fixed number of rounds: gather repulsion, springs, the pull to the origin and the
// wall, then move each free node by a clamped, cooling step. Pinned nodes push and pull others but
// stay put. Zero iterations return the starting points.
Result<MuseumPositions> relax(const QStringList& ids, const NodeMap& nodes,
    const QList<MuseumGraphEdge>& edges, const MuseumPositions& points, const MuseumStringSet& pinned,
    double radius, int iterations, const CancellationToken& cancellation)
{
    const size_t count = size_t(ids.size());
    std::map<QString, size_t, CodePointOrder> indexOf;
    for (size_t i = 0; i < count; ++i)
        indexOf.emplace(ids[qsizetype(i)], i);
    std::vector<std::pair<size_t, size_t>> links;
    for (const MuseumGraphEdge& edge : edges) {
        const auto a = indexOf.find(edge.keyword);
        const auto b = indexOf.find(edge.record);
        // Edges with an end outside this group are dropped; the indexes below must stay inside the
        // arrays.
        if (a != indexOf.end() && b != indexOf.end())
            links.emplace_back(a->second, b->second);
    }
    std::vector<double> sizes(count);
    std::vector<double> degrees(count);
    std::vector<bool> fixed(count);
    std::vector<MuseumPoint> p(count);
    for (size_t i = 0; i < count; ++i) {
        const MuseumGraphNode& node = nodes.at(ids[qsizetype(i)]);
        sizes[i] = node.kind == MuseumGraphNode::Kind::keyword ? 32 : 12;
        degrees[i] = double(node.degree);
        fixed[i] = pinned.contains(node.id);
        p[i] = points.at(node.id);
    }

    std::vector<MuseumPoint> force(count);
    for (int t = 0; t < iterations; ++t) {
        if (cancellation.isCancelled())
            return std::unexpected(Error::cancelled());
        // Forces start from zero each round, so no momentum builds up and movement comes purely
        // from the current arrangement.
        std::fill(force.begin(), force.end(), MuseumPoint {});

        Grid grid;
        std::vector<std::optional<Cell>> cells(count);
        for (size_t i = 0; i < count; ++i) {
            // A point without a cell takes no part in repulsion but still feels its springs, the
            // central pull and the wall.
            cells[i] = cellOf(p[i]);
            if (cells[i])
                grid[*cells[i]].push_back(i);
        }
        for (size_t i = 0; i < count; ++i) {
            if (!cells[i])
                continue;
            for (qint64 dx = -1; dx <= 1; ++dx) {
                for (qint64 dy = -1; dy <= 1; ++dy) {
                    const auto found = grid.find(Cell { cells[i]->first + dx, cells[i]->second + dy });
                    if (found == grid.end())
                        continue;
                    for (const size_t j : found->second) {
                        // Handles each pair once and applies the push to both ends with opposite
                        // signs. Without this test a pair would be counted twice and a node would
                        // meet itself.
                        if (j <= i)
                            continue;
                        double ddx = p[i].x - p[j].x;
                        double ddy = p[i].y - p[j].y;
                        // Nodes on the same spot have no direction to part in, so one is derived
                        // from the index: node 0 is pushed along about (0.54, 0.84).
                        if (std::abs(ddx) + std::abs(ddy) < 0.01) {
                            ddx = std::cos(double(i + 1));
                            ddy = std::sin(double(i + 1));
                        }
                        const double length = std::max(std::hypot(ddx, ddy), 1.0);
                        const double m = repulsion(length, sizes[i], sizes[j]);
                        const double fx = ddx / length * m;
                        const double fy = ddy / length * m;
                        force[i].x += fx;
                        force[i].y += fy;
                        force[j].x -= fx;
                        force[j].y -= fy;
                    }
                }
            }
        }
        for (const auto& [a, b] : links) {
            const double ddx = p[b].x - p[a].x;
            const double ddy = p[b].y - p[a].y;
            const double length = std::max(std::hypot(ddx, ddy), 1.0);
            // A spring rests at 75 units: at 175 it pulls with 0.055 * 100 = 5.5, and at 35 it
            // pushes with 2.2.
            const double fx = ddx / length * 0.055 * (length - 75);
            const double fy = ddy / length * 0.055 * (length - 75);
            // Softens the spring at well-linked nodes, so a hub with degree 16 feels a quarter of
            // each pull while a leaf feels it in full. The floor of 1 prevents division by zero at
            // degree 0.
            const double da = std::max(std::sqrt(degrees[a]), 1.0);
            const double db = std::max(std::sqrt(degrees[b]), 1.0);
            force[a].x += fx / da;
            force[a].y += fy / da;
            force[b].x -= fx / db;
            force[b].y -= fy / db;
        }
        // Falls from 0.75 towards 0.35, so early rounds untangle and late ones settle. Together
        // with the clamp of 14, no axis moves more than 10.5 per round.
        const double cooling = 0.75 - 0.4 * double(t) / double(iterations);
        for (size_t i = 0; i < count; ++i) {
            if (fixed[i])
                continue;
            const double r = std::max(std::hypot(p[i].x, p[i].y), 1.0);
            // Starts 35 inside the rim: with radius 126, a node 111 out is pushed back with 0.18 *
            // 20 = 3.6. It slows nodes rather than stopping them, so callers must measure the real
            // extent.
            const double wall = 0.18 * std::max(r - radius + 35, 0.0);
            force[i].x -= p[i].x * 0.008;
            force[i].y -= p[i].y * 0.008;
            force[i].x -= p[i].x / r * wall;
            force[i].y -= p[i].y / r * wall;
            // Points can change in place here, because pair and spring forces are complete and the
            // remaining terms read just the node's own point.
            p[i].x += cooling * clamp(force[i].x, 14);
            p[i].y += cooling * clamp(force[i].y, 14);
        }
    }

    MuseumPositions result;
    for (size_t i = 0; i < count; ++i)
        result.emplace(ids[qsizetype(i)], p[i]);
    return result;
}

Result<std::map<int, MuseumPoint>> pack(
    const QList<Circle>& circles, double gap, const CancellationToken& cancellation)
{
    QList<Circle> order = circles;
    // Anchored discs go down first so that the free ones must avoid them. Larger discs precede
    // smaller ones, which can fill in around them, and the id settles equal radii.
    std::stable_sort(order.begin(), order.end(), [](const Circle& a, const Circle& b) {
        if (a.anchor.has_value() != b.anchor.has_value())
            return a.anchor.has_value();
        if (a.radius != b.radius)
            return a.radius > b.radius;
        return a.id < b.id;
    });

    struct Placed {
        MuseumPoint centre;
        double radius;
    };
    std::vector<Placed> placed;
    std::map<int, MuseumPoint> centres;
    // The directions of a ring of n candidates, worked out once per n.
    std::unordered_map<int, std::vector<MuseumPoint>> directionsByCount;
    // The returned reference stays valid while more counts are added, because an unordered_map
    // keeps its elements in place when it rehashes.
    const auto directionsFor = [&](int count) -> const std::vector<MuseumPoint>& {
        auto [entry, added] = directionsByCount.try_emplace(count);
        if (added) {
            for (int k = 0; k < count; ++k) {
                const double angle = double(k) / double(count) * kTwoPi + 0.3;
                entry->second.push_back({ std::cos(angle), std::sin(angle) });
            }
        }
        return entry->second;
    };
    for (const Circle& circle : order) {
        if (cancellation.isCancelled())
            return std::unexpected(Error::cancelled());
        const double rho = circle.radius;
        MuseumPoint centre;
        // Anchors are taken as given, without a clearance check, so anchored discs may overlap one
        // another. A free disc with nothing placed before it stays at the default point.
        if (circle.anchor) {
            centre = *circle.anchor;
        } else if (!placed.empty()) {
            double reach = 0;
            bool first = true;
            for (const Placed& q : placed) {
                const double extent = q.radius + std::hypot(q.centre.x, q.centre.y);
                reach = first ? extent : std::max(reach, extent);
                first = false;
            }
            // At this distance from the origin the disc clears everything placed. With a disc of
            // radius 100 at the origin, a new one of radius 50 and a gap of 110, it is 260.
            const double outer = gap + rho + reach;
            const double step = std::max(0.4 * rho, 55.0);
            // Here step is 55, so 260 gives 5 rings and last is 7. The cap of 200 bounds the
            // search for small discs around a very wide arrangement.
            const double rings = std::min(std::ceil(outer / step), 200.0);
            const int last = int(std::max(rings, 1.0)) + 2;
            // Shortcuts that keep the result: a ring lying wholly inside some
            // placed disc's clearance is skipped; the disc that refused the
            // last candidate is asked first; and the candidates after a
            // refusal that lie closer along the ring than the refusing
            // disc's remaining clearance are refused without a look.
            double skipBelow = 0;
            // A point on a ring is at most the ring's radius plus the disc's own offset from that
            // disc's centre. In the example rings below 260 are skipped, and the first one tried
            // is 275.
            for (const Placed& q : placed)
                skipBelow = std::max(skipBelow, gap + rho + q.radius - std::hypot(q.centre.x, q.centre.y));
            size_t blocker = 0;
            // How far inside q's clearance the candidate lies; 0 or less when clear.
            const auto intrusion = [&](const MuseumPoint& candidate, const Placed& q) {
                const double clearance = gap + rho + q.radius;
                const double dx = candidate.x - q.centre.x;
                const double dy = candidate.y - q.centre.y;
                // As far along one axis is at least as far.
                if (std::abs(dx) >= clearance || std::abs(dy) >= clearance)
                    return 0.0;
                return clearance - std::hypot(dx, dy);
            };
            // Only discs within reach of a candidate can refuse it: a grid
            // of that reach finds them.
            double widest = 0;
            for (const Placed& q : placed)
                widest = std::max(widest, q.radius);
            // As wide as the largest clearance, so a disc beyond the neighbouring cells is too far
            // away to refuse the candidate.
            const double reachCell = gap + rho + widest;
            const auto cellOfReach = [&](const MuseumPoint& p) {
                return Cell { qint64(std::floor(p.x / reachCell)), qint64(std::floor(p.y / reachCell)) };
            };
            Grid near;
            // Zero or infinite cells cannot index a grid; the search then falls back to asking
            // each placed disc.
            const bool gridded = reachCell > 0 && std::isfinite(reachCell);
            for (size_t q = 0; gridded && q < placed.size(); ++q)
                near[cellOfReach(placed[q].centre)].push_back(q);
            const auto nearbyIntrusion = [&](const MuseumPoint& candidate, size_t& refusing) {
                if (!gridded) {
                    for (size_t q = 0; q < placed.size(); ++q) {
                        const double inside = intrusion(candidate, placed[q]);
                        if (inside > 0) {
                            refusing = q;
                            return inside;
                        }
                    }
                    return 0.0;
                }
                const Cell cell = cellOfReach(candidate);
                for (qint64 dx = -1; dx <= 1; ++dx) {
                    for (qint64 dy = -1; dy <= 1; ++dy) {
                        const auto found = near.find(Cell { cell.first + dx, cell.second + dy });
                        if (found == near.end())
                            continue;
                        for (const size_t q : found->second) {
                            const double inside = intrusion(candidate, placed[q]);
                            if (inside > 0) {
                                refusing = q;
                                return inside;
                            }
                        }
                    }
                }
                return 0.0;
            };
            bool found = false;
            for (int j = 0; j <= last && !found; ++j) {
                const double ring = step * double(j);
                // The small slack leaves borderline rings to the exact test, so rounding cannot
                // skip a usable one.
                if (ring < skipBelow - 1e-6)
                    continue;
                // Spaces candidates at most one step apart: ring 1 gets 7, and ring 0 is a single
                // candidate at the origin with an arc of 0.
                const int candidates = int(std::max(std::ceil(ring * kTwoPi / step), 1.0));
                const double arc = ring * kTwoPi / double(candidates);
                const std::vector<MuseumPoint>& directions = directionsFor(candidates);
                for (int k = 0; k < candidates; ++k) {
                    const MuseumPoint candidate { ring * directions[size_t(k)].x,
                        ring * directions[size_t(k)].y };
                    double inside = intrusion(candidate, placed[blocker]);
                    if (inside <= 0)
                        inside = nearbyIntrusion(candidate, blocker);
                    if (inside <= 0) {
                        centre = candidate;
                        found = true;
                        break;
                    }
                    // A chord is never longer than its arc.
                    if (arc > 0)
                        k += int(std::max(std::floor((inside - 1e-6) / arc), 0.0));
                }
            }
            // Reached when the capped rings hold no free spot; this point is known to be clear of
            // the placed discs.
            if (!found)
                centre = { outer, 0 };
        }
        // Keyed by id, so ids must be unique: a repeated one would overwrite the earlier centre
        // while both discs still took up room.
        centres[circle.id] = centre;
        placed.push_back({ centre, rho });
    }
    return centres;
}

} // namespace velmora::MuseumGraphLayout
