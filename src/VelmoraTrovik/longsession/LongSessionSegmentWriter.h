#pragma once

#include "VelmoraBase/audio/AudioPcmBuffer.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace velmora {

// Cuts the continuous audio of one live capture into short WAV segment
// files and hands each closed segment on for recognition. When a segment is
// cut while speech goes on, its last stretch (the overlap) opens the next
// one again, so a word across the cut is heard whole in one of the two.
//
// Thread rule: append() from any thread; finish() and waitForDeliveries()
// from the main thread; every callback runs on the writer's own executor.
class LongSessionSegmentWriter {
public:
    struct Metadata {
        // Milliseconds at the start that repeat the end of the previous
        // segment; none when the segment starts without overlap.
        std::optional<int> overlapWithPreviousMilliseconds;
        // Seconds of new audio, overlap excluded.
        double newDurationSeconds = 0;

        bool operator==(const Metadata&) const = default;
    };

    virtual ~LongSessionSegmentWriter() = default;

    // Closes the current segment and returns its file, or nothing when it
    // holds no new audio. Runs on the writer's executor and waits for it; it
    // does not hand the segment on, the caller delivers it itself.
    virtual std::optional<QString> finish() = 0;
    // Ends when every segment handed on so far has been taken, including
    // those closed by buffers appended before the call.
    virtual QCoro::Task<> waitForDeliveries() = 0;
};

} // namespace velmora
