#pragma once

#include <QString>

namespace velmora {

// What the header's track shows instead of the live waveform. Each mode
// carries the text assistive technology reads for the track; `preparing`
// also shows it. Two modes are equal when kind and label are.
struct ShortPanelTrackMode {
    enum class Kind { idle, preparing, processing, finalizing };

    Kind kind = Kind::idle;
    QString accessibilityLabel;

    static ShortPanelTrackMode idle(QString label) { return { Kind::idle, std::move(label) }; }
    static ShortPanelTrackMode preparing(QString label) { return { Kind::preparing, std::move(label) }; }
    static ShortPanelTrackMode processing(QString label) { return { Kind::processing, std::move(label) }; }
    static ShortPanelTrackMode finalizing(QString label) { return { Kind::finalizing, std::move(label) }; }

    bool operator==(const ShortPanelTrackMode&) const = default;
};

} // namespace velmora
