#pragma once

#include "VelmoraTrovik/museum/graph/MuseumGraph.h"
#include "VelmoraTrovik/museum/text/MuseumShortRecordingPolicy.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace velmora {

// What the user was exploring on the canvas, restored at the next launch.
struct MuseumExploration {
    // The single folder filter of older files, only read; "全部记录" means
    // every record.
    std::optional<QString> folder;
    // Absent means every folder.
    std::optional<MuseumStringSet> folders;
    // Look-back days; 0 means no limit.
    int period = 0;
    std::optional<MuseumStringSet> visibleIDs;
    std::optional<QString> selectedID;
    std::optional<QString> readingTopicID;
    std::optional<QString> pathStart;
    QStringList route;
    std::optional<MuseumSourceFilter> sourceFilter;
    std::optional<bool> showsInstructions;
    std::optional<bool> onlyCrossProject;

    bool operator==(const MuseumExploration&) const = default;

    // The folders a restored exploration selects; absent means all.
    std::optional<MuseumStringSet> resolvedFolders() const;
};

// The canvas state kept across launches: positions, pins, camera and the
// exploration.
struct MuseumWorkspace {
    // The layout method the model currently writes.
    static constexpr int kLayoutVersion = 4;

    MuseumPositions positions;
    MuseumStringSet pinned;
    double scale = 1.0;
    MuseumPoint offset;
    bool hasCamera = false;
    std::optional<MuseumExploration> exploration;
    std::optional<int> layoutVersion;
    // The layout signature of the graph `positions` belong to.
    std::optional<QString> layoutSignature;

    bool operator==(const MuseumWorkspace&) const = default;
};

} // namespace velmora
