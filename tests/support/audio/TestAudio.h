#pragma once

#include "VelmoraPlatform/audio/AudioPcmBuffer.h"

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

} // namespace velmora::test
