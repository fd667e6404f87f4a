/*
 * Runs a VoiceActivityDetector on buffers of constant level and checks when it switches between
 * silence and speaking. The two directions use different time: speech starts after enough loud
 * audio, summed from buffer durations, while speech ends after enough time on the clock since the
 * first quiet buffer. Tests that call process() directly therefore have to advance the fake clock
 * themselves, whereas feed() does it after each buffer. Further tests cover the level measurement,
 * the adapting threshold, the change callback and the reset at capture start.
 */
#include "VelmoraTrovik/audio/VoiceActivityDetector.h"

#include "support/FakeClock.h"
#include "support/audio/TestAudio.h"

#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::amplitudeForDbfs;
using velmora::test::constantBuffer;
using namespace std::chrono_literals;

namespace {

// In order: starting threshold in dBFS, seconds of silence that end speech, seconds of loud audio
// that start it, and the share of the distance to a quiet level by which the threshold moves per
// buffer.
const VADConfig kDictationConfig{-50.0f, 5.0, 0.2, 0.01f};

class VoiceActivityDetectorTest : public ::testing::Test {
protected:
    velmora::test::FakeClock clock;
    // The levels lie 30 dB above and 20 dB below the -50 dBFS threshold, so the small shifts from
    // adaptation cannot change which side a buffer falls on.
    AudioPcmBuffer loud = constantBuffer(amplitudeForDbfs(-20)); // 4096 frames at 48 kHz ≈ 0.085 s
    AudioPcmBuffer quiet = constantBuffer(amplitudeForDbfs(-70));

    // Feeds `pattern` ('L' loud, 'Q' quiet), advancing the clock by each
    // buffer's duration, and gives the state after every buffer.
    std::vector<VADState> feed(VoiceActivityDetector& vad, const std::string& pattern)
    {
        std::vector<VADState> states;
        for (char c : pattern) {
            const AudioPcmBuffer& buffer = c == 'L' ? loud : quiet;
            // The clock moves only after the buffer is processed, so each buffer is stamped with
            // its start time.
            states.push_back(vad.process(buffer));
            clock.advance(std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::duration<double>(buffer.durationSeconds())));
        }
        return states;
    }
};

TEST_F(VoiceActivityDetectorTest, SpeechStartsOnlyAfterTheWindowOfConsecutiveLoudBuffers)
{
    struct Case {
        std::string pattern;
        VADState expected;
    };
    const std::vector<Case> cases{
        {"LL", VADState::silence}, // 0.171 s < 0.2 s
        {"LLL", VADState::speaking}, // 0.256 s
        {"LLQL", VADState::silence}, // a quiet buffer restarts the count
        {"LLQLLL", VADState::speaking},
        {"QQQQ", VADState::silence},
    };
    for (const Case& c : cases) {
        // A new detector for each pattern, as a loud run or detected speech from the previous one
        // would carry over.
        VoiceActivityDetector vad(kDictationConfig, clock);
        EXPECT_EQ(feed(vad, c.pattern).back(), c.expected) << c.pattern;
        EXPECT_EQ(vad.hasDetectedSpeech(), c.expected == VADState::speaking) << c.pattern;
    }
}

TEST_F(VoiceActivityDetectorTest, OneLongLoudBufferAloneNeverStartsSpeech)
{
    VoiceActivityDetector vad(kDictationConfig, clock);
    // At 14400 / 48000 = 0.3 s this buffer alone exceeds the 0.2 s window, yet a second loud
    // buffer is still required, so a single bang does not count as speech.
    const AudioPcmBuffer longLoud = constantBuffer(amplitudeForDbfs(-20), 14400); // 0.3 s
    EXPECT_EQ(vad.process(longLoud), VADState::silence);
    EXPECT_EQ(vad.process(longLoud), VADState::speaking);
}

TEST_F(VoiceActivityDetectorTest, SampleRateZeroCountsAsTenMilliseconds)
{
    // Without a rate no duration can be computed, so 0.01 s is assumed. Two buffers give 0.02 s,
    // and reaching the window exactly is enough; a window of 0.025 s needs a third, at 0.03 s.
    const AudioPcmBuffer rateless = constantBuffer(amplitudeForDbfs(-20), 64, 0);
    VoiceActivityDetector exactWindow({-50.0f, 5.0, 0.02, 0.01f}, clock);
    EXPECT_EQ(exactWindow.process(rateless), VADState::silence);
    EXPECT_EQ(exactWindow.process(rateless), VADState::speaking);

    VoiceActivityDetector widerWindow({-50.0f, 5.0, 0.025, 0.01f}, clock);
    widerWindow.process(rateless);
    EXPECT_EQ(widerWindow.process(rateless), VADState::silence);
    EXPECT_EQ(widerWindow.process(rateless), VADState::speaking);
}

TEST_F(VoiceActivityDetectorTest, SpeechEndsAfterTheSilenceDurationCountedFromTheFirstQuietBuffer)
{
    VoiceActivityDetector vad(kDictationConfig, clock);
    feed(vad, "LLL");
    ASSERT_EQ(vad.currentState(), VADState::speaking);
    EXPECT_EQ(vad.silenceDuration(), 0.0);

    EXPECT_EQ(vad.process(quiet), VADState::speaking); // the quiet run starts here
    clock.advance(2s);
    EXPECT_EQ(vad.process(quiet), VADState::speaking);
    EXPECT_EQ(vad.silenceDuration(), 0.0) << "no silence reading while speaking";
    clock.advance(2900ms);
    EXPECT_EQ(vad.process(quiet), VADState::speaking); // 4.9 s
    clock.advance(200ms);
    EXPECT_EQ(vad.process(quiet), VADState::silence); // 5.1 s
    // The reading goes back to the first quiet buffer, 2 + 2.9 + 0.2 s ago, and not to the moment
    // the state changed.
    EXPECT_NEAR(vad.silenceDuration(), 5.1, 1e-9);
}

