#pragma once

#include "VelmoraBase/audio/AudioFormat.h"
#include "VelmoraBase/core/Error.h"

#include <QString>

#include <memory>

namespace velmora {

class AudioPcmBuffer;

// A WAVE file (or another file libsndfile reads) opened for reading, with a
// position counted in 64-bit frames. Not thread-safe: one owner at a time.
// Errors are in WavFile's domain.
class WavFileReader {
public:
    static Result<std::unique_ptr<WavFileReader>> open(const QString& path);
    ~WavFileReader();

    // The file's rate and channels, interleaved; 16-bit integer samples for a
    // 16-bit PCM file, 32-bit floats for every other kind.
    const AudioFormat& processingFormat() const { return m_format; }
    // Frames in the file.
    qint64 length() const { return m_length; }

    Result<void> seek(qint64 frame);
    // Reads up to `frames` frames (at most the buffer's capacity) from the
    // position into `buffer`, which must be in the processing format, and
    // sets its frame length to the count read: 0 at the end of the file.
    Result<void> read(AudioPcmBuffer& buffer, quint32 frames);

    WavFileReader(const WavFileReader&) = delete;
    WavFileReader& operator=(const WavFileReader&) = delete;

private:
    WavFileReader(void* handle, AudioFormat format, qint64 length);

    void* m_handle; // SNDFILE*
    AudioFormat m_format;
    qint64 m_length;
};

} // namespace velmora
