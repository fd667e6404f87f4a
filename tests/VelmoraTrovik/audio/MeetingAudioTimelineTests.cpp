/*
 * Exercises the ring buffer that lines up microphone and system audio by absolute frame number and
 * hands out their sum. append() places samples at a frame and take() removes a chunk from the
 * cursor onwards, either holding back for the slower source or flushing to the furthest end. The
 * cursor ties the two together: it decides which writes are too old, how far ahead the ring can
 * reach and which slots may be reused.
 */
#include "VelmoraTrovik/audio/MeetingAudioTimeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace velmora;
using Source = MeetingAudioTimeline::Source;

namespace {

std::vector<float> filled(size_t n, float v)
{
    return std::vector<float>(n, v);
}

TEST(MeetingAudioTimelineTest, WithoutFlushWaitsForBothSourcesAndLeavesTheSlowerOneAQuarterSecond)
{
    MeetingAudioTimeline timeline;
    ASSERT_TRUE(timeline.append(filled(24000, 0.1f), Source::microphone, 1000));
    EXPECT_TRUE(timeline.take(false, 4800).empty()) << "one source alone is never emitted early";

    ASSERT_TRUE(timeline.append(filled(36000, 0.2f), Source::system, 1000));
    // The slower end is 25000; a quarter second (12000 frames) stays behind.
    std::vector<size_t> sizes;
    for (auto chunk = timeline.take(false, 4800); !chunk.empty(); chunk = timeline.take(false, 4800))
        sizes.push_back(chunk.size());
    EXPECT_EQ(sizes, (std::vector<size_t>{4800, 4800, 2400}));
    EXPECT_EQ(timeline.cursor(), 13000);

    // Flushing runs to the furthest end; past the microphone's end only the
    // system contributes.
    auto rest = timeline.take(true, 100000);
    // From the cursor at 13000 to the system's end at 37000 are 24000 frames. The microphone ends
    // at 25000, which is index 12000 of this chunk.
    ASSERT_EQ(rest.size(), 24000u);
    EXPECT_FLOAT_EQ(rest.front(), 0.1f + 0.2f);
    EXPECT_FLOAT_EQ(rest[11999], 0.1f + 0.2f);
    EXPECT_FLOAT_EQ(rest[12000], 0.2f);
    EXPECT_TRUE(timeline.take(true, 100000).empty());
}

TEST(MeetingAudioTimelineTest, SumsBothSourcesAndScalesDownOnlyChunksPeakingAboveFullScale)
{
    struct Case {
        float microphone;
        float system;
        float expected;
    };
    // The peak is measured on the sum, not on each source: -0.9 - 0.6 = -1.5 is divided by 1.5,
    // while 0.6 and -0.6 cancel and need no scaling.
    const Case cases[] = {
        {1.0f, 1.0f, 1.0f},    // peak 2.0 → divided by 2.0
        {0.5f, 0.25f, 0.75f},  // below full scale: untouched
        {-0.9f, -0.6f, -1.0f}, // negative peaks count too
        {0.6f, -0.6f, 0.0f},
    };
    for (const Case& c : cases) {
        MeetingAudioTimeline timeline;
        ASSERT_TRUE(timeline.append(filled(100, c.microphone), Source::microphone, 0));
        ASSERT_TRUE(timeline.append(filled(100, c.system), Source::system, 0));
        auto chunk = timeline.take(true, 4800);
        ASSERT_EQ(chunk.size(), 100u);
        EXPECT_FLOAT_EQ(chunk[50], c.expected) << c.microphone << " + " << c.system;
    }
}

TEST(MeetingAudioTimelineTest, TakenSlotsAreClearedSoTheRingDoesNotReplayOldAudio)
{
    // A ring of only 1000 frames makes slots repeat quickly: frame n lies in slot n modulo 1000.
    MeetingAudioTimeline timeline(48000, 1000);
    ASSERT_TRUE(timeline.append(filled(800, 0.5f), Source::microphone, 0));
    ASSERT_EQ(timeline.take(true, 800).size(), 800u);
    // Frames 1000..1599 share ring slots 0..599 with the taken audio.
    ASSERT_TRUE(timeline.append(filled(600, 0.25f), Source::system, 1000));
    auto chunk = timeline.take(true, 4800);
    // The cursor stands at 800 and the system ends at 1600. Index 0 is frame 800, inside the
    // unwritten gap up to 1000; index 250 is frame 1050 in slot 50, which held 0.5 from frame 50.
    ASSERT_EQ(chunk.size(), 800u);
    EXPECT_FLOAT_EQ(chunk[0], 0.0f) << "gap between the writes is silence";
    EXPECT_FLOAT_EQ(chunk[250], 0.25f) << "no leftover microphone audio at a reused slot";
}

TEST(MeetingAudioTimelineTest, RejectsWritesThatWouldLoseOrCorruptAudioWithoutWritingThem)
{
    struct Case {
        const char* name;
        qint64 at;
        std::vector<float> samples;
        MeetingAudioFailure expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // With the cursor at 200 and 1000 slots, frames up to 1199 fit. Writing 201 samples at 1000
    // would need frame 1200, one too many. In the NaN case the first sample is fine, yet the whole
    // write must be refused.
    const Case cases[] = {
        {"negative frame", -1, filled(10, 0.1f), MeetingAudioFailure::timeline},
        {"before the emitted cursor", 150, filled(10, 0.1f), MeetingAudioFailure::timeline},
        {"past the ring's capacity", 1000, filled(201, 0.1f), MeetingAudioFailure::timeline},
        {"not a number", 300, {0.1f, nan}, MeetingAudioFailure::conversion},
        {"infinite", 300, {inf}, MeetingAudioFailure::conversion},
    };
    for (const Case& c : cases) {
        MeetingAudioTimeline timeline(48000, 1000);
        ASSERT_TRUE(timeline.append(filled(300, 0.5f), Source::microphone, 0));
        ASSERT_EQ(timeline.take(true, 200).size(), 200u); // cursor 200
        auto result = timeline.append(c.samples, Source::system, c.at);
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error(), c.expected) << c.name;
        // A rejected write must leave the source without an end; otherwise a later flush would run
        // on to audio that was not stored.
        EXPECT_FALSE(timeline.end(Source::system)) << c.name;
        auto rest = timeline.take(true, 4800);
        // Frames 200 to 299 of the microphone are still there and unchanged, so the refusal had no
        // effect on the other source.
        ASSERT_EQ(rest.size(), 100u) << c.name;
        EXPECT_FLOAT_EQ(rest[0], 0.5f) << c.name;
    }
}

// The cursor starts at the first write, 1000, and may still move back to 900 because nothing has
// been emitted. After a take() such a write is refused. The flush covers frames 900 to 1099, so
// index 150 is microphone frame 1050.
TEST(MeetingAudioTimelineTest, BeforeTheFirstTakeAnEarlierWriteWidensTheWindow)
{
    MeetingAudioTimeline timeline;
    ASSERT_TRUE(timeline.append(filled(100, 0.5f), Source::microphone, 1000));
    ASSERT_TRUE(timeline.append(filled(100, 0.25f), Source::system, 900));
    EXPECT_EQ(timeline.cursor(), 900);
    auto chunk = timeline.take(true, 4800);
    ASSERT_EQ(chunk.size(), 200u);
    EXPECT_FLOAT_EQ(chunk[0], 0.25f);
    EXPECT_FLOAT_EQ(chunk[150], 0.5f);
}

} // namespace
