#pragma once

#include "VelmoraTrovik/museum/graph/MuseumGraph.h"

#include <QString>
#include <QStringList>

#include <map>
#include <set>
#include <vector>

namespace velmora {

// The small simulation that runs while a node is dragged: edges are springs
// at their current lengths, close nodes push apart and every node is pulled
// back towards where it stood. Nodes more than four hops from the dragged
// one do not move.
struct MuseumGraphMotion {
    struct Spring {
        // The keyword end and the record end.
        int a = 0;
        int b = 0;
        double length = 0;
        double strength = 0;

        bool operator==(const Spring&) const = default;
    };

    QStringList ids;
    std::map<QString, int, CodePointOrder> indexes;
    std::vector<MuseumPoint> anchors;
    std::vector<double> masses;
    std::vector<double> radii;
    std::set<int> active;
    std::vector<double> influence;
    std::vector<Spring> springs;
    std::vector<MuseumPoint> points;
    // Canvas units per sixtieth of a second.
    std::vector<MuseumPoint> velocities;
    // Seconds spent at rest without a break.
    double quietTime = 0;

    MuseumGraphMotion(const MuseumGraph& graph, const MuseumPositions& positions, const QString& grabbed,
        const MuseumPositions& inheritedVelocities);

    // Puts a node at a finite point and holds it still there.
    void move(const QString& id, const MuseumPoint& point);
    // One frame: `fixed` nodes stay put; `elapsed` seconds since the last
    // frame, clamped to 1/1200 … 1/30.
    void step(const MuseumStringSet& fixed, double elapsed);

    MuseumPoint point(const QString& id) const { return points[size_t(indexes.at(id))]; }
};

} // namespace velmora
