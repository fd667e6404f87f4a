#pragma once

#include "VelmoraBase/audio/AudioFormat.h"

#include <QByteArray>

#include <optional>
#include <span>
#include <vector>

namespace velmora {

// A block of captured PCM audio. Copies share the bytes until one of them is
// written to, so handing a buffer on is cheap and never aliases writes.
class AudioPcmBuffer {
public:
    AudioPcmBuffer() = default;

    // A zero-filled buffer of `capacity` frames with frameLength() == capacity.
    // None when the format has no sample kind or no channel.
    static std::optional<AudioPcmBuffer> make(const AudioFormat& format, quint32 capacity);
    // Interleaved samples, frames × channels of them.
    static AudioPcmBuffer fromInterleavedFloats(double rate, quint32 channels, std::span<const float> samples);
    static AudioPcmBuffer fromInterleavedInt16(double rate, quint32 channels, std::span<const qint16> samples);
    // Interleaved raw bytes in `format` (which must be interleaved); a trailing
    // partial frame is dropped.
    static AudioPcmBuffer fromInterleavedBytes(const AudioFormat& format, const QByteArray& bytes);

    const AudioFormat& format() const { return m_format; }
    quint32 frameLength() const { return m_frameLength; }
    quint32 frameCapacity() const { return m_frameCapacity; }
    // Shrinks or regrows within the capacity.
    void setFrameLength(quint32 frames) { m_frameLength = std::min(frames, m_frameCapacity); }

    quint32 bufferCount() const { return quint32(m_data.size()); }
    const QByteArray& data(quint32 buffer) const { return m_data[buffer]; }
    QByteArray& mutableData(quint32 buffer) { return m_data[buffer]; }

    // frameLength > 0, rate > 0, at least one channel.
    bool isConsumable() const
    {
        return m_frameLength > 0 && m_format.sampleRate > 0 && m_format.channelCount > 0;
    }
    // A finite rate above 0 and at least one channel.
    bool isTimelineValid() const { return m_format.hasUsableRateAndChannels(); }
    double durationSeconds() const
    {
        return m_format.sampleRate > 0 ? double(m_frameLength) / m_format.sampleRate : 0;
    }

    // `count` frames starting at `offset`, as a new buffer of the same format.
    // None when the range is outside the buffer or the data is malformed.
    std::optional<AudioPcmBuffer> copyFrames(quint32 offset, quint32 count) const;

    // Sample `frame` of `channel` scaled to -1...1 (integers × 2^-15 / 2^-31).
    double sample(quint32 channel, quint32 frame) const;
    // Every sample of the frame range as interleaved floats.
    std::vector<float> interleavedFloats() const;

    bool operator==(const AudioPcmBuffer&) const = default;

private:
    AudioFormat m_format;
    quint32 m_frameCapacity = 0;
    quint32 m_frameLength = 0;
    std::vector<QByteArray> m_data;
};

// Root mean square over frameLength × max(channels, 1) samples of every data
// buffer; 0 for an empty buffer or one without a known sample kind.
float audioBufferRms(const AudioPcmBuffer& buffer);

// Sample `index` of raw sample data in `format` as a real number in [-1, 1];
// none for a format that is not linear PCM.
std::optional<double> decodePcmSample(const char* data, AudioCommonFormat format, size_t index);

} // namespace velmora
