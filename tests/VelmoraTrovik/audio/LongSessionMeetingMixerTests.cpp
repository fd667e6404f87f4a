/*
 * Drives the meeting mixer end to end with synthetic buffers and checks the emitted samples, chunk
 * sizes, meter levels, failures and log text. Tests append buffers stamped with host times counted
 * from a fixed start; the mixer works on its own queue and answers through three callbacks, which
 * a shared fixture collects under a mutex. The collected vectors are read directly only after
 * finish(), while waitUntilProcessed() gives a settled state in mid-session. The health monitor
 * runs on a fake clock that the tests advance by hand. The sample-rate converter and the failure
 * messages are also tested directly, without a mixer.
 */
#include "VelmoraTrovik/audio/LongSessionMeetingMixer.h"
#include "VelmoraTrovik/audio/QuorralMeetingPCMConverter.h"

#include "VelmoraBase/core/Error.h"
#include "VelmoraBase/audio/AudioPcmBuffer.h"
#include "support/FakeClock.h"
#include "support/LogCapture.h"
#include "support/WaitUntil.h"
#include "support/audio/TestAudio.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>

using namespace velmora;
using namespace std::chrono_literals;
using velmora::test::constantBuffer;
using velmora::test::sineBuffer;
using Source = MeetingAudioTimeline::Source;

namespace {

// The start must not be 0, because the mixer rejects a zero host time as invalid.
constexpr quint64 kStart = 10'000'000'000; // 10 s of host time, output frame 480000

// Rounds to the nearest nanosecond, so that a product such as 0.1 * 3, which is slightly off in a
// double, still lands on 300'000'000 ns after the start.
quint64 at(double secondsAfterStart)
{
    return kStart + quint64(std::llround(secondsAfterStart * 1e9));
}

// Copies channel 0 only; further channels of a buffer would be ignored.
std::vector<float> samplesOf(const AudioPcmBuffer& buffer)
{
    std::vector<float> out(buffer.frameLength());
    std::memcpy(out.data(), buffer.data(0).constData(), out.size() * sizeof(float));
    return out;
}

// Collects what a mixer hands out; callbacks arrive on the mixer's queue.
struct MixerFixture {
    velmora::test::FakeClock clock;
    // Guards the vectors below against the mixer's queue. While a session is still running, tests
    // must read through outputFrames() or failuresSoFar(), which take this lock.
    std::mutex mutex;
    std::vector<float> output;
    std::vector<size_t> chunkSizes;
    std::vector<float> levels;
    std::vector<MeetingAudioFailure> failures;
    // Declared last so that it is destroyed first: the callbacks capture this, and the clock,
    // mutex and vectors they use must outlive the mixer.
    std::unique_ptr<LongSessionMeetingMixer> mixer = std::make_unique<LongSessionMeetingMixer>(
        clock,
        [this](const AudioPcmBuffer& buffer) {
            std::lock_guard lock(mutex);
            // Runs for each chunk, so every test that produces output also checks its format.
            EXPECT_EQ(buffer.format(), LongSessionMeetingMixer::outputFormat());
            const auto s = samplesOf(buffer);
            output.insert(output.end(), s.begin(), s.end());
            chunkSizes.push_back(s.size());
        },
        [this](float level) {
            std::lock_guard lock(mutex);
            levels.push_back(level);
        },
        [this](MeetingAudioFailure failure) {
            std::lock_guard lock(mutex);
            failures.push_back(failure);
        });

