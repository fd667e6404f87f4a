#pragma once

#include "VelmoraTrovik/museum/graph/MuseumGraph.h"

#include <QString>

#include <map>

namespace velmora::MuseumEdgeBends {

using Offsets = std::map<QString, MuseumPoint, CodePointOrder>;

// How far each edge's curve bows from its midpoint, by edge id, for the
// positions the canvas shows. An ordinary edge bows by 12 % of its length to
// a side fixed by its keyword; the bridges between two project domains bow
// together across the domains' axis, spread into lanes 16 units apart.
// Edges with an end without a position get no entry.
Offsets compute(const MuseumGraph& graph, const MuseumPositions& positions);

// The side an ordinary edge of this keyword bows to: +1 or -1.
int side(const QString& keyword);

} // namespace velmora::MuseumEdgeBends
