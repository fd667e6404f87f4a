#pragma once

#include "VelmoraBase/audio/AudioPcmBuffer.h"

#include <QByteArray>

#include <cmath>
#include <vector>

namespace velmora::test {

// A mono float buffer whose every sample is `amplitude`, so its RMS is
// |amplitude| exactly.
inline AudioPcmBuffer constantBuffer(float amplitude, quint32 frames = 4096, double rate = 48000,
                                     quint32 channels = 1)
{
    std::vector<float> samples(size_t(frames) * channels, amplitude);
    return AudioPcmBuffer::fromInterleavedFloats(rate, channels, samples);
}

// Amplitude whose level is `dbfs`.
inline float amplitudeForDbfs(double dbfs) { return float(std::pow(10.0, dbfs / 20.0)); }

// A mono sine of `frames` frames.
inline AudioPcmBuffer sineBuffer(double frequency, float amplitude, quint32 frames, double rate = 48000,
                                 quint32 startFrame = 0)
{
    std::vector<float> samples(frames);
    for (quint32 i = 0; i < frames; ++i)
        samples[i] = amplitude * float(std::sin(2 * M_PI * frequency * double(startFrame + i) / rate));
    return AudioPcmBuffer::fromInterleavedFloats(rate, 1, samples);
}

// The bytes of a 16 kHz mono 16-bit WAVE file of `frames` silent frames.
inline QByteArray silentWav16k(quint32 frames)
{
    const quint32 dataBytes = frames * 2;
    QByteArray bytes;
    const auto u32 = [&](quint32 v) {
        for (int i = 0; i < 4; ++i)
            bytes.append(char((v >> (8 * i)) & 0xff));
    };
    const auto u16 = [&](quint16 v) {
        bytes.append(char(v & 0xff));
        bytes.append(char(v >> 8));
    };
    bytes.append("RIFF");
    u32(36 + dataBytes);
    bytes.append("WAVEfmt ");
    u32(16);
    u16(1); // PCM
    u16(1); // mono
    u32(16000);
    u32(32000);
    u16(2);
    u16(16);
    bytes.append("data");
    u32(dataBytes);
    bytes.append(QByteArray(int(dataBytes), '\0'));
    return bytes;
}

} // namespace velmora::test
