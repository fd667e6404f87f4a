#pragma once

#include "VelmoraTrovik/museum/graph/MuseumCanvasCommand.h"
#include "VelmoraTrovik/museum/graph/MuseumGraph.h"
#include "VelmoraTrovik/museum/graph/MuseumWorkspace.h"

#include "VelmoraBase/core/AppLanguage.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace velmora {

// What the canvas tells its page about the user's actions. `onChange`
// always arrives after the event that caused it, never inside a host
// update.
struct MuseumCanvasCallbacks {
    // A node was clicked or activated; none when empty canvas was clicked.
    std::function<void(const std::optional<QString>&)> onSelect;
    std::function<void(const QString&)> onExpand;
    std::function<void(const MuseumGraphEdge&)> onEdge;
    // Positions, pins or camera changed; the page saves the workspace.
    std::function<void(const MuseumWorkspace&)> onChange;
    std::function<void(const QString&)> onDeleteKeyword;
};

// Everything the page hands the canvas on each of its updates. Dark,
// reduce motion and increased contrast come from the desktop's appearance,
// which the canvas follows itself.
struct MuseumCanvasHostState {
    AppLanguage language;
    MuseumGraph graph;
    MuseumWorkspace workspace;
    std::optional<QString> selected;
    QStringList path;
    MuseumCanvasCommand command;
    // A new value means new target positions.
    int layoutRevision = 0;
    // The record focused in the reading panel, without the "r:" prefix.
    std::optional<QString> readingRecordID;
    // The keyword node shown in the local focus view.
    std::optional<QString> localFocusTopicID;
    MuseumCanvasCallbacks callbacks;
};

} // namespace velmora
