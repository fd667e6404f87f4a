#pragma once

#include <QtGlobal>

#include <optional>
#include <span>

namespace velmora {

// The format of one captured stream as the sound server describes it.
struct SystemAudioStreamDescription {
    double sampleRate = 0;
    bool isLinearPCM = true;
    bool isFloat = false;
    bool isSignedInteger = false;
    bool isBigEndian = false;
    bool isNonInterleaved = false;
    quint32 bytesPerFrame = 0; // per buffer: one channel's sample when non-interleaved
    quint32 channelsPerFrame = 0;
    quint32 bitsPerChannel = 0;

    bool operator==(const SystemAudioStreamDescription&) const = default;
};

// One buffer of a capture callback's buffer list.
struct SystemAudioBufferView {
    quint32 channelCount = 0;
    const void* data = nullptr;
    quint32 byteSize = 0;
};

// Where the captured stream's samples lie in a callback's buffer list and how
// to fold them to mono.
struct SystemAudioInputStreamLayout {
    enum class SampleEncoding { float32, int16, int32 };

    int bufferOffset = 0;
    int bufferCount = 0;
    int channelCount = 0;
    bool isNonInterleaved = false;
    SampleEncoding encoding = SampleEncoding::float32;
    int bytesPerSample = 0;
    int bytesPerFrame = 0;
    double streamSampleRate = 0;

    bool operator==(const SystemAudioInputStreamLayout&) const = default;

    // None for anything but native-endian linear PCM in float32, int16 or int32.
    static std::optional<SystemAudioInputStreamLayout> from(const SystemAudioStreamDescription& description,
                                                            int bufferOffset);
    // Frames in one callback; none when the buffers disagree or are short.
    std::optional<quint32> frameCount(std::span<const SystemAudioBufferView> buffers) const;
    // Writes `frames` mono samples into `into`; false when the input cannot
    // be read.
    bool extractMonoFloat(std::span<const SystemAudioBufferView> buffers, qint64 frames, float* into) const;
};

} // namespace velmora
