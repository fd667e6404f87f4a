#pragma once

#include "VelmoraTrovik/audio/ShortDictationTimedPreview.h"

namespace velmora {

// The live previews of one dictation, merged where they belong together, so
// the coordinator can ask which live text lies after second t of the audio.
struct ShortDictationPreviewTimeline {
    // Oldest first.
    std::vector<ShortDictationTimedPreview> pieces;

    void update(const ShortDictationTimedPreview& preview);
    // The live text after second `after`; nothing when it cannot be told.
    std::optional<QString> remainder(double after) const;

    bool operator==(const ShortDictationPreviewTimeline&) const = default;
};

} // namespace velmora
