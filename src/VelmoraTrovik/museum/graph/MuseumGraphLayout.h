#pragma once

#include "VelmoraTrovik/museum/graph/MuseumGraph.h"

#include "VelmoraBase/concurrency/CancellationToken.h"
#include "VelmoraBase/core/Error.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>

// Positions for the keyword graph. Communities become discs packed into
// components; with two or more project domains each domain is laid out on
// its own and the domains form a star map with the bridges between them.
// No random numbers: the same graph, previous positions, pins and iteration
// count give the same positions, bit for bit.
namespace velmora::MuseumGraphLayout {

using NodeMap = std::map<QString, MuseumGraphNode, CodePointOrder>;

// One disc to pack.
struct Circle {
    int id = 0;
    double radius = 0;
    std::optional<MuseumPoint> anchor;
};

// One position per node. Previous positions that are not finite are
// ignored; pinned nodes with a previous position keep it exactly. When
// every node is pinned with a position, no layout runs. Fails only with
// Error::cancelled().
Result<MuseumPositions> clusteredPositions(const MuseumGraph& graph, const MuseumPositions& previous,
    const MuseumStringSet& pinned, int iterations, const CancellationToken& cancellation = {});

// FNV-1a 64 over node ids, folders and bridge flags and the edge ids, in
// lower-case hex; titles, degrees and positions do not enter.
QString signature(const MuseumGraph& graph);

// The whole graph as one scope: its communities as discs.
Result<MuseumPositions> singleScopeClusteredPositions(const MuseumGraph& graph,
    const MuseumPositions& validPrevious, const MuseumStringSet& pinned, int iterations,
    const CancellationToken& cancellation);
// Each project domain as a disc of its own, bridges between them.
Result<MuseumPositions> projectDomainStarMapPositions(const MuseumGraph& graph,
    const MuseumPositions& validPrevious, const MuseumStringSet& pinned, int iterations,
    const CancellationToken& cancellation);

// Untangles the nodes of one group inside a disc of `radius` around the
// origin. Every id needs an entry in `nodes` and `points`.
Result<MuseumPositions> relax(const QStringList& ids, const NodeMap& nodes,
    const QList<MuseumGraphEdge>& edges, const MuseumPositions& points, const MuseumStringSet& pinned,
    double radius, int iterations, const CancellationToken& cancellation);
// How hard two nodes of the relaxation push apart at `distance` (at least 1),
// with their node sizes (32 for a keyword, 12 for a record).
double repulsion(double distance, double sizeA, double sizeB);
// Centres for the discs: anchored ones at their anchors, the others on the
// first free point of rings around the origin.
Result<std::map<int, MuseumPoint>> pack(
    const QList<Circle>& circles, double gap, const CancellationToken& cancellation);

// (Σx / n, Σy / n) in array order; NaN for no points.
MuseumPoint mean(const QList<MuseumPoint>& points);

// The direction of the golden-angle spirals.
inline constexpr double kGoldenAngle = 2.399963229728653;

} // namespace velmora::MuseumGraphLayout
