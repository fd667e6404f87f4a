#pragma once

#include <QString>
#include <QtGlobal>

#include <cmath>

namespace velmora {

// Sample kinds of PCM audio. The numbers are the ones logged and compared
// by callers written for the original audio stack, so they stay fixed.
enum class AudioCommonFormat : int {
    otherFormat = 0,
    pcmFormatFloat32 = 1,
    pcmFormatFloat64 = 2,
    pcmFormatInt16 = 3,
    pcmFormatInt32 = 4,
};

// The shape of PCM audio: rate, channels, sample kind and layout.
// Interleaved audio has one data buffer holding every channel; otherwise
// there is one data buffer per channel.
struct AudioFormat {
    double sampleRate = 0;
    quint32 channelCount = 0;
    AudioCommonFormat commonFormat = AudioCommonFormat::otherFormat;
    bool interleaved = true;

    bool operator==(const AudioFormat&) const = default;

    static int bytesPerSample(AudioCommonFormat format)
    {
        switch (format) {
        case AudioCommonFormat::pcmFormatFloat32:
        case AudioCommonFormat::pcmFormatInt32:
            return 4;
        case AudioCommonFormat::pcmFormatFloat64:
            return 8;
        case AudioCommonFormat::pcmFormatInt16:
            return 2;
        case AudioCommonFormat::otherFormat:
            return 0;
        }
        return 0;
    }

    // Bytes of one frame in one data buffer.
    quint32 bytesPerFrame() const
    {
        const quint32 sample = quint32(bytesPerSample(commonFormat));
        return interleaved ? sample * channelCount : sample;
    }
    quint32 bufferCount() const { return interleaved ? (channelCount > 0 ? 1 : 0) : channelCount; }

    bool hasUsableRateAndChannels() const
    {
        return std::isfinite(sampleRate) && sampleRate > 0 && channelCount > 0;
    }

    static AudioFormat float32(double rate, quint32 channels, bool interleaved = true)
    {
        return {rate, channels, AudioCommonFormat::pcmFormatFloat32, interleaved};
    }
    static AudioFormat int16(double rate, quint32 channels)
    {
        return {rate, channels, AudioCommonFormat::pcmFormatInt16, true};
    }

    // For logs: "48000.0 Hz, 1 ch, fmt=1".
    QString describe() const;
};

// The shortest decimal form that reads back to the same value, always with
// a fractional part: 48000 → "48000.0", 0 → "0.0", 44100.5 → "44100.5".
QString shortestDecimalWithFraction(double value);

} // namespace velmora
