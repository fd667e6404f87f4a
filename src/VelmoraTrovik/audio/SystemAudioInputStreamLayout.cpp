/*
 * Turns raw capture buffers into mono float samples. A stream description is first checked and
 * reduced to a layout; that layout then gives the frame count of a callback and folds its channels
 * by averaging. Interleaved streams use one buffer for all channels, non-interleaved ones a buffer
 * per channel, both starting at the buffer offset. The extraction checks buffer sizes itself, but
 * the caller must provide room for `frames` floats.
 */
#include "VelmoraTrovik/audio/SystemAudioInputStreamLayout.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velmora {

namespace {

// Copies the bytes instead of casting the pointer, since a sample may not be aligned for its type.
// Integer samples come back unscaled, and the caller applies integerScale.
float readSample(const char* p, SystemAudioInputStreamLayout::SampleEncoding encoding)
{
    switch (encoding) {
    case SystemAudioInputStreamLayout::SampleEncoding::float32: {
        float v;
        std::memcpy(&v, p, 4);
        return v;
    }
    case SystemAudioInputStreamLayout::SampleEncoding::int16: {
        qint16 v;
        std::memcpy(&v, p, 2);
        return float(v);
    }
    case SystemAudioInputStreamLayout::SampleEncoding::int32: {
        qint32 v;
        std::memcpy(&v, p, 4);
        return float(v);
    }
    }
    return 0;
}

// Maps full-scale integers to the range -1 to 1: for int16, -32768 becomes -1.0 and 16384 becomes
// 0.5. Float samples pass unchanged.
float integerScale(SystemAudioInputStreamLayout::SampleEncoding encoding)
{
    switch (encoding) {
    case SystemAudioInputStreamLayout::SampleEncoding::int16:
        return 1.0f / 32768.0f;
    case SystemAudioInputStreamLayout::SampleEncoding::int32:
        return 1.0f / 2147483648.0f;
    case SystemAudioInputStreamLayout::SampleEncoding::float32:
        break;
    }
    return 1.0f;
}

} // namespace

std::optional<SystemAudioInputStreamLayout> SystemAudioInputStreamLayout::from(const SystemAudioStreamDescription& d,
                                                                               int bufferOffset)
{
    if (!d.isLinearPCM || d.channelsPerFrame < 1 || d.bitsPerChannel == 0 || d.bytesPerFrame == 0 || bufferOffset < 0
        || d.isBigEndian)
        return std::nullopt;
    SystemAudioInputStreamLayout layout;
    if (d.isFloat && d.bitsPerChannel == 32) {
        layout.encoding = SampleEncoding::float32;
        layout.bytesPerSample = 4;
    } else if (d.isSignedInteger && d.bitsPerChannel == 32) {
        layout.encoding = SampleEncoding::int32;
        layout.bytesPerSample = 4;
    } else if (d.isSignedInteger && d.bitsPerChannel == 16) {
        layout.encoding = SampleEncoding::int16;
        layout.bytesPerSample = 2;
    } else {
        return std::nullopt;
    }
    const qint64 channels = d.channelsPerFrame;
    // In non-interleaved data a frame in one buffer holds a single channel's sample; in
    // interleaved data it holds them all. Two int16 channels thus need at least 2 bytes per frame
    // in the first case and 4 in the second. Larger frames are accepted.
    if (d.isNonInterleaved) {
        if (qint64(d.bytesPerFrame) < layout.bytesPerSample)
            return std::nullopt;
        layout.bufferCount = int(channels);
    } else {
        if (qint64(d.bytesPerFrame) < channels * layout.bytesPerSample)
            return std::nullopt;
        layout.bufferCount = 1;
    }
    layout.bufferOffset = bufferOffset;
    layout.channelCount = int(channels);
    layout.isNonInterleaved = d.isNonInterleaved;
    layout.bytesPerFrame = int(d.bytesPerFrame);
    // A rate of 0 marks an unusable value, including NaN and infinity, without rejecting the
    // stream.
    layout.streamSampleRate = std::isfinite(d.sampleRate) && d.sampleRate > 0 ? d.sampleRate : 0;
    return layout;
}

