/*
 * Tests two parts that make system audio usable. SystemAudioInputStreamLayout::from() turns a
 * stream description into a layout or refuses it; the layout then counts the frames in a
 * callback's buffers and folds them to mono floats. SystemAudioRateSelector watches the frames and
 * times of successive callbacks and decides whether the nominal or the stream sample rate is the
 * real one. Both get input they cannot control, so many cases are about refusing it or leaving the
 * state as it was.
 */
#include "VelmoraTrovik/audio/SystemAudioInputStreamLayout.h"
#include "VelmoraTrovik/audio/SystemAudioRateSelector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace velmora;
using Encoding = SystemAudioInputStreamLayout::SampleEncoding;
using Choice = SystemAudioRateSelector::Choice;

namespace {

// The values are positional: the rate, then the flags for linear PCM, float, signed integer,
// big-endian and planar, then bytes per frame, channels and bits per channel. Interleaved stereo
// float needs 2 channels of 4 bytes each, hence 8 bytes per frame.
SystemAudioStreamDescription floatStereoInterleaved()
{
    return {48000, true, true, false, false, false, 8, 2, 32};
}

SystemAudioRateSelector selectorFor(double nominal, std::optional<double> stream)
{
    SystemAudioRateSelector selector;
    selector.nominalSampleRate = nominal;
    selector.streamSampleRate = stream;
    return selector;
}

// The view points into the vector and does not own the samples, so the vector has to outlive it.
// The size is in bytes: four floats give 16.
template <class T> SystemAudioBufferView view(const std::vector<T>& samples, quint32 channels)
{
    return {channels, samples.data(), quint32(samples.size() * sizeof(T))};
}

TEST(SystemAudioInputStreamLayoutTest, AcceptsOnlyNativeLinearPcmItCanFold)
{
    struct Case {
        const char* name;
        SystemAudioStreamDescription description;
        int offset;
        std::optional<SystemAudioInputStreamLayout> expected;
    };
    auto with = [](auto change) {
        SystemAudioStreamDescription d = floatStereoInterleaved();
        change(d);
        return d;
    };
    // An expected layout lists the offset of its first buffer, the number of buffers, the
    // channels, the planar flag, the encoding, the bytes per sample, the step between frames and
    // the rate. Planar stereo takes two buffers with a step of one sample, interleaved stereo one
    // buffer with a step of two. An unusable rate such as NaN becomes 0 and does not reject the
    // stream.
    const Case cases[] = {
        {"float stereo interleaved", floatStereoInterleaved(), 1,
         SystemAudioInputStreamLayout{1, 1, 2, false, Encoding::float32, 4, 8, 48000}},
        {"int16 stereo planar", {44100, true, false, true, false, true, 2, 2, 16}, 0,
         SystemAudioInputStreamLayout{0, 2, 2, true, Encoding::int16, 2, 2, 44100}},
        {"int32 mono, rate unknown", {std::nan(""), true, false, true, false, false, 4, 1, 32}, 0,
         SystemAudioInputStreamLayout{0, 1, 1, false, Encoding::int32, 4, 4, 0}},
        {"float flag wins over signed", with([](auto& d) { d.isSignedInteger = true; }), 0,
         SystemAudioInputStreamLayout{0, 1, 2, false, Encoding::float32, 4, 8, 48000}},
        {"not linear PCM", with([](auto& d) { d.isLinearPCM = false; }), 0, std::nullopt},
        {"big-endian", with([](auto& d) { d.isBigEndian = true; }), 0, std::nullopt},
        {"no channels", with([](auto& d) { d.channelsPerFrame = 0; }), 0, std::nullopt},
        {"float64", with([](auto& d) { d.bitsPerChannel = 64; }), 0, std::nullopt},
        {"unsigned 16-bit", {48000, true, false, false, false, false, 4, 2, 16}, 0, std::nullopt},
        {"frame too small for its channels", with([](auto& d) { d.bytesPerFrame = 4; }), 0, std::nullopt},
        {"negative offset", floatStereoInterleaved(), -1, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SystemAudioInputStreamLayout::from(c.description, c.offset), c.expected) << c.name;
}

TEST(SystemAudioInputStreamLayoutTest, FrameCountNeedsBuffersThatAgreeOnWholeFrames)
{
    // Offset 1 means that the first buffer belongs to another stream. It holds seven samples here,
    // and the count must still be 4.
    auto planar = *SystemAudioInputStreamLayout::from({48000, true, true, false, false, true, 4, 2, 32}, 1);
    const std::vector<float> other(7), four(4), three(3);
    struct Case {
        const char* name;
        std::vector<SystemAudioBufferView> buffers;
        std::optional<quint32> expected;
    };
    // In the last case both channels agree on 15 bytes, but with 4 bytes per frame that is no
    // whole number of frames, so it is refused as well.
    const Case cases[] = {
        {"agreeing", {view(other, 1), view(four, 1), view(four, 1)}, 4u},
        {"disagreeing", {view(other, 1), view(four, 1), view(three, 1)}, std::nullopt},
        {"missing a channel", {view(other, 1), view(four, 1)}, std::nullopt},
        {"partial frame", {view(other, 1), {1, four.data(), 15}, {1, four.data(), 15}}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(planar.frameCount(c.buffers), c.expected) << c.name;
}

TEST(SystemAudioInputStreamLayoutTest, FoldsEveryLayoutToMono)
{
    // Starts with a value that none of the folds gives, so output left unwritten shows up.
    float out[2] = {9, 9};

    auto stereo = *SystemAudioInputStreamLayout::from(floatStereoInterleaved(), 0);
    const std::vector<float> interleaved{0.2f, 0.4f, -1.0f, 0.0f};
    ASSERT_TRUE(stereo.extractMonoFloat(std::vector{view(interleaved, 2)}, 2, out));
    // Channels are averaged, not added: (0.2 + 0.4) / 2 = 0.3 and (-1.0 + 0.0) / 2 = -0.5.
    EXPECT_FLOAT_EQ(out[0], 0.3f);
    EXPECT_FLOAT_EQ(out[1], -0.5f);

    auto mono = *SystemAudioInputStreamLayout::from({48000, true, true, false, false, false, 4, 1, 32}, 0);
    const std::vector<float> single{0.123f, -0.987f};
    ASSERT_TRUE(mono.extractMonoFloat(std::vector{view(single, 1)}, 2, out));
    // Compared exactly, because a single float channel has to pass through without scaling or
    // rounding.
    EXPECT_EQ(out[0], 0.123f);
    EXPECT_EQ(out[1], -0.987f);

    auto planar16 = *SystemAudioInputStreamLayout::from({48000, true, false, true, false, true, 2, 2, 16}, 0);
    const std::vector<qint16> left{16384, -32768}, right{0, -32768};
    ASSERT_TRUE(planar16.extractMonoFloat(std::vector{view(left, 1), view(right, 1)}, 2, out));
    // Integers are scaled by their full range first: 16384 / 32768 = 0.5, averaged with 0 gives
    // 0.25, and two samples of -32768 give exactly -1.0.
    EXPECT_FLOAT_EQ(out[0], 0.25f);
    EXPECT_FLOAT_EQ(out[1], -1.0f);

    auto int32 = *SystemAudioInputStreamLayout::from({48000, true, false, true, false, false, 8, 2, 32}, 0);
    // Two samples of 2^30 add up to 2^31, which does not fit in 32 bits, so summing them as qint32
    // would overflow. Scaled first, they are 0.5 each and average to 0.5.
    const std::vector<qint32> pairs{1 << 30, 1 << 30, -(1 << 30), 0};
    ASSERT_TRUE(int32.extractMonoFloat(std::vector{view(pairs, 2)}, 2, out));
    EXPECT_FLOAT_EQ(out[0], 0.5f);
    EXPECT_FLOAT_EQ(out[1], -0.25f);
}

TEST(SystemAudioInputStreamLayoutTest, RefusesToReadPastWhatTheCallbackHolds)
{
    auto stereo = *SystemAudioInputStreamLayout::from(floatStereoInterleaved(), 0);
    auto planar = *SystemAudioInputStreamLayout::from({48000, true, true, false, false, true, 4, 2, 32}, 0);
    const std::vector<float> two(2), four(4);
    // Room for the most frames asked below: a refusal may come after part of
    // the output was written.
    float out[4];
    // Two floats make one stereo frame, but two frames are asked for.
    EXPECT_FALSE(stereo.extractMonoFloat(std::vector{view(two, 2)}, 2, out)) << "short buffer";
    // The size of 16 bytes would be enough for two frames, so the null pointer alone has to cause
    // the refusal.
    EXPECT_FALSE(stereo.extractMonoFloat(std::vector{SystemAudioBufferView{2, nullptr, 16}}, 2, out)) << "no data";
    EXPECT_FALSE(stereo.extractMonoFloat(std::vector<SystemAudioBufferView>{}, 2, out)) << "no buffer";
    // One frame would fit in the data, but a buffer of three channels contradicts a layout whose
    // step between frames covers two.
    EXPECT_FALSE(stereo.extractMonoFloat(std::vector{view(four, 3)}, 1, out)) << "more channels than the stride";
    EXPECT_FALSE(planar.extractMonoFloat(std::vector{view(four, 1), view(two, 1)}, 4, out)) << "short channel";
    // Asking for zero frames succeeds even without a buffer, since nothing has to be read.
    EXPECT_TRUE(stereo.extractMonoFloat(std::vector<SystemAudioBufferView>{}, 0, out)) << "nothing asked";
}

// An interval is rated by the frames of the callback that opened it, not of the one that closes
// it: 240 frames followed by 0.01 s mean 24000 Hz, 480 mean 48000 Hz. That is why the 480 in the
// third case spoils the interval after it, and the switch comes at the seventh callback and not
// the sixth. The pause gives 240 / 0.6 = 400 Hz, which matches neither rate.
TEST(SystemAudioRateSelectorTest, SwitchesOnlyAfterThreeConsecutiveIntervalsMatchingTheOtherRate)
{
    // Each step: seconds since the previous callback (first one at 100 s),
    // frames of the callback, expected choice.
    struct Step {
        double interval;
        qint64 frames;
        Choice expected;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Choice N = Choice::nominal, S = Choice::stream;
    const Case cases[] = {
        {"three matching intervals", {{0, 240, N}, {0.01, 240, N}, {0.01, 240, N}, {0.01, 240, S}, {0.01, 240, S}}},
        {"a 0.6 s pause restarts the count",
         {{0, 240, N}, {0.01, 240, N}, {0.01, 240, N}, {0.6, 240, N}, {0.01, 240, N}, {0.01, 240, N},
          {0.01, 240, S}}},
        {"a nominal-rate interval restarts the count",
         {{0, 240, N}, {0.01, 240, N}, {0.01, 480, N}, {0.01, 240, N}, {0.01, 240, N}, {0.01, 240, N},
          {0.01, 240, S}}},
        {"switches back at the nominal rate",
         {{0, 240, N}, {0.01, 240, N}, {0.01, 240, N}, {0.01, 480, S}, {0.01, 480, S}, {0.01, 480, S},
          {0.01, 480, N}}},
    };
    for (const Case& c : cases) {
        // A new selector per case, because both the count and the current choice carry over from
        // one callback to the next.
        SystemAudioRateSelector selector = selectorFor(48000, 24000.0);
        double t = 100;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            t += c.steps[i].interval;
            EXPECT_EQ(selector.observe(c.steps[i].frames, t), c.steps[i].expected) << c.name << " step " << i;
        }
    }
}

TEST(SystemAudioRateSelectorTest, WithoutAStreamRateOrUsableInputItAnswersNominal)
{
    // These callbacks run at 24000 Hz for five intervals, enough to switch if that stream rate
    // were known. Without one there is nothing to switch to.
    SystemAudioRateSelector noStream = selectorFor(48000, std::nullopt);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(noStream.observe(240, 100 + 0.01 * i), Choice::nominal);

    SystemAudioRateSelector selector = selectorFor(48000, 24000.0);
    // The copy is compared after the calls with zero frames and a NaN time. Remembering either of
    // them would spoil the rating of the next interval.
    const SystemAudioRateSelector before = selector;
    EXPECT_EQ(selector.observe(0, 100), Choice::nominal);
    EXPECT_EQ(selector.observe(240, std::nan("")), Choice::nominal);
    EXPECT_EQ(selector, before) << "unusable callbacks leave no history";
}

} // namespace