    size_t outputFrames()
    {
        std::lock_guard lock(mutex);
        return output.size();
    }
    std::vector<MeetingAudioFailure> failuresSoFar()
    {
        std::lock_guard lock(mutex);
        return failures;
    }
    // Lets the clock move once the health timer is actually scheduled.
    void waitForTimer()
    {
        // Advancing the clock before a call is pending would move time past a timer that does not
        // exist yet. ASSERT_TRUE needs a void function, and on failure it returns from this helper
        // only, not from the calling test.
        ASSERT_TRUE(test::waitUntil([&] { return clock.pendingCalls() > 0; }));
    }
};

TEST(LongSessionMeetingMixerTest, PlacesBuffersByHostTimeWithContinuityGapAndOverlapRules)
{
    // First buffer: 4800 frames at the start. The second follows it with
    // the given offset from where it was expected.
    struct Case {
        const char* name;
        double offset;
        size_t expectedFrames;
        std::optional<MeetingAudioFailure> failure;
    };
    // The second buffer is expected at 0.1 s, and one frame lasts 1/48000 s, so 10 ms is 480
    // frames and 30 ms is 1440. Small offsets stretch or shrink the second buffer: 4800 samples
    // become 5056 or 4544. At 30 ms early the buffer would overlap audio already placed, so it is
    // refused and only the first 4800 frames remain.
    const Case cases[] = {
        {"on time", 0.0, 9600, std::nullopt},
        // 10 ms late is still continuous: 480 frames of drift, 256 corrected now.
        {"10 ms late", 0.010, 9600 + 256, std::nullopt},
        {"10 ms early", -0.010, 9600 - 256, std::nullopt},
        // 30 ms late starts a new segment at its own time: 1440 frames of silence.
        {"30 ms late", 0.030, 9600 + 1440, std::nullopt},
        {"30 ms early", -0.030, 4800, MeetingAudioFailure::timeline},
    };
    for (const Case& c : cases) {
        // A fresh capture for each case keeps a message logged by an earlier case from satisfying
        // the check below.
        velmora::test::LogCapture log;
        MixerFixture f;
        f.mixer->append(constantBuffer(0.1f, 4800), Source::microphone, at(0));
        f.mixer->append(constantBuffer(0.1f, 4800), Source::microphone, at(0.1 + c.offset));
        f.mixer->finish();
        EXPECT_EQ(f.output.size(), c.expectedFrames) << c.name;
        if (c.failure) {
            EXPECT_EQ(f.failures, std::vector{*c.failure}) << c.name;
            // The microphone appears as src=0 in log lines; the system source is src=1 in the
            // admission and health tests.
            EXPECT_TRUE(log.contains("Meeting mixer failed: error=timeline reason=process_src=0_rate=48000.0_frames=4800"))
                << c.name;
        } else {
            EXPECT_TRUE(f.failures.empty()) << c.name;
        }
    }
}

TEST(LongSessionMeetingMixerTest, DriftCorrectionIsCappedPerBufferAndTheRemainderCarriesOver)
{
    MixerFixture f;
    // 0.01 s is where the second buffer was expected, after 480 frames. The extra 300.4 frames,
    // about 6.3 ms, exceed the 256-frame cap but stay well inside the 10 ms that still counts as
    // continuous, so the offset is corrected as drift rather than filled with silence.
    const quint64 second = at(0.01 + 300.4 / 48000.0); // 300.4 frames later than expected
    f.mixer->append(constantBuffer(0.1f, 480), Source::microphone, at(0));
    f.mixer->append(constantBuffer(0.1f, 480), Source::microphone, second);
    // Exactly where the second buffer said the next one would start.
    f.mixer->append(constantBuffer(0.1f, 480), Source::microphone, second + 10'000'000);
    f.mixer->finish();
    EXPECT_TRUE(f.failures.empty());
    // 480, then 480 + 256 (the cap), then 480 + 44 (the 44.4 left).
    EXPECT_EQ(f.output.size(), size_t(480 + 736 + 524));
}

// The output has input size plus by samples, spread evenly from the first input sample to the
// last. Four samples stretched by 3 give 7 outputs at a step of 3/6 = 0.5; shrunk by 2 they give 2
// outputs at a step of 3, which are just the ends. A single sample has nothing to interpolate
// towards and is repeated.
TEST(LongSessionMeetingMixerTest, ClockAdjustmentInterpolatesAndKeepsBothEnds)
{
    struct Case {
        std::vector<float> input;
        qint64 by;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {{0, 1, 2, 3}, 3, {0, 0.5f, 1, 1.5f, 2, 2.5f, 3}},
        {{0, 1, 2, 3}, -2, {0, 3}},
        {{0, 3}, 2, {0, 1, 2, 3}},
        {{0.5f}, 2, {0.5f, 0.5f, 0.5f}},
    };
    for (const Case& c : cases) {
        auto out = LongSessionMeetingMixer::adjustClockDuration(c.input, c.by);
        ASSERT_TRUE(out);
        ASSERT_EQ(out->size(), c.expected.size());
        for (size_t i = 0; i < out->size(); ++i)
            EXPECT_FLOAT_EQ((*out)[i], c.expected[i]) << "by " << c.by << " at " << i;
    }
    const std::vector<float> many(1000, 0.1f);
    // Shrinking two samples by one would leave a single sample, which cannot keep both ends, so it
    // is an error.
    EXPECT_EQ(LongSessionMeetingMixer::adjustClockDuration(std::span(many).first(2), -1).error(),
              MeetingAudioFailure::timeline);
    // 257 is one frame beyond the largest correction the mixer applies to a buffer, and the limit
    // holds in both directions.
    EXPECT_EQ(LongSessionMeetingMixer::adjustClockDuration(many, 257).error(), MeetingAudioFailure::timeline);
    EXPECT_EQ(LongSessionMeetingMixer::adjustClockDuration(many, -257).error(), MeetingAudioFailure::timeline);
}

TEST(LongSessionMeetingMixerTest, MicrophoneAloneIsHeldBackUntilFinishThenFlushedWithSilentSystem)
{
    MixerFixture f;
    // The last sineBuffer argument moves the start of the wave on by 4800 frames per buffer, so
    // the five pieces join into the same wave as the single 24000-frame buffer used for
    // comparison.
    for (int i = 0; i < 5; ++i)
        f.mixer->append(sineBuffer(440, 0.5f, 4800, 48000, quint32(i) * 4800), Source::microphone, at(0.1 * i));
    // Without this wait, zero output could just mean that the queue had not reached the buffers
    // yet.
    f.mixer->waitUntilProcessed();
    EXPECT_EQ(f.outputFrames(), 0u);

    f.mixer->finish();
    ASSERT_EQ(f.output.size(), 24000u);
    const auto expected = samplesOf(sineBuffer(440, 0.5f, 24000));
    // A step of 997 does not divide the chunk size, so the 25 compared samples fall at varying
    // positions within the chunks. The tight tolerance also shows that a missing system source
    // neither scales nor shifts the microphone.
    for (size_t i = 0; i < expected.size(); i += 997)
        EXPECT_NEAR(f.output[i], expected[i], 1e-6) << i;
    // Output comes in chunks of 4800 frames, 100 ms each, with one level callback per chunk.
    EXPECT_EQ(f.chunkSizes, (std::vector<size_t>{4800, 4800, 4800, 4800, 4800}));
    EXPECT_EQ(f.levels.size(), 5u);
}

TEST(LongSessionMeetingMixerTest, OneSourceRunningMoreThanFourSecondsAheadOverflowsTheRing)
{
    MixerFixture f;
    // Four seconds at 48 kHz are 192000 frames, or 40 of these buffers. With no system audio
    // nothing is drained, so the 41st buffer no longer fits; the ones after it are dropped without
    // a second failure.
    for (int i = 0; i < 45; ++i)
        f.mixer->append(constantBuffer(0.1f, 4800), Source::microphone, at(0.1 * i));
    f.mixer->finish();
    EXPECT_EQ(f.failures, std::vector{MeetingAudioFailure::timeline});
    // What fitted in the ring is still handed out.
    EXPECT_EQ(f.output.size(), 192000u);
}

TEST(LongSessionMeetingMixerTest, BothSourcesAreSummedNormalisedAndMetered)
{
    struct Case {
        float microphone;
        float system;
        double systemRate;
        quint32 systemChannels;
        float expectedSample;
        float expectedLevel;
    };
    // In the first case the sum peaks at 2.0 and is scaled back to 1.0. In the second, 0.05 + 0.03
    // stays untouched at 0.08 and meters as 0.4, so a level is not the raw amplitude. The stereo
    // source also shows that channels are not added up on the way to mono: that would give 0.05 +
    // 0.06 = 0.11.
    const Case cases[] = {
        {1.0f, 1.0f, 48000, 1, 1.0f, 1.0f},
        {0.05f, 0.03f, 44100, 2, 0.08f, 0.4f},
    };
    for (const Case& c : cases) {
        MixerFixture f;
        f.mixer->append(constantBuffer(c.microphone, 4800), Source::microphone, at(0));
        const auto systemFrames = quint32(std::lround(c.systemRate * 0.1));
        f.mixer->append(constantBuffer(c.system, systemFrames, c.systemRate, c.systemChannels), Source::system, at(0));
        f.mixer->finish();
        ASSERT_EQ(f.output.size(), 4800u);
        // Frame 2400 is the middle of the chunk, far from the edges where resampling a constant
        // signal could deviate.
        EXPECT_NEAR(f.output[2400], c.expectedSample, 1e-3);
        ASSERT_EQ(f.levels.size(), 1u);
        EXPECT_NEAR(f.levels[0], c.expectedLevel, 0.01);
    }
}

TEST(LongSessionMeetingMixerTest, ResampledSegmentsYieldExactlyTheirInputDuration)
{
    struct Case {
        double rate;
        quint32 framesPerBuffer;
        int buffers;
    };
    // Some of these do not divide evenly: 3 buffers of 1000 frames at 22050 Hz make 6530.6 output
    // frames, so 6531 are required. The 16 kHz case gives 2331 * 3 = 6993.
    const Case cases[] = {{44100, 441, 10}, {16000, 333, 7}, {22050, 1000, 3}, {96000, 960, 5}};
    for (const Case& c : cases) {
        QuorralMeetingPCMConverter converter(LongSessionMeetingMixer::outputFormat());
        size_t total = 0;
        for (int i = 0; i < c.buffers; ++i) {
            auto out = converter.convert(sineBuffer(300, 0.5f, c.framesPerBuffer, c.rate));
            ASSERT_TRUE(out) << c.rate;
            total += out->size();
        }
        // Read before finish() ends the segment. The tail that finish() returns is part of the
        // total, so convert() and finish() together must match this count.
        const qint64 expected = std::llround(converter.expectedFrames());
        auto tail = converter.finish();
        ASSERT_TRUE(tail) << c.rate;
        total += tail->size();
        EXPECT_EQ(qint64(total), expected) << c.rate;
        auto after = converter.finish();
        ASSERT_TRUE(after);
        EXPECT_TRUE(after->empty()) << "the segment is over";
    }

    // Through the mixer a 44.1 kHz source fills exactly its 0.1 s.
    MixerFixture f;
    // Each buffer of 441 frames lasts 10 ms and has to fill 480 output frames; a rounding error
    // per buffer would add up over the ten.
    for (int i = 0; i < 10; ++i)
        f.mixer->append(constantBuffer(0.2f, 441, 44100), Source::system, at(0.01 * i));
    f.mixer->finish();
    EXPECT_TRUE(f.failures.empty());
    EXPECT_EQ(f.output.size(), 4800u);
}

TEST(LongSessionMeetingMixerTest, FormatChangeStartsANewSegmentUnlessItOverlapsPlacedAudio)
{
    struct Case {
        double offset;
        size_t expectedFrames;
        bool fails;
    };
    // 1600 frames at 16 kHz also last 0.1 s, hence 4800 more output frames when they follow on
    // directly. Starting 0.05 s early would cover 2400 frames that are already placed, so that
    // segment is refused.
    const Case cases[] = {{0.0, 9600, false}, {-0.05, 4800, true}};
    for (const Case& c : cases) {
        MixerFixture f;
        f.mixer->append(constantBuffer(0.1f, 4800), Source::microphone, at(0));
        f.mixer->append(constantBuffer(0.1f, 1600, 16000), Source::microphone, at(0.1 + c.offset));
        f.mixer->finish();
        EXPECT_EQ(f.output.size(), c.expectedFrames) << c.offset;
        EXPECT_EQ(f.failures.empty(), !c.fails) << c.offset;
    }
}

TEST(LongSessionMeetingMixerTest, RejectedBufferFailsWithCaptureAndClosesAdmission)
{
    struct Case {
        const char* name;
        AudioPcmBuffer buffer;
        quint64 hostTime;
        const char* reason;
    };
    // A buffer must last more than zero and at most one second and carry a non-zero host time;
    // 72000 frames at 48 kHz are 1.5 s.
    const Case cases[] = {
        {"longer than a second", constantBuffer(0.1f, 72000), at(0), "admission_rejected_src=1_sec=1.5_hostValid=true"},
        {"zero host time", constantBuffer(0.1f, 4800), 0, "admission_rejected_src=1_sec=0.1_hostValid=false"},
        {"empty", constantBuffer(0.1f, 0), at(0), "admission_rejected_src=1_sec=0.0_hostValid=true"},
    };
    for (const Case& c : cases) {
        velmora::test::LogCapture log;
        MixerFixture f;
        f.mixer->append(c.buffer, Source::system, c.hostTime);
        // This buffer is valid and comes from the other source, so an empty output shows that one
        // rejection closes the mixer to both sources.
        f.mixer->append(constantBuffer(0.1f, 4800), Source::microphone, at(0));
        f.mixer->finish();
        EXPECT_EQ(f.failures, std::vector{MeetingAudioFailure::capture}) << c.name;
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.reason))) << c.name;
        EXPECT_TRUE(f.output.empty()) << c.name << ": later buffers are dropped";
    }
}

