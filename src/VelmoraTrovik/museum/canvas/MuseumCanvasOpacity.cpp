/*
 * Works out sizes, opacities and curve control points on demand from the canvas state and stores
 * none of the results. Opacity builds in layers: a base alpha for edges, a target under a given
 * focus, then a blend towards that target while `selectionFrom` is set. The blend starts from a
 * kept weight where there is one, otherwise from the target under `selectionFrom`. Single ids and
 * the whole edge list take separate routes through the same constants, so a change to one route
 * must be repeated in the other.
 */
#include "VelmoraTrovik/museum/canvas/MuseumCanvasState.h"

#include <algorithm>
#include <cmath>
#include <limits>

// The values drawing and hit testing share: node radii, edge opacities under
// the focus and its fade, and edge curves.
namespace velmora {

double MuseumCanvasState::radius(const MuseumGraphNode& node) const
{
    // The small exponent makes sizes follow zoom slowly: at scale 4 the factor is only about 1.62.
    const double a = std::pow(state.scale, 0.35);
    // The clamp applies before the reduction: at scale 4 about 9.7 is cut to 7, which gives 3.5 at
    // the 0.5 factor.
    if (node.kind == MuseumGraphNode::Kind::record)
        return std::clamp(6 * a, 3.5, 7.0) * (node.isLowPriorityUnorganized ? 0.42 : 0.5);
    const double base = node.degree >= 18 ? 12 : node.degree >= 9 ? 9 : node.degree >= 4 ? 7 : 5.5;
    return base * std::clamp(a, 0.8, 1.25);
}

double MuseumCanvasState::edgeBaseAlpha(const QString& edgeID) const
{
    // An id missing from `edgeByID` gets the plain edge's value.
    const auto edge = edgeByID.find(edgeID);
    const bool bridge = edge != edgeByID.end() && edge->second.isCrossProjectBridge;
    double value = bridge ? (dark ? 0.34 : 0.28) : (dark ? 0.26 : 0.20);
    if (increasedContrast)
        value = std::min(value * 1.8, 1.0);
    return value;
}

double MuseumCanvasState::targetOpacity(const QString& id, bool edge, const MuseumGraphFocus& f) const
{
    // The display focus is usually the hover focus itself.
    const bool onHover = focus.nodes.empty() && (&f == &hoverFocus || f == hoverFocus);
    // A shared empty set lets `secondary` be a reference in both cases, with no copy per call.
    static const MuseumStringSet none;
    const MuseumStringSet& secondary = onHover ? hoverSecondary : none;
    if (edge) {
        // Focus is tested first, so an edge in both sets gets 0.9.
        if (f.edges.contains(id))
            return 0.9;
        if (secondary.contains(id))
            return 0.55;
        // Dimming multiplies the base: a plain edge in dark mode falls from 0.26 to about 0.031.
        return edgeBaseAlpha(id) * (f.nodes.empty() ? 1.0 : 0.12);
    }
    if (f.nodes.empty() || f.nodes.contains(id))
        return 1;
    if (secondary.empty())
        return 0.16;
    // With secondary items present, a node next to a focused one stays at 0.85; the test reads the
    // graph's neighbors, not the secondary set.
    const auto neighbors = graph.neighbors.find(id);
    if (neighbors != graph.neighbors.end()) {
        for (const QString& n : neighbors->second)
            if (f.nodes.contains(n))
                return 0.85;
    }
    return 0.16;
}

double MuseumCanvasState::fadeProgress() const
{
    // Cubic ease-out: halfway through the 0.22 span the result is already 1 - 0.5³ = 0.875.
    const double t = (now() - selectionStart) / 0.22;
    return t < 0 ? 0.0 : 1.0 - std::pow(1.0 - std::clamp(t, 0.0, 1.0), 3);
}

double MuseumCanvasState::selectionOpacity(const QString& id, bool edge) const
{
    return selectionOpacity(id, edge, selectionFrom ? fadeProgress() : 1.0);
}

namespace {

// The kept start value of index `i`, NaN when none is kept.
double keptWeight(const MuseumWeights& weights, int i)
{
    // NaN marks absence because 0 is itself a usable opacity.
    return i >= 0 && size_t(i) < weights.size() ? weights[size_t(i)]
                                                : std::numeric_limits<double>::quiet_NaN();
}

} // namespace

double MuseumCanvasState::selectionOpacity(const QString& id, bool edge, double k) const
{
    const double v = targetOpacity(id, edge, displayFocus());
    if (!selectionFrom)
        return v;
    // An unknown id becomes index -1, which `keptWeight` turns into NaN, so the start is computed
    // instead.
    const double stored = edge ? keptWeight(selectionEdgeWeights, edgeIndexByID.value(id, -1))
                               : keptWeight(selectionNodeWeights, nodeIndexByID.value(id, -1));
    const double u = std::isnan(stored) ? targetOpacity(id, edge, *selectionFrom) : stored;
    // Going from 1 to 0.16 at k = 0.875 gives 1 - 0.875 * 0.84 = 0.265.
    return u + k * (v - u);
}

// Compares the fade's two ends, not its progress, so elapsed time does not change the answer.
bool MuseumCanvasState::opacityFading(const QString& id, bool edge) const
{
    if (!selectionFrom)
        return false;
    const double stored = edge ? keptWeight(selectionEdgeWeights, edgeIndexByID.value(id, -1))
                               : keptWeight(selectionNodeWeights, nodeIndexByID.value(id, -1));
    const double u = std::isnan(stored) ? targetOpacity(id, edge, *selectionFrom) : stored;
    // A change below one level of 255 never shows: a fade cut short near its
    // end leaves such leftovers on every element it touched.
    return std::abs(targetOpacity(id, edge, displayFocus()) - u) >= 1.0 / 255;
}

std::vector<char> MuseumCanvasState::edgesIn(const MuseumStringSet& ids) const
{
    std::vector<char> in(size_t(graph.edges.size()), 0);
    for (const QString& id : ids) {
        const auto found = edgeIndexByID.constFind(id);
        // Ids without an index inside the current edge list are skipped, which keeps the write in
        // bounds.
        if (found != edgeIndexByID.constEnd() && size_t(*found) < in.size())
            in[size_t(*found)] = 1;
    }
    return in;
}

std::vector<double> MuseumCanvasState::edgeOpacities(double k, std::vector<char>* fading) const
{
    // As `selectionOpacity` computes one edge's, with the sets looked up
    // once by index rather than by id for every edge.
    const size_t n = size_t(graph.edges.size());
    struct Under {
        std::vector<char> focused;
        std::vector<char> secondary;
        bool dims = false;
    };
    // `focused` and `secondary` both get one flag per edge, so `target` can index them unchecked.
    auto under = [&](const MuseumGraphFocus& f) {
        const bool onHover = focus.nodes.empty() && (&f == &hoverFocus || f == hoverFocus);
        return Under { edgesIn(f.edges), onHover ? edgesIn(hoverSecondary) : std::vector<char>(n, 0),
            !f.nodes.empty() };
    };
    auto base = [&](size_t i) {
        const bool bridge = i < edgeFacts.size() && edgeFacts[i].bridge;
        double value = bridge ? (dark ? 0.34 : 0.28) : (dark ? 0.26 : 0.20);
        if (increasedContrast)
            value = std::min(value * 1.8, 1.0);
        return value;
    };
    auto target = [&](const Under& u, size_t i) {
        if (u.focused[i])
            return 0.9;
        if (u.secondary[i])
            return 0.55;
        return base(i) * (u.dims ? 0.12 : 1.0);
    };
    const Under now = under(displayFocus());
    std::vector<double> opacities(n);
    if (fading)
        fading->assign(n, 0);
    if (!selectionFrom) {
        for (size_t i = 0; i < n; ++i)
            opacities[i] = target(now, i);
        return opacities;
    }
    // Kept weights are read only when their count matches the edges, since the loop indexes them
    // directly.
    const bool kept = selectionEdgeWeights.size() == n;
    const Under from = under(*selectionFrom);
    for (size_t i = 0; i < n; ++i) {
        const double v = target(now, i);
        const double stored = kept ? selectionEdgeWeights[i] : std::numeric_limits<double>::quiet_NaN();
        const double u = std::isnan(stored) ? target(from, i) : stored;
        opacities[i] = u + k * (v - u);
        if (fading)
            (*fading)[i] = std::abs(v - u) >= 1.0 / 255;
    }
    return opacities;
}

std::optional<QPointF> MuseumCanvasState::edgeControl(const QString& edgeID, QPointF a, QPointF b) const
{
    if (!presentedPath.isEmpty())
        return std::nullopt;
    // Shifts the midpoint sideways by a tenth of the length: (0,0) to (100,0) gives (50,10), and
    // swapping the ends gives (50,-10).
    if (localFocusTopicID)
        return QPointF(
            (a.x() + b.x()) / 2 - 0.1 * (b.y() - a.y()), (a.y() + b.y()) / 2 + 0.1 * (b.x() - a.x()));
    const auto offset = edgeControlOffsets.find(edgeID);
    if (offset == edgeControlOffsets.end())
        return std::nullopt;
    // Only the stored offset is scaled; `a` and `b` are used as passed.
    return QPointF((a.x() + b.x()) / 2 + offset->second.x * state.scale,
        (a.y() + b.y()) / 2 + offset->second.y * state.scale);
}

} // namespace velmora
