#pragma once

#include "VelmoraBase/core/Error.h"
#include "VelmoraBase/audio/AudioFormat.h"

#include <QString>

#include <memory>

namespace velmora {

class AudioPcmBuffer;

// A WAVE file being written through libsndfile, in the sample kind, rate and
// channel count it was created with. Not thread-safe: one owner at a time.
class WavFile {
public:
    static inline const QString kErrorDomain = QStringLiteral("Velmora.WavFile");

    // Takes ownership of `fd` (open for writing, empty). `path` is only kept
    // for the caller. The format needs a usable rate, a channel and a known
    // sample kind.
    static Result<std::unique_ptr<WavFile>> create(int fd, const QString& path, const AudioFormat& format);
    ~WavFile();

    const QString& path() const { return m_path; }
    // The format buffers must have to be written as they are (the creation
    // format; planar buffers of it are interleaved on the way).
    const AudioFormat& processingFormat() const { return m_format; }

    Result<void> write(const AudioPcmBuffer& buffer);
    // Writes the final header and closes; later writes fail.
    Result<void> close();

    WavFile(const WavFile&) = delete;
    WavFile& operator=(const WavFile&) = delete;

private:
    WavFile(void* handle, QString path, AudioFormat format);

    void* m_handle; // SNDFILE*
    QString m_path;
    AudioFormat m_format;
};

// Frames, rate and channels of a WAVE file, read back (tests and checks).
struct WavFileInfo {
    qint64 frames = 0;
    int sampleRate = 0;
    int channels = 0;
    int format = 0; // libsndfile's format word

    bool operator==(const WavFileInfo&) const = default;
};
Result<WavFileInfo> readWavInfo(const QString& path);
// Every sample as interleaved floats.
Result<std::vector<float>> readWavSamples(const QString& path);

} // namespace velmora
