/*
 * Checks when a live segment is cut and why. feed() turns stretches of constant level into 10 ms
 * appends to a fresh boundary and stops at the first cut, keeping its kind and the elapsed time. A
 * table of cases probes the pause, the soft limit and the speech level from both sides, and a
 * second test calls append() directly to watch the running counters.
 */
#include "VelmoraTrovik/longsession/LongSessionLiveSegmentBoundary.h"

#include <gtest/gtest.h>

#include <vector>

namespace velmora {
namespace {

using Boundary = LongSessionLiveSegmentBoundary;
using Cut = Boundary::Cut;

// These lie on either side of the 0.003 rms that the last two table rows probe.
constexpr double kSpeech = 0.02;
constexpr double kQuiet = 0.001;
// Capture buffers of 10 ms, as the segment writer gets them.
constexpr double kBuffer = 0.01;

struct Stretch {
    double seconds;
    double rms;
};

struct Outcome {
    // Empty when the stretches run out uncut; `at` is then the whole length fed.
    std::optional<Cut> cut;
    double at = 0;
};

// Feeds the stretches buffer by buffer until the first cut.
Outcome feed(const std::vector<Stretch>& stretches, double softLimit = 5)
{
    Boundary boundary;
    boundary.softLimitSeconds = softLimit;
    for (const Stretch& stretch : stretches) {
        // The added 0.5 rounds to the nearest count, so a quotient a hair under 41 still gives 41
        // buffers.
        const int buffers = int(stretch.seconds / kBuffer + 0.5);
        for (int i = 0; i < buffers; ++i) {
            if (const std::optional<Cut> cut = boundary.append(kBuffer, stretch.rms))
                return { cut, boundary.elapsedSeconds };
        }
    }
    return { std::nullopt, boundary.elapsedSeconds };
}

TEST(LiveSegmentBoundary, CutsAtPausesAndLimits)
{
    struct Case {
        const char* name;
        std::vector<Stretch> stretches;
        std::optional<Cut> cut;
        double at;
    };
    const Case cases[] = {
        { "a pause after short speech waits for 1.8 s", { { 1.0, kSpeech }, { 2.0, kQuiet } }, Cut::pause,
            1.8 },
        { "a pause of 0.42 s after 2 s of speech", { { 2.0, kSpeech }, { 1.0, kQuiet } }, Cut::pause, 2.42 },
        { "a pause of 0.41 s is no pause", { { 2.0, kSpeech }, { 0.41, kQuiet }, { 1.0, kSpeech } },
            std::nullopt, 3.41 },
        { "0.16 s after the soft limit", { { 5.0, kSpeech }, { 1.0, kQuiet } }, Cut::limit, 5.16 },
        { "0.15 s after the soft limit is not enough",
            { { 5.0, kSpeech }, { 0.15, kQuiet }, { 1.0, kSpeech } }, std::nullopt, 6.15 },
        { "continuous speech ends 8 s after it began", { { 9.0, kSpeech } }, Cut::limit, 8.0 },
        { "speech after a silent start ends at 12 s in all", { { 5.0, kQuiet }, { 9.0, kSpeech } },
            Cut::limit, 12.0 },
        { "silence alone ends at 8 s", { { 9.0, kQuiet } }, Cut::silence, 8.0 },
        { "rms 0.003 is speech", { { 9.0, 0.003 } }, Cut::limit, 8.0 },
        { "rms just under 0.003 is silence", { { 9.0, 0.0029 } }, Cut::silence, 8.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = feed(c.stretches);
        EXPECT_EQ(outcome.cut, c.cut);
        // Half a buffer of tolerance absorbs the error of summing hundreds of 0.01 s steps, yet
        // still tells a cut at 2.42 s from one a buffer later.
        EXPECT_NEAR(outcome.at, c.at, kBuffer / 2);
    }
}

TEST(LiveSegmentBoundary, TracksSpeechAndSilenceAndCountsANegativeDurationAsNothing)
{
    Boundary boundary;
    boundary.softLimitSeconds = 5;
    EXPECT_EQ(boundary.append(-1, kSpeech), std::nullopt);
    EXPECT_EQ(boundary.elapsedSeconds, 0);
    EXPECT_EQ(boundary.firstSpeechSeconds, 0);

    // The negative append above already marked speech at 0, so the boundary starts afresh;
    // otherwise the 0.5 expected below could not appear.
    boundary = Boundary { 5, 0, std::nullopt, 0 };
    EXPECT_EQ(boundary.append(0.5, kQuiet), std::nullopt);
    EXPECT_EQ(boundary.append(0.25, kSpeech), std::nullopt);
    // The first speech began where its buffer did.
    EXPECT_EQ(boundary.firstSpeechSeconds, 0.5);
    EXPECT_EQ(boundary.append(0.1, kQuiet), std::nullopt);
    EXPECT_DOUBLE_EQ(boundary.trailingSilenceSeconds, 0.1);
    EXPECT_EQ(boundary.append(0.1, kSpeech), std::nullopt);
    EXPECT_EQ(boundary.trailingSilenceSeconds, 0);
}

} // namespace
} // namespace velmora
