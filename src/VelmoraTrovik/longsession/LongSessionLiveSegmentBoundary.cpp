/*
 * Adds up buffer durations and answers, buffer by buffer, whether the segment ends here. The
 * totals carry over between calls and a cut does not reset them. The pause test runs before the
 * length limits, so a buffer that meets both yields a pause.
 */
#include "VelmoraTrovik/longsession/LongSessionLiveSegmentBoundary.h"

#include <algorithm>

namespace velmora {

namespace {

// Added to the measured side of every comparison, so that buffer durations
// summed in floating point still reach a limit they add up to exactly.
constexpr double kEpsilon = 0.000001;
constexpr double kSpeechRms = 0.003;
constexpr double kSilenceOnlySeconds = 8;
constexpr double kPauseMinimumSeconds = 1.8;
constexpr double kPauseSeconds = 0.42;
constexpr double kSoftPauseSeconds = 0.16;
constexpr double kTotalLimitSeconds = 12;
constexpr double kSpeechLimitSeconds = 8;

} // namespace

std::optional<LongSessionLiveSegmentBoundary::Cut> LongSessionLiveSegmentBoundary::append(
    double duration, double rms)
{
    const double d = std::max(duration, 0.0);
    const double start = elapsedSeconds;
    elapsedSeconds += d;
    const double elapsed = elapsedSeconds + kEpsilon;

    // Stays near zero for a speech buffer, so the soft limit cannot cut in the middle of speech.
    double trailing = kEpsilon;
    if (rms >= kSpeechRms) {
        if (!firstSpeechSeconds)
            firstSpeechSeconds = start;
        trailingSilenceSeconds = 0;
    } else {
        trailingSilenceSeconds += d;
        // Both results return here, which keeps the dereference of the first speech time below
        // valid.
        if (!firstSpeechSeconds)
            return elapsed >= kSilenceOnlySeconds ? std::optional(Cut::silence) : std::nullopt;
        trailing = trailingSilenceSeconds + kEpsilon;
        if (elapsed >= kPauseMinimumSeconds && trailing >= kPauseSeconds)
            return Cut::pause;
    }

    // Counts silence after the first speech too: speech from 1 s and 6.1 s elapsed give 5.1 s, so
    // with a 5 s soft limit 0.2 s of quiet cuts.
    const double speech = elapsedSeconds - *firstSpeechSeconds + kEpsilon;
    if (elapsed >= kTotalLimitSeconds || speech >= kSpeechLimitSeconds)
        return Cut::limit;
    if (trailing >= kSoftPauseSeconds && speech >= softLimitSeconds)
        return Cut::limit;
    return std::nullopt;
}

} // namespace velmora
