/*
 * Opens a sound file through libsndfile and reads it in stretches into caller-owned PCM buffers.
 * open() picks the sample kind once from the file's subtype, and read() then accepts only buffers
 * of exactly that format. seek() and read() move the one position kept in the libsndfile handle,
 * so a read goes on where the last call stopped.
 */
#include "VelmoraBase/audio/WavFileReader.h"

#include "VelmoraBase/audio/AudioPcmBuffer.h"
#include "VelmoraBase/audio/WavFile.h"
#include "VelmoraBase/files/PosixFile.h"

#include <sndfile.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace velmora {

namespace {

Error readerError(int code, const QString& what)
{
    return Error(WavFile::kErrorDomain, code, LocalizedText::same(what));
}

} // namespace

WavFileReader::WavFileReader(void* handle, AudioFormat format, qint64 length)
    : m_handle(handle), m_format(format), m_length(length)
{
}

WavFileReader::~WavFileReader()
{
    // The handle is not null, as open() constructs a reader only after a successful open. This
    // also closes the descriptor, which was handed over with SF_TRUE.
    sf_close(static_cast<SNDFILE*>(m_handle));
}

Result<std::unique_ptr<WavFileReader>> WavFileReader::open(const QString& path)
{
    // Our own descriptor, so that it is not inherited by child processes.
    const int fd = ::open(PosixFile::encode(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(readerError(
            7, QStringLiteral("cannot open WAVE file: ") + QString::fromUtf8(std::strerror(errno))));
    SF_INFO info {};
    SNDFILE* sf = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
    if (!sf) {
        const QString reason = QString::fromUtf8(sf_strerror(nullptr));
        ::close(fd);
        return std::unexpected(readerError(7, QStringLiteral("cannot read WAVE file: ") + reason));
    }
    // The mask drops the container and byte order bits, so only the sample encoding decides. A
    // 24-bit file, for example, is delivered as floats.
    const bool int16 = (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16;
    const AudioFormat format { double(info.samplerate), quint32(std::max(info.channels, 0)),
        int16 ? AudioCommonFormat::pcmFormatInt16 : AudioCommonFormat::pcmFormatFloat32, true };
    return std::unique_ptr<WavFileReader>(new WavFileReader(sf, format, qint64(info.frames)));
}

Result<void> WavFileReader::seek(qint64 frame)
{
    auto* sf = static_cast<SNDFILE*>(m_handle);
    if (sf_seek(sf, sf_count_t(frame), SEEK_SET) < 0)
        return std::unexpected(
            readerError(8, QStringLiteral("seek failed: ") + QString::fromUtf8(sf_strerror(sf))));
    return {};
}

Result<void> WavFileReader::read(AudioPcmBuffer& buffer, quint32 frames)
{
    auto* sf = static_cast<SNDFILE*>(m_handle);
    const AudioFormat& f = buffer.format();
    if (f != m_format || buffer.bufferCount() != 1)
        return std::unexpected(readerError(4, QStringLiteral("buffer format differs from the file's")));
    const quint32 wanted = std::min(frames, buffer.frameCapacity());
    // Opened to full capacity before the data pointer is taken; the true count is set after the
    // read.
    buffer.setFrameLength(buffer.frameCapacity());
    char* data = buffer.mutableData(0).data();
    sf_count_t read = 0;
    if (f.commonFormat == AudioCommonFormat::pcmFormatInt16)
        read = sf_readf_short(sf, reinterpret_cast<short*>(data), wanted);
    else
        read = sf_readf_float(sf, reinterpret_cast<float*>(data), wanted);
    // A short count alone is no failure. With 1024 frames wanted and 300 left, the call succeeds
    // with length 300, and the next one gives 0.
    if (read < 0 || (read < sf_count_t(wanted) && sf_error(sf) != SF_ERR_NO_ERROR)) {
        // After a failure the buffer holds no frames, so a partial read can't be taken for audio.
        buffer.setFrameLength(0);
        return std::unexpected(
            readerError(9, QStringLiteral("read failed: ") + QString::fromUtf8(sf_strerror(sf))));
    }
    buffer.setFrameLength(quint32(read));
    return {};
}

} // namespace velmora