TEST(LongSessionMeetingMixerTest, HealthMonitorReportsASourceSilentForMoreThanThreeSeconds)
{
    velmora::test::LogCapture log;
    MixerFixture f;
    f.mixer->armHealthMonitor();
    f.waitForTimer();
    // The microphone keeps delivering; the computer audio never does.
    for (int i = 0; i < 3; ++i) {
        // Each buffer must be processed before the clock moves, so that its arrival counts at the
        // current second. The last one ends at 3.1 s of timeline, which still fits the four-second
        // ring, so the only failure that can occur is the timeout.
        f.mixer->append(constantBuffer(0.1f, 4800), Source::microphone, at(i));
        f.mixer->waitUntilProcessed();
        f.clock.advance(1s);
        EXPECT_TRUE(f.failuresSoFar().empty()) << "after " << i + 1 << " s";
    }
    f.mixer->append(constantBuffer(0.1f, 4800), Source::microphone, at(3));
    f.mixer->waitUntilProcessed();
    // Exactly three seconds of silence was still accepted in the loop; this fourth second crosses
    // the limit. A source that has not delivered at all is timed as well.
    f.clock.advance(1s);
    EXPECT_EQ(f.failuresSoFar(), std::vector{MeetingAudioFailure::interrupted});
    EXPECT_TRUE(log.contains("Meeting mixer failed: error=interrupted reason=health_timeout_src=1"));
    EXPECT_EQ(f.clock.pendingCalls(), 0u) << "the monitor stops after reporting";
}

