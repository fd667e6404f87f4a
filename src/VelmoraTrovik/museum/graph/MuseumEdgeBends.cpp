/*
 * Works out how far each edge's curve is pushed off its straight line. compute first averages node
 * positions into one centre per project domain, then walks the edges once. A bridge edge whose
 * ends lie in two different domains waits in a group for that pair, while the others get their
 * offset at once, on the side that side picks. The groups are resolved last, because a lane
 * depends on the other bridges of its pair.
 */
#include "VelmoraTrovik/museum/graph/MuseumEdgeBends.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace velmora::MuseumEdgeBends {

namespace {

struct Bridge {
    QString id;
    MuseumPoint mid;
    double len = 1;
    double projection = 0;
};

struct BridgeGroup {
    MuseumPoint normal;
    std::vector<Bridge> bridges;
};

} // namespace

// A rolling hash over code points, kept below 2^31 so the 64-bit product cannot overflow. It takes
// no per-process seed, so a keyword keeps its side between runs. For "a", 33 * 5381 + 97 = 177670
// is even and gives +1.
int side(const QString& keyword)
{
    qint64 h = 5381;
    for (const char32_t c : keyword.toUcs4())
        h = (33 * h + qint64(c)) % (qint64(1) << 31);
    return h % 2 == 0 ? 1 : -1;
}

Offsets compute(const MuseumGraph& graph, const MuseumPositions& positions)
{
    std::vector<MuseumPoint> centres;
    std::map<QString, int, CodePointOrder> domainOf;
    for (int i = 0; i < int(graph.projectDomains.size()); ++i) {
        const MuseumProjectDomain& domain = graph.projectDomains[i];
        double sx = 0;
        double sy = 0;
        int n = 0;
        for (const QString& id : domain.nodeIDs) {
            const auto found = positions.find(id);
            if (found == positions.end())
                continue;
            sx += found->second.x;
            sy += found->second.y;
            ++n;
        }
        if (n == 0) {
            // The placeholder keeps centres aligned with projectDomains, whose index domainOf
            // stores.
            centres.push_back({});
            continue;
        }
        centres.push_back({ sx / double(n), sy / double(n) });
        for (const QString& id : domain.nodeIDs)
            domainOf.try_emplace(id, i);
    }

    Offsets offsets;
    std::map<std::pair<int, int>, BridgeGroup> groups;
    for (const MuseumGraphEdge& edge : graph.edges) {
        const auto pa = positions.find(edge.keyword);
        const auto pb = positions.find(edge.record);
        if (pa == positions.end() || pb == positions.end())
            continue;
        const MuseumPoint a = pa->second;
        const MuseumPoint b = pb->second;
        const double length = std::max(std::hypot(b.x - a.x, b.y - a.y), 1.0);
        const auto da = domainOf.find(edge.keyword);
        const auto db = domainOf.find(edge.record);
        if (edge.isCrossProjectBridge && da != domainOf.end() && db != domainOf.end()
            && da->second != db->second) {
            // The axis runs from the lower domain index to the higher, so the bridges of a pair
            // share one normal whichever way each edge points.
            const int lo = std::min(da->second, db->second);
            const int hi = std::max(da->second, db->second);
            const MuseumPoint cl = centres[size_t(lo)];
            const MuseumPoint ch = centres[size_t(hi)];
            const double axis = std::max(std::hypot(ch.x - cl.x, ch.y - cl.y), 1.0);
            const double ux = (ch.x - cl.x) / axis;
            const double uy = (ch.y - cl.y) / axis;
            const MuseumPoint normal { -uy, ux };
            const MuseumPoint mid { (a.x + b.x) / 2, (a.y + b.y) / 2 };
            const double projection = (mid.x - cl.x) * normal.x + (mid.y - cl.y) * normal.y;
            auto [group, created] = groups.try_emplace({ lo, hi });
            if (created)
                group->second.normal = normal;
            group->second.bridges.push_back({ edge.id(), mid, length, projection });
            continue;
        }
        // This is the edge vector turned by a quarter and scaled, so it needs no division by
        // length: (0, 0) to (100, 0) with side +1 gives (0, 12).
        const double s = side(edge.keyword);
        offsets[edge.id()] = { 0.12 * s * -(b.y - a.y), 0.12 * s * (b.x - a.x) };
    }

    for (auto& [pair, group] : groups) {
        std::vector<Bridge>& bridges = group.bridges;
        std::stable_sort(bridges.begin(), bridges.end(),
            [](const Bridge& x, const Bridge& y) { return x.projection < y.projection; });
        // Bridges arrive sorted across the axis, and each lane lies at least 16 past the one
        // before: projections 0, 4 and 40 take lanes 0, 16 and 40.
        std::vector<double> lanes;
        for (const Bridge& bridge : bridges)
            lanes.push_back(
                lanes.empty() ? bridge.projection : std::max(lanes.back() + 16, bridge.projection));
        // The mean displacement recentres the lanes on the projections. In that example it is (0 -
        // 12 + 0) / 3 = -4, so the lanes end at -4, 12 and 36. A group is created together with
        // its first bridge, so the division never meets zero.
        double shift = 0;
        for (size_t i = 0; i < bridges.size(); ++i)
            shift += bridges[i].projection - lanes[i];
        shift /= double(bridges.size());
        for (size_t i = 0; i < bridges.size(); ++i) {
            const double amount = 0.08 * bridges[i].len + 2 * (shift + lanes[i] - bridges[i].projection);
            offsets[bridges[i].id] = { group.normal.x * amount, group.normal.y * amount };
        }
    }
    return offsets;
}

} // namespace velmora::MuseumEdgeBends
