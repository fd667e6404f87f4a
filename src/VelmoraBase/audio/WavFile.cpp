/*
 * Writes PCM buffers to a WAVE file through libsndfile, and reads such files back for their header
 * or their samples. create() turns an open descriptor into a libsndfile handle, write() checks a
 * buffer against the creation format and passes on interleaved frames, and close() ends the file
 * and clears the handle that both write() and close() test first. Failures come back as errors in
 * one domain, with a code that tells the failed step. The two read functions at the end open by
 * path and share only the error helper with the class.
 */
#include "VelmoraBase/audio/WavFile.h"

#include "VelmoraBase/audio/AudioPcmBuffer.h"

#include <sndfile.h>
#include <unistd.h>

#include <cstring>

namespace velmora {

namespace {

Error wavError(int code, const QString& what)
{
    return Error(WavFile::kErrorDomain, code, LocalizedText::same(what));
}

// Returns 0 for a sample kind that has no subtype here; create() refuses that before it calls
// libsndfile.
int subtypeFor(AudioCommonFormat format)
{
    switch (format) {
    case AudioCommonFormat::pcmFormatInt16:
        return SF_FORMAT_PCM_16;
    case AudioCommonFormat::pcmFormatInt32:
        return SF_FORMAT_PCM_32;
    case AudioCommonFormat::pcmFormatFloat32:
        return SF_FORMAT_FLOAT;
    case AudioCommonFormat::pcmFormatFloat64:
        return SF_FORMAT_DOUBLE;
    case AudioCommonFormat::otherFormat:
        return 0;
    }
    return 0;
}

} // namespace

WavFile::WavFile(void* handle, QString path, AudioFormat format)
    : m_handle(handle)
    , m_path(std::move(path))
    , m_format(format)
{
}

// The result of closing is dropped here, so a caller who must know whether the file was finished
// has to call close() first. The call here then finds no handle and does nothing.
WavFile::~WavFile()
{
    (void)close();
}

Result<std::unique_ptr<WavFile>> WavFile::create(int fd, const QString& path, const AudioFormat& format)
{
    const int subtype = subtypeFor(format.commonFormat);
    if (!format.hasUsableRateAndChannels() || subtype == 0) {
        ::close(fd);
        return std::unexpected(wavError(1, QStringLiteral("unsupported WAVE format: ") + format.describe()));
    }
    SF_INFO info {};
    info.samplerate = int(format.sampleRate);
    info.channels = int(format.channelCount);
    info.format = SF_FORMAT_WAV | subtype;
    // SF_TRUE hands the descriptor to the handle: sf_close() closes it too, so nothing else may
    // close it after a successful open.
    SNDFILE* handle = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (!handle) {
        const QString reason = QString::fromUtf8(sf_strerror(nullptr));
        ::close(fd);
        return std::unexpected(wavError(2, QStringLiteral("cannot create WAVE file: ") + reason));
    }
    return std::unique_ptr<WavFile>(new WavFile(handle, path, format));
}

Result<void> WavFile::write(const AudioPcmBuffer& buffer)
{
    if (!m_handle)
        return std::unexpected(wavError(3, QStringLiteral("WAVE file is closed")));
    const AudioFormat& f = buffer.format();
    // Interleaving is left out of this comparison on purpose of the branches below: planar buffers
    // are accepted and rearranged. An empty buffer in the wrong format still fails, as its length
    // is looked at later.
    if (f.sampleRate != m_format.sampleRate || f.channelCount != m_format.channelCount
        || f.commonFormat != m_format.commonFormat)
        return std::unexpected(wavError(4, QStringLiteral("buffer format differs from the file's")));
    const quint32 frames = buffer.frameLength();
    if (frames == 0)
        return {};
    const int sampleBytes = AudioFormat::bytesPerSample(f.commonFormat);
    // The frame count is widened first so that the product is formed in size_t. For 1000 stereo
    // frames of 16 bits it is 1000 * 2 * 2 = 4000 bytes.
    const size_t total = size_t(frames) * f.channelCount * size_t(sampleBytes);
    QByteArray interleaved;
    const char* data = nullptr;
    if (f.interleaved) {
        if (buffer.bufferCount() != 1 || size_t(buffer.data(0).size()) < total)
            return std::unexpected(wavError(4, QStringLiteral("malformed buffer")));
        data = buffer.data(0).constData();
    } else {
        interleaved.resize(qsizetype(total));
        for (quint32 c = 0; c < f.channelCount; ++c) {
            if (c >= buffer.bufferCount() || size_t(buffer.data(c).size()) < size_t(frames) * size_t(sampleBytes))
                return std::unexpected(wavError(4, QStringLiteral("malformed buffer")));
            // Sample i of channel c goes to slot i * channels + c. In 16-bit stereo, sample 3 of
            // channel 1 lands in slot 7, at byte 14.
            for (quint32 i = 0; i < frames; ++i)
                std::memcpy(interleaved.data() + (size_t(i) * f.channelCount + c) * size_t(sampleBytes),
                            buffer.data(c).constData() + size_t(i) * size_t(sampleBytes), size_t(sampleBytes));
        }
        data = interleaved.constData();
    }
    auto* sf = static_cast<SNDFILE*>(m_handle);
    sf_count_t written = 0;
    // The writef calls count frames, not samples. The format check above ensures that the pointer
    // type chosen here matches the bytes in the buffer.
    switch (f.commonFormat) {
    case AudioCommonFormat::pcmFormatInt16:
        written = sf_writef_short(sf, reinterpret_cast<const short*>(data), frames);
        break;
    case AudioCommonFormat::pcmFormatInt32:
        written = sf_writef_int(sf, reinterpret_cast<const int*>(data), frames);
        break;
    case AudioCommonFormat::pcmFormatFloat32:
        written = sf_writef_float(sf, reinterpret_cast<const float*>(data), frames);
        break;
    case AudioCommonFormat::pcmFormatFloat64:
        written = sf_writef_double(sf, reinterpret_cast<const double*>(data), frames);
        break;
    case AudioCommonFormat::otherFormat:
        break;
    }
    // A short write is a failure too, though the frames that did get through are not taken back.
    if (written != sf_count_t(frames))
        return std::unexpected(wavError(5, QStringLiteral("write failed: ") + QString::fromUtf8(sf_strerror(sf))));
    return {};
}

Result<void> WavFile::close()
{
    if (!m_handle)
        return {};
    const int status = sf_close(static_cast<SNDFILE*>(m_handle));
    // Cleared whatever the status, because the handle is gone after sf_close(). A second close()
    // therefore succeeds without doing anything, even after a failed first one.
    m_handle = nullptr;
    // With the handle gone, the text has to come from the status code alone.
    if (status != 0)
        return std::unexpected(wavError(6, QStringLiteral("close failed: ") + QString::fromUtf8(sf_error_number(status))));
    return {};
}

Result<WavFileInfo> readWavInfo(const QString& path)
{
    // libsndfile expects a zeroed format field when it opens a file for reading, and fills in the
    // rest.
    SF_INFO info {};
    SNDFILE* sf = sf_open(path.toLocal8Bit().constData(), SFM_READ, &info);
    if (!sf)
        return std::unexpected(wavError(7, QStringLiteral("cannot read WAVE file: ") + QString::fromUtf8(sf_strerror(nullptr))));
    sf_close(sf);
    return WavFileInfo {info.frames, info.samplerate, info.channels, info.format};
}

Result<std::vector<float>> readWavSamples(const QString& path)
{
    SF_INFO info {};
    SNDFILE* sf = sf_open(path.toLocal8Bit().constData(), SFM_READ, &info);
    if (!sf)
        return std::unexpected(wavError(7, QStringLiteral("cannot read WAVE file: ") + QString::fromUtf8(sf_strerror(nullptr))));
    std::vector<float> samples(size_t(info.frames) * size_t(info.channels));
    const sf_count_t read = sf_readf_float(sf, samples.data(), info.frames);
    sf_close(sf);
    // Cuts the vector to the frames that were really read, with a negative count taken as 0. A
    // file that ends early gives fewer samples and no error.
    samples.resize(size_t(std::max<sf_count_t>(read, 0)) * size_t(info.channels));
    return samples;
}

} // namespace velmora