TEST(LongSessionMeetingMixerTest, HealthMonitorStaysQuietWhileBothSourcesDeliverAndStopsAtFinish)
{
    MixerFixture f;
    f.mixer->armHealthMonitor();
    f.waitForTimer();
    // The timeline reaches 5.1 s here, more than the ring holds, but with both sources present
    // audio is emitted along the way and makes room.
    for (int i = 0; i < 6; ++i) {
        f.mixer->append(constantBuffer(0.1f, 4800), Source::microphone, at(i));
        f.mixer->append(constantBuffer(0.1f, 4800), Source::system, at(i));
        f.mixer->waitUntilProcessed();
        f.clock.advance(1s);
    }
    EXPECT_TRUE(f.failuresSoFar().empty());
    f.mixer->finish();
    EXPECT_EQ(f.clock.pendingCalls(), 0u);
    // Ten seconds is well past the timeout, so a monitor still running after finish() would report
    // here.
    f.clock.advance(10s);
    EXPECT_TRUE(f.failures.empty());
}

TEST(LongSessionMeetingMixerTest, OnlyTheFirstFailureIsReportedAndPlacedAudioIsStillEmitted)
{
    velmora::test::LogCapture log;
    MixerFixture f;
    f.mixer->append(constantBuffer(0.1f, 4800), Source::microphone, at(0));
    // Ensures that the first buffer is placed before the failure is reported; the expected 4800
    // frames depend on that order.
    f.mixer->waitUntilProcessed();
    f.mixer->reportCaptureFailure(QStringLiteral("default_output_changed"));
    f.mixer->reportCaptureFailure(QStringLiteral("second"));
    // Continuous with the first buffer and otherwise acceptable, so it is missing from the output
    // only because of the failure.
    f.mixer->append(constantBuffer(0.1f, 4800), Source::microphone, at(0.1));
    f.mixer->finish();
    EXPECT_EQ(f.failures, std::vector{MeetingAudioFailure::interrupted});
    EXPECT_EQ(log.count("Meeting mixer failed:"), 1);
    EXPECT_TRUE(log.contains("reason=default_output_changed"));
    EXPECT_EQ(f.output.size(), 4800u) << "audio placed before the failure, not after";
}

