#pragma once

#include <QString>

namespace velmora {

// The audio a live segment keeps in its session folder when its recognition
// did not succeed (or was cut off by a crash), so that it can be recognised
// again: "segments/live_<index>.wav", at the recognisers' own input format
// (16 kHz mono 16-bit), a sixth of the capture's 48 kHz float, so an hour of
// failed segments stays near 115 MB. Every reader of segment files reads it.
struct LongSessionKeptSegmentAudio {
    static constexpr int kSampleRate = 16000;

    static QString path(const QString& sessionDirectory, int index);

    // Writes the audio of the segment file as a new file at `target` (which
    // must not exist yet); false when the segment cannot be read or the file
    // cannot be written.
    static bool write(const QString& segmentPath, const QString& target);
};

} // namespace velmora