std::optional<quint32> SystemAudioInputStreamLayout::frameCount(std::span<const SystemAudioBufferView> buffers) const
{
    // Widened to 64 bits so that the sum of offset and count cannot overflow int.
    if (qint64(buffers.size()) < qint64(bufferOffset) + bufferCount)
        return std::nullopt;
    if (bufferCount == 0)
        return 0u;
    if (bytesPerFrame <= 0)
        return std::nullopt;
    std::optional<quint32> frames;
    for (int i = bufferOffset; i < bufferOffset + bufferCount; ++i) {
        const quint32 size = buffers[size_t(i)].byteSize;
        // A partial frame makes the whole callback unreadable. With 4 bytes per frame, 960 bytes
        // give 240 frames and 962 give nullopt.
        if (size % quint32(bytesPerFrame) != 0)
            return std::nullopt;
        const quint32 n = size / quint32(bytesPerFrame);
        // Channels in separate buffers must cover the same frames, or they could not be mixed
        // sample by sample.
        if (frames && *frames != n)
            return std::nullopt;
        frames = n;
    }
    return frames;
}

bool SystemAudioInputStreamLayout::extractMonoFloat(std::span<const SystemAudioBufferView> buffers, qint64 frames,
                                                    float* into) const
{
    // Nothing to write counts as success, and `into` is not touched.
    if (frames < 1)
        return true;
    if (qint64(buffers.size()) < qint64(bufferOffset) + bufferCount)
        return false;
    const qint64 needed = frames * bytesPerFrame;
    if (isNonInterleaved) {
        // The channels are added up in place below, so the output has to start at zero.
        std::fill(into, into + frames, 0.0f);
        if (channelCount == 0)
            return true;
        // Scaling and averaging in one factor: for two int16 channels it is 1/65536, so samples
        // 16384 and 0 give 0.25.
        const float weight = integerScale(encoding) / float(channelCount);
        for (int c = 0; c < channelCount; ++c) {
            const SystemAudioBufferView& b = buffers[size_t(bufferOffset + c)];
            // Checked channel by channel, so on failure `into` may already hold a partial mix and
            // should not be used.
            if (!b.data || qint64(b.byteSize) < needed)
                return false;
            const char* base = static_cast<const char*>(b.data);
            // A single float channel needs neither scaling nor mixing, so its samples are stored
            // directly.
            if (channelCount == 1 && encoding == SampleEncoding::float32) {
                for (qint64 i = 0; i < frames; ++i)
                    into[i] = readSample(base + i * bytesPerFrame, encoding);
                continue;
            }
            for (qint64 i = 0; i < frames; ++i)
                into[i] += readSample(base + i * bytesPerFrame, encoding) * weight;
        }
        return true;
    }
    const SystemAudioBufferView& b = buffers[size_t(bufferOffset)];
    if (!b.data || qint64(b.byteSize) < needed)
        return false;
    // The buffer's own channel count takes precedence over the layout's when it is set.
    const int channels = b.channelCount != 0 ? int(b.channelCount) : channelCount;
    // Distance between frames in samples, not bytes. With 16-byte float frames and two channels it
    // is 4, and the last two slots of each frame are skipped.
    const int stride = bytesPerSample > 0 ? bytesPerFrame / bytesPerSample : 0;
    const int used = std::max(channels, 1);
    // Fewer slots than channels would make the loop read into the next frame and, at the end, past
    // the checked size.
    if (stride < used)
        return false;
    const char* base = static_cast<const char*>(b.data);
    // Tightly packed mono float already has the output format, so the block is copied whole.
    if (encoding == SampleEncoding::float32 && used == 1 && stride == 1) {
        std::memcpy(into, base, size_t(frames) * sizeof(float));
        return true;
    }
    const float scale = integerScale(encoding);
    for (qint64 i = 0; i < frames; ++i) {
        float sum = 0;
        for (int c = 0; c < used; ++c)
            sum += readSample(base + (i * stride + c) * bytesPerSample, encoding);
        // Dividing by the channel count keeps the mix within the range of its inputs: int16
        // samples 16384 and 0 sum to 16384, average to 8192 and scale to 0.25.
        into[i] = sum / float(used) * scale;
    }
    return true;
}

} // namespace velmora
