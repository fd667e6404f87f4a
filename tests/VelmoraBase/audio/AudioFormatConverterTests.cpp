/*
 * Checks the sample arithmetic of AudioFormatConverter with the sample rate left unchanged:
 * rounding and clamping from float to 16 bits, the round trip through float, and changes of
 * channel count and layout. Each test creates a converter for one pair of formats, passes a small
 * buffer through it and compares 16-bit results, which int16Samples takes out of the buffer.
 */
#include "VelmoraBase/audio/AudioFormatConverter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace velmora::test {
namespace {

// Reads plane 0 only, so it fits mono and interleaved buffers but not planar ones with several
// channels. Three stereo frames give six samples.
std::vector<qint16> int16Samples(const AudioPcmBuffer& buffer)
{
    std::vector<qint16> samples(size_t(buffer.frameLength()) * buffer.format().channelCount);
    std::memcpy(samples.data(), buffer.data(0).constData(), samples.size() * sizeof(qint16));
    return samples;
}

TEST(AudioFormatConverter, FloatsBecomeSixteenBitsRoundedHalfAwayFromZeroAndClamped)
{
    struct Case {
        float value;
        qint16 expected;
    };
    // One 16-bit step. Being a power of two it scales without rounding, so 2.5 * step lies exactly
    // halfway between 2 and 3.
    const float step = 1.0f / 32768;
    // 0.49999997f is the float just below one half. Adding 0.5 to it in float arithmetic already
    // gives 1, so rounding done that way would return 1 instead of 0. At the top, 1.0f would be
    // 32768 and has to be clamped to 32767.
    const Case cases[] = {
        { 0, 0 },
        { 0.5f * step, 1 },
        { -0.5f * step, -1 },
        { 2.5f * step, 3 }, // not to even
        { -2.5f * step, -3 },
        { 0.49999997f * step, 0 },
        { 1000.4f * step, 1000 },
        { -1000.6f * step, -1001 },
        { 32766.5f * step, 32767 },
        { 1.0f, 32767 },
        { 1.5f, 32767 },
        { -1.0f, -32768 },
        { -2.0f, -32768 },
    };
    std::vector<float> input;
    std::vector<qint16> expected;
    for (const Case& c : cases) {
        input.push_back(c.value);
        expected.push_back(c.expected);
    }
    const auto converter
        = AudioFormatConverter::create(AudioFormat::float32(16000, 1), AudioFormat::int16(16000, 1));
    ASSERT_TRUE(converter);
    const auto converted = converter->convert(AudioPcmBuffer::fromInterleavedFloats(16000, 1, input));
    ASSERT_TRUE(converted.has_value());
    EXPECT_EQ(int16Samples(*converted), expected);
}

TEST(AudioFormatConverter, EverySixteenBitValueComesBackFromFloatsUnchanged)
{
    std::vector<qint16> all;
    // Counts in int, because a qint16 can never exceed 32767 and the loop would not end.
    for (int v = -32768; v <= 32767; ++v)
        all.push_back(qint16(v));
    const auto toFloat
        = AudioFormatConverter::create(AudioFormat::int16(16000, 1), AudioFormat::float32(16000, 1));
    const auto back
        = AudioFormatConverter::create(AudioFormat::float32(16000, 1), AudioFormat::int16(16000, 1));
    ASSERT_TRUE(toFloat && back);
    const auto floats = toFloat->convert(AudioPcmBuffer::fromInterleavedInt16(16000, 1, all));
    ASSERT_TRUE(floats.has_value());
    const auto again = back->convert(*floats);
    ASSERT_TRUE(again.has_value());
    // A float has 24 significant bits, enough for any 16-bit value, so the comparison allows no
    // tolerance.
    EXPECT_EQ(int16Samples(*again), all);
}

TEST(AudioFormatConverter, ChannelsAreMixedDownOrCopiedWhateverTheLayout)
{
    // Planar stereo (left 0.5, right -0.25 in every frame) to mono is the
    // average; mono to interleaved stereo copies it to both.
    auto planar = *AudioPcmBuffer::make(AudioFormat::float32(8000, 2, false), 3);
    for (quint32 c = 0; c < 2; ++c) {
        const float value = c == 0 ? 0.5f : -0.25f;
        for (quint32 f = 0; f < 3; ++f)
            std::memcpy(planar.mutableData(c).data() + f * 4, &value, 4);
    }
    const auto down = AudioFormatConverter::create(planar.format(), AudioFormat::int16(8000, 1));
    ASSERT_TRUE(down);
    const auto mono = down->convert(planar);
    ASSERT_TRUE(mono.has_value());
    // The average of 0.5 and -0.25 is 0.125, and 0.125 * 32768 is 4096.
    EXPECT_EQ(int16Samples(*mono), (std::vector<qint16> { 4096, 4096, 4096 }));

    const auto up = AudioFormatConverter::create(AudioFormat::int16(8000, 1), AudioFormat::int16(8000, 2));
    ASSERT_TRUE(up);
    const auto stereo = up->convert(*mono);
    ASSERT_TRUE(stereo.has_value());
    EXPECT_EQ(int16Samples(*stereo), (std::vector<qint16>(6, 4096)));

    // A buffer whose bytes fall short of its frames is refused, not read past.
    AudioPcmBuffer cut = planar;
    // Leaves the second plane one 4-byte frame out of three while the first stays whole, so
    // checking the first plane alone would miss it.
    cut.mutableData(1).resize(4);
    EXPECT_FALSE(down->convert(cut).has_value());
}

} // namespace
} // namespace velmora::test