TEST_F(VoiceActivityDetectorTest, ALoudBufferRestartsTheSilenceMeasurementWhileSpeaking)
{
    VoiceActivityDetector vad(kDictationConfig, clock);
    feed(vad, "LLL");
    vad.process(quiet);
    clock.advance(4s);
    // Discards the 4 s of quiet so far. The next quiet buffer starts a new run, which stands at 4
    // s and then 5.5 s; counted from the first one it would be 8 s and speech would already have
    // ended.
    vad.process(loud);
    vad.process(quiet);
    clock.advance(4s);
    EXPECT_EQ(vad.process(quiet), VADState::speaking);
    clock.advance(1500ms);
    EXPECT_EQ(vad.process(quiet), VADState::silence);
}

TEST_F(VoiceActivityDetectorTest, SilenceDurationIsZeroBeforeAnyQuietBuffer)
{
    VoiceActivityDetector vad(kDictationConfig, clock);
    // Time passing on the clock is not silence by itself; the count needs a quiet buffer to start
    // from.
    clock.advance(3s);
    EXPECT_EQ(vad.silenceDuration(), 0.0);
    vad.process(quiet);
    clock.advance(3s);
    EXPECT_NEAR(vad.silenceDuration(), 3.0, 1e-9);
}

TEST_F(VoiceActivityDetectorTest, ABufferExactlyAtTheThresholdIsQuiet)
{
    const AudioPcmBuffer edge = constantBuffer(0.01f);
    const float level = VoiceActivityDetector::levelDbfs(edge);
    // The threshold is set to the buffer's own measured level, so the comparison is an exact tie.
    // If a tie were loud, the 0.01 s window would be filled and the second buffer would report
    // speaking. The threshold stays put because its distance to the level is zero.
    VoiceActivityDetector vad({level, 5.0, 0.01, 0.01f}, clock);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(vad.process(edge), VADState::silence);
    EXPECT_FLOAT_EQ(vad.adaptiveThreshold(), level);
}

TEST_F(VoiceActivityDetectorTest, ZeroBuffersPullTheThresholdTowardsTheNoiseFloor)
{
    VoiceActivityDetector vad(kDictationConfig, clock);
    const AudioPcmBuffer zero = constantBuffer(0.0f);
    // Digital silence has no finite logarithm, so the level stops at a floor that the adaptation
    // can calculate with.
    EXPECT_FLOAT_EQ(VoiceActivityDetector::levelDbfs(zero), -200.0f);
    vad.process(zero);
    // Worked out: -50 + (-200 + 50) * 0.01 = -51.5. The next step starts from there and gives
    // -52.985.
    EXPECT_NEAR(vad.adaptiveThreshold(), -51.5f, 1e-4); // 1 % of the way to -200
    vad.process(zero);
    EXPECT_NEAR(vad.adaptiveThreshold(), -51.5f + (-200.0f + 51.5f) * 0.01f, 1e-4);
    // Loud buffers never raise it.
    vad.process(loud);
    EXPECT_LT(vad.adaptiveThreshold(), -51.5f);
}

TEST_F(VoiceActivityDetectorTest, LevelReadsTheFirstChannelRunOfEachSampleKind)
{
    // 16384 / 32768 is 0.5, about -6.02 dBFS. The checks after it show that the sign of a sample
    // does not matter and that an empty buffer reads as the floor.
    const std::vector<qint16> ints(256, 16384); // 0.5 full scale
    EXPECT_NEAR(VoiceActivityDetector::levelDbfs(AudioPcmBuffer::fromInterleavedInt16(48000, 1, ints)),
                20 * std::log10(0.5), 1e-4);
    EXPECT_NEAR(VoiceActivityDetector::levelDbfs(constantBuffer(-0.1f)), -20.0, 1e-4);
    EXPECT_FLOAT_EQ(VoiceActivityDetector::levelDbfs(AudioPcmBuffer()), -200.0f);
}

TEST_F(VoiceActivityDetectorTest, StateChangeCallbackFiresOnlyOnChanges)
{
    VoiceActivityDetector vad({-50.0f, 1.0, 0.2, 0.01f}, clock);
    std::vector<VADState> changes;
    vad.setOnStateChange([&](VADState s) { changes.push_back(s); });
    // The detector begins in silence, so the two quiet buffers report nothing; the third loud one
    // reports speaking and the last two add no call.
    feed(vad, "QQLLLLL");
    EXPECT_EQ(changes, std::vector<VADState>{VADState::speaking});
    vad.process(quiet);
    // Exactly the configured 1 s, which is enough to end speech. The second quiet buffer after it
    // must not report silence again.
    clock.advance(1s);
    vad.process(quiet);
    vad.process(quiet);
    EXPECT_EQ(changes, (std::vector<VADState>{VADState::speaking, VADState::silence}));
}

TEST_F(VoiceActivityDetectorTest, CaptureReadyResetRestartsTheSilenceClockAndTheStartWindow)
{
    VoiceActivityDetector vad(kDictationConfig, clock);
    // Leaves 0.171 s of loud audio counted, so without the reset the very next loud buffer would
    // start speech.
    feed(vad, "QQLL");
    clock.advance(10s);
    vad.resetSilenceTrackingForCaptureReady();
    EXPECT_EQ(vad.silenceDuration(), 0.0);
    // The two loud buffers before the reset no longer count.
    EXPECT_EQ(vad.process(loud), VADState::silence);
    EXPECT_EQ(vad.process(loud), VADState::silence);
    EXPECT_EQ(vad.process(loud), VADState::speaking);
}

} // namespace
