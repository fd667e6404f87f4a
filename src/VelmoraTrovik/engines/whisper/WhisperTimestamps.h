#pragma once

namespace velmora {

// The times a recognition asks whisper.cpp to decode. The text it returns
// carries none of them either way.
enum class WhisperTimestamps {
    // No timestamp tokens: each 30-second window is decoded as one piece and
    // the decoder then moves on by the whole window, whatever it reached.
    none,
    // Segment times: the decoder moves on from where the speech it decoded
    // ends, so words near a window's edge are decoded again in the next one.
    segments,
    // Segment and token times, which the timeline check reads.
    segmentsAndTokens,
};

} // namespace velmora
