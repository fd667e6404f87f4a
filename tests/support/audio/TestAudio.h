#pragma once

#include "VelmoraBase/audio/AudioPcmBuffer.h"

#include <QByteArray>

#include <cmath>
#include <optional>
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

// Mono float samples shaped like a voice: syllables of 180 ms (a 140 Hz
// buzz of five harmonics under a raised-cosine envelope) with 70 ms between
// them and a 300 ms pause after every fourth, peaking at `peakDbfs`, for
// `seconds`, over steady white noise at `noiseDbfs` RMS when one is given.
inline std::vector<float> voiceLike(double seconds, double peakDbfs, double rate = 16000,
                                    std::optional<double> noiseDbfs = std::nullopt)
{
    std::vector<float> out(static_cast<size_t>(std::llround(seconds * rate)), 0.0f);
    std::vector<double> shape(out.size(), 0.0);
    double loudest = 0;
    const double syllable = 0.18;
    const double gap = 0.07;
    double start = 0.2;
    for (int n = 0; start + syllable < seconds; ++n) {
        for (qint64 i = std::llround(start * rate); i < std::llround((start + syllable) * rate); ++i) {
            const double t = double(i) / rate;
            const double envelope = 0.5 - 0.5 * std::cos(2 * M_PI * (t - start) / syllable);
            double buzz = 0;
            for (int h = 1; h <= 5; ++h)
                buzz += std::sin(2 * M_PI * 140.0 * h * t) / h;
            shape[size_t(i)] = envelope * buzz;
            loudest = std::max(loudest, std::abs(shape[size_t(i)]));
        }
        start += syllable + gap + ((n % 4 == 3) ? 0.3 : 0.0);
    }
    const double peak = std::pow(10.0, peakDbfs / 20.0);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = float(loudest > 0 ? shape[i] / loudest * peak : 0.0);
    if (noiseDbfs) {
        // Uniform noise of this RMS: amplitude √3 × RMS.
        const double amplitude = std::sqrt(3.0) * std::pow(10.0, *noiseDbfs / 20.0);
        quint32 state = 12345;
        for (float& v : out) {
            state = state * 1664525u + 1013904223u;
            v += float(amplitude * (2.0 * double(state >> 8) / double(1u << 24) - 1.0));
        }
    }
    return out;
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
