#pragma once

#include "VelmoraBase/core/Error.h"
#include "VelmoraBase/audio/AudioFormat.h"
#include "VelmoraBase/audio/AudioPcmBuffer.h"

#include <memory>

namespace velmora {

// Converts PCM from one format to another: sample kind, layout, channels
// (mono is copied to every output channel; more input channels than output
// ones are mixed down by averaging) and rate (soxr). Stateful across calls
// when resampling; drain() hands out what the resampler still holds.
class AudioFormatConverter {
public:
    static inline const QString kErrorDomain = QStringLiteral("Velmora.AudioFormatConverter");

    // None when either format has no sample kind, rate or channel, or the
    // resampler cannot be made.
    static std::unique_ptr<AudioFormatConverter> create(const AudioFormat& input, const AudioFormat& output);
    ~AudioFormatConverter();

    const AudioFormat& inputFormat() const { return m_input; }
    const AudioFormat& outputFormat() const { return m_output; }

    // The converted frames of `buffer` (which must be in the input format);
    // may be empty while the resampler fills.
    Result<AudioPcmBuffer> convert(const AudioPcmBuffer& buffer);
    // Ends the stream and gives the frames still held.
    Result<AudioPcmBuffer> drain();

    AudioFormatConverter(const AudioFormatConverter&) = delete;
    AudioFormatConverter& operator=(const AudioFormatConverter&) = delete;

private:
    AudioFormatConverter(AudioFormat input, AudioFormat output, void* resampler);
    Result<AudioPcmBuffer> resample(const std::vector<float>& interleaved, quint32 frames, bool last);
    AudioPcmBuffer package(const std::vector<float>& interleaved, quint32 frames) const;

    AudioFormat m_input;
    AudioFormat m_output;
    void* m_resampler; // soxr_t, null when the rates agree
};

} // namespace velmora
