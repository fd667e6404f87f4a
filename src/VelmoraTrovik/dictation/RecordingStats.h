#pragma once

#include <QtGlobal>

namespace velmora {

// Statistics of the last recording, shown after it stops. The coordinator
// writes the first five fields at stop; silenceCount counts speech starts.
struct RecordingStats {
    double totalDuration = 0; // seconds
    qint64 totalCharacters = 0; // grapheme clusters
    double averageWordsPerMinute = 0; // two characters count as one word
    quint64 peakMemoryMB = 0;
    qint64 rebuildCount = 0;
    qint64 silenceCount = 0;

    bool operator==(const RecordingStats&) const = default;
};

} // namespace velmora
