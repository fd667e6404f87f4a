#pragma once

#include "VelmoraTrovik/museum/graph/MuseumGraph.h"

#include <QString>

#include <variant>

namespace velmora {

// A one-shot request from the museum model to the network canvas. The model
// raises `serial` with every command, and the canvas performs each serial
// once, so the same action sent twice in a row runs twice.
struct MuseumCanvasCommand {
    struct Focus {
        QString nodeID;
        bool operator==(const Focus&) const = default;
    };
    struct EnsureVisible {
        QString nodeID;
        bool operator==(const EnsureVisible&) const = default;
    };
    struct Camera {
        double scale = 1.0;
        MuseumPoint offset;
        bool operator==(const Camera&) const = default;
    };
    struct Fit {
        bool operator==(const Fit&) const = default;
    };
    struct ZoomIn {
        bool operator==(const ZoomIn&) const = default;
    };
    struct ZoomOut {
        bool operator==(const ZoomOut&) const = default;
    };
    struct Unpin {
        bool operator==(const Unpin&) const = default;
    };
    // Releases every pin and reports the workspace.
    struct Relayout {
        bool operator==(const Relayout&) const = default;
    };
    using Action = std::variant<Focus, EnsureVisible, Camera, Fit, ZoomIn, ZoomOut, Unpin, Relayout>;

    Action action = Fit {};
    int serial = 0;

    bool operator==(const MuseumCanvasCommand&) const = default;
};

} // namespace velmora
