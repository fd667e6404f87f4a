#pragma once

#include <optional>

namespace velmora {

// Where the live segment writer closes the segment it is writing, fed with
// every buffer's duration and level. A segment ends at the first pause of
// 0.42 s once it is 1.8 s long; once `softLimitSeconds` have passed since
// its first speech a pause of 0.16 s is enough; 8 s after the first speech
// or 12 s in all always cut; a segment without any speech ends after 8 s.
//
// A plain value, used only on the segment writer's queue. The writer makes
// a fresh one for every segment file, with `softLimitSeconds` set to its
// target length.
struct LongSessionLiveSegmentBoundary {
    enum class Cut {
        // A pause after speech: no audio overlap goes into the next segment.
        pause,
        // A length limit, or a short pause after the soft limit: the
        // segment's audio overlap is carried into the next one.
        limit,
        // No speech at all for 8 s: no overlap.
        silence,
    };

    double softLimitSeconds = 0;
    double elapsedSeconds = 0;
    // Elapsed time at the start of the first speech buffer; none before.
    std::optional<double> firstSpeechSeconds;
    double trailingSilenceSeconds = 0;

    // `duration` in seconds (a negative one counts as 0); a buffer whose
    // `rms` is 0.003 or more is speech.
    std::optional<Cut> append(double duration, double rms);

    bool operator==(const LongSessionLiveSegmentBoundary&) const = default;
};

} // namespace velmora