TEST(MeetingAudioFailureTest, TimelineConversionAndInterruptionShareOneMessage)
{
    for (AppLanguage language : {AppLanguage::zhCN, AppLanguage::zhTW, AppLanguage::en}) {
        const QString interrupted = meetingAudioFailureMessage(MeetingAudioFailure::interrupted, language);
        EXPECT_EQ(meetingAudioFailureMessage(MeetingAudioFailure::timeline, language), interrupted);
        EXPECT_EQ(meetingAudioFailureMessage(MeetingAudioFailure::conversion, language), interrupted);
        EXPECT_NE(meetingAudioFailureMessage(MeetingAudioFailure::capture, language), interrupted);
    }
    // The enum converts implicitly to the general Error, and as() gives the typed value back
    // through a pointer, which is checked before it is dereferenced.
    const Error error = MeetingAudioFailure::capture;
    ASSERT_NE(error.as<MeetingAudioFailure>(), nullptr);
    EXPECT_EQ(*error.as<MeetingAudioFailure>(), MeetingAudioFailure::capture);
    EXPECT_TRUE(error.message(AppLanguage::en).startsWith("Computer audio could not start."));
}

TEST(MeetingAudioFailureTest, NoMessageSendsTheUserToMacOsOnlySettings)
{
    for (MeetingAudioFailure failure :
         {MeetingAudioFailure::unavailable, MeetingAudioFailure::unknownSource, MeetingAudioFailure::capture,
          MeetingAudioFailure::timeline, MeetingAudioFailure::conversion, MeetingAudioFailure::interrupted}) {
        for (AppLanguage language : {AppLanguage::zhCN, AppLanguage::zhTW, AppLanguage::en}) {
            const QString message = meetingAudioFailureMessage(failure, language);
            // Adds the message text to any failure reported below, which identifies the failing
            // combination of failure and language.
            SCOPED_TRACE(message.toStdString());
            EXPECT_FALSE(message.isEmpty());
            for (const char* word : {"macOS", "System Settings", "系统设置", "系統設定"})
                EXPECT_FALSE(message.contains(QString::fromUtf8(word)));
        }
    }
    EXPECT_TRUE(meetingAudioFailureMessage(MeetingAudioFailure::capture, AppLanguage::en).contains("PulseAudio"));
}

} // namespace
