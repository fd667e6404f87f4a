/*
 * Holds PCM audio as raw byte arrays next to its format and frame counts, and builds, slices,
 * reads and measures it. The factories set length, capacity and bytes together, so these agree in
 * a new buffer. sample(), interleavedFloats() and audioBufferRms() all decode through
 * decodePcmSample(), which gives a sample the same value by any route. That function checks no
 * bounds, so its callers must know that the index lies inside the data.
 */
#include "VelmoraBase/audio/AudioPcmBuffer.h"

#include <cmath>
#include <cstring>

namespace velmora {

std::optional<double> decodePcmSample(const char* data, AudioCommonFormat format, size_t index)
{
    switch (format) {
    case AudioCommonFormat::pcmFormatFloat32: {
        float v;
        std::memcpy(&v, data + index * 4, 4);
        return double(v);
    }
    case AudioCommonFormat::pcmFormatFloat64: {
        double v;
        std::memcpy(&v, data + index * 8, 8);
        return v;
    }
    case AudioCommonFormat::pcmFormatInt16: {
        qint16 v;
        std::memcpy(&v, data + index * 2, 2);
        // The scale is the same on both sides of zero, so -32768 gives exactly -1 while 32767
        // gives about 0.99997; +1 is not reached.
        return double(v) / 32768.0;
    }
    case AudioCommonFormat::pcmFormatInt32: {
        qint32 v;
        std::memcpy(&v, data + index * 4, 4);
        // A double holds any 32-bit integer exactly, so nothing is lost here; a float would round
        // the low bits.
        return double(v) / 2147483648.0;
    }
    case AudioCommonFormat::otherFormat:
        return std::nullopt;
    }
    // Reached only by a value that is none of the enumerators.
    return std::nullopt;
}

namespace {

double readSample(const char* data, AudioCommonFormat format, size_t index)
{
    // An undecodable kind reads as silence, which spares the callers below an optional per sample.
    return decodePcmSample(data, format, index).value_or(0);
}

} // namespace

std::optional<AudioPcmBuffer> AudioPcmBuffer::make(const AudioFormat& format, quint32 capacity)
{
    if (format.bytesPerFrame() == 0)
        return std::nullopt;
    AudioPcmBuffer buffer;
    buffer.m_format = format;
    buffer.m_frameCapacity = capacity;
    buffer.m_frameLength = capacity;
    // The cast comes before the multiplication because a 32-bit product could wrap: with 4-byte
    // frames it would do so from 2^30 frames on.
    const qsizetype bytes = qsizetype(capacity) * format.bytesPerFrame();
    for (quint32 i = 0; i < format.bufferCount(); ++i)
        buffer.m_data.emplace_back(bytes, '\0');
    return buffer;
}

AudioPcmBuffer AudioPcmBuffer::fromInterleavedFloats(double rate, quint32 channels, std::span<const float> samples)
{
    const AudioFormat format = AudioFormat::float32(rate, channels);
    // QByteArray copies the bytes, so the caller's span need not outlive this call.
    const QByteArray bytes(reinterpret_cast<const char*>(samples.data()), qsizetype(samples.size_bytes()));
    return fromInterleavedBytes(format, bytes);
}

AudioPcmBuffer AudioPcmBuffer::fromInterleavedInt16(double rate, quint32 channels, std::span<const qint16> samples)
{
    const QByteArray bytes(reinterpret_cast<const char*>(samples.data()), qsizetype(samples.size_bytes()));
    return fromInterleavedBytes(AudioFormat::int16(rate, channels), bytes);
}

AudioPcmBuffer AudioPcmBuffer::fromInterleavedBytes(const AudioFormat& format, const QByteArray& bytes)
{
    AudioPcmBuffer buffer;
    buffer.m_format = format;
    const quint32 bpf = format.bytesPerFrame();
    // The refused case still carries the format but has no frames and no data buffers, so
    // isConsumable() is false for it.
    if (bpf == 0 || !format.interleaved)
        return buffer;
    // Ten bytes of 16-bit stereo, at 4 bytes a frame, give 2 frames; the last 2 bytes are cut off
    // below.
    const quint32 frames = quint32(bytes.size() / bpf);
    buffer.m_frameCapacity = frames;
    buffer.m_frameLength = frames;
    buffer.m_data.push_back(bytes.left(qsizetype(frames) * bpf));
    return buffer;
}

std::optional<AudioPcmBuffer> AudioPcmBuffer::copyFrames(quint32 offset, quint32 count) const
{
    // Written as a subtraction because offset + count could wrap in 32 bits; the first test keeps
    // the difference from going below zero. With 100 frames, offset 90 and count 20, 10 < 20
    // refuses. A count of 0 is allowed and gives an empty buffer.
    if (offset > m_frameLength || m_frameLength - offset < count)
        return std::nullopt;
    const quint32 bpf = m_format.bytesPerFrame();
    if (bpf == 0 || m_data.size() != m_format.bufferCount())
        return std::nullopt;
    AudioPcmBuffer copy;
    copy.m_format = m_format;
    copy.m_frameCapacity = count;
    copy.m_frameLength = count;
    const qsizetype start = qsizetype(offset) * bpf;
    const qsizetype amount = qsizetype(count) * bpf;
    for (const QByteArray& source : m_data) {
        // The frame counts alone do not prove the bytes are there, and mid() would quietly return
        // fewer than asked.
        if (source.size() < start + amount)
            return std::nullopt;
        copy.m_data.push_back(source.mid(start, amount));
    }
    return copy;
}

double AudioPcmBuffer::sample(quint32 channel, quint32 frame) const
{
    if (channel >= m_format.channelCount || frame >= m_frameLength || m_data.empty())
        return 0;
    if (m_format.interleaved)
        return readSample(m_data[0].constData(), m_format.commonFormat,
                          size_t(frame) * m_format.channelCount + channel);
    return readSample(m_data[channel].constData(), m_format.commonFormat, frame);
}

std::vector<float> AudioPcmBuffer::interleavedFloats() const
{
    std::vector<float> out;
    out.reserve(size_t(m_frameLength) * m_format.channelCount);
    // Frames outside and channels inside give interleaved order whatever the source layout, since
    // sample() finds the right place in either.
    for (quint32 f = 0; f < m_frameLength; ++f)
        for (quint32 c = 0; c < m_format.channelCount; ++c)
            out.push_back(float(sample(c, f)));
    return out;
}

float audioBufferRms(const AudioPcmBuffer& buffer)
{
    const AudioFormat& format = buffer.format();
    // Float64 is left out together with otherFormat, so a buffer of that kind measures 0 whatever
    // it holds.
    if (buffer.frameLength() == 0 || format.commonFormat == AudioCommonFormat::otherFormat
        || format.commonFormat == AudioCommonFormat::pcmFormatFloat64 || buffer.bufferCount() == 0)
        return 0;
    const size_t channels = std::max<quint32>(format.channelCount, 1);
    double sum = 0;
    size_t count = 0;
    if (format.interleaved) {
        const size_t n = size_t(buffer.frameLength()) * channels;
        const char* data = buffer.data(0).constData();
        // Data shorter than the frame count gives 0 instead of a read past its end.
        if (size_t(buffer.data(0).size()) < n * size_t(AudioFormat::bytesPerSample(format.commonFormat)))
            return 0;
        for (size_t i = 0; i < n; ++i) {
            const double v = readSample(data, format.commonFormat, i);
            sum += v * v;
        }
        count = n;
    } else {
        for (quint32 c = 0; c < buffer.bufferCount(); ++c) {
            const char* data = buffer.data(c).constData();
            if (size_t(buffer.data(c).size())
                < size_t(buffer.frameLength()) * size_t(AudioFormat::bytesPerSample(format.commonFormat)))
                return 0;
            for (quint32 f = 0; f < buffer.frameLength(); ++f) {
                const double v = readSample(data, format.commonFormat, f);
                sum += v * v;
            }
            count += buffer.frameLength();
        }
    }
    // All channels are pooled into one mean, not averaged as separate levels: stereo with a
    // constant 0.5 on one side and silence on the other gives sqrt(0.125), about 0.354.
    return count == 0 ? 0.0f : float(std::sqrt(sum / double(count)));
}

} // namespace velmora
