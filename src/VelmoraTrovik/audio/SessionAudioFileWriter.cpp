/*
 * Writes captured audio to a WAV file on a serial queue, so the thread that delivers buffers does
 * not wait for the disk. start() opens the file, append() copies and posts each buffer, and
 * finish() drains, closes and returns the path. The admission lock orders these calls and guards
 * the flags, while the file, converter and first error are used on the queue after construction.
 * Since start() and finish() wait for the queue with that lock held, queued work must never take
 * it.
 */
#include "VelmoraTrovik/audio/SessionAudioFileWriter.h"

#include "VelmoraBase/concurrency/SerialExecutor.h"
#include "VelmoraBase/hash/UuidText.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/audio/AudioFormatConverter.h"
#include "VelmoraBase/audio/AudioPcmBuffer.h"
#include "VelmoraBase/audio/WavFile.h"

#include <QUuid>

#include <fcntl.h>

#include <cerrno>

namespace velmora {

QString errorDomain(SessionAudioWriteFailure)
{
    return QStringLiteral("Velmora.SessionAudioFileWriter.WriteFailure");
}

int errorCode(SessionAudioWriteFailure failure)
{
    return int(failure);
}

// The text is the case's name whatever the language; a value outside the enum gives an empty
// string.
QString errorMessage(SessionAudioWriteFailure failure, AppLanguage)
{
    switch (failure) {
    case SessionAudioWriteFailure::invalidFormat:
        return QStringLiteral("invalidFormat");
    case SessionAudioWriteFailure::bufferCopyFailed:
        return QStringLiteral("bufferCopyFailed");
    case SessionAudioWriteFailure::converterUnavailable:
        return QStringLiteral("converterUnavailable");
    case SessionAudioWriteFailure::converterMadeNoProgress:
        return QStringLiteral("converterMadeNoProgress");
    }
    return {};
}

SessionAudioFileWriter::SessionAudioFileWriter(AppFolders folders, WriteBuffer writeBuffer)
    : m_folders(std::move(folders))
    , m_writeBuffer(std::move(writeBuffer))
    , m_queue(std::make_unique<SerialExecutor>(QStringLiteral("Velmora.SessionAudioFileWriter")))
{
    // With a default in place, the write paths call the function without checking for an empty
    // one.
    if (!m_writeBuffer)
        m_writeBuffer = [](WavFile& file, const AudioPcmBuffer& buffer) { return file.write(buffer); };
}

// Posted writes capture this, so the queue has to end before the members they use.
SessionAudioFileWriter::~SessionAudioFileWriter()
{
    // Queued writes still run; then the file is closed by its owner below.
    m_queue.reset();
}

void SessionAudioFileWriter::setPreferredURL(const std::optional<QString>& path)
{
    std::lock_guard lock(m_admissionLock);
    m_preferredURL = path;
}

// Opens the preferred path, or a private temporary file when none is set. With a file already open
// it returns that file's path and ignores the new format.
Result<QString> SessionAudioFileWriter::start(const AudioFormat& format)
{
    std::lock_guard lock(m_admissionLock);
    const std::optional<QString> preferred = m_preferredURL;
    Result<QString> result = m_queue->sync([&]() -> Result<QString> {
        if (m_fileURL)
            return *m_fileURL;
        if (!format.hasUsableRateAndChannels() || format.commonFormat == AudioCommonFormat::otherFormat)
            return std::unexpected(Error(WriteFailure::invalidFormat));
        QString path;
        int fd = -1;
        if (preferred) {
            path = *preferred;
            // An existing file is emptied, a symbolic link as the last path component is refused,
            // and a new file is readable and writable by its owner only.
            fd = ::open(path.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (fd < 0)
                return std::unexpected(Error(FileError::fromErrno(errno, FileAccess::write, path)));
        } else {
            auto created = m_folders.createPrivateTemporaryFile(kFileNamePrefix
                                                                + UuidText::format(QUuid::createUuid())
                                                                + QStringLiteral(".wav"));
            if (!created)
                return std::unexpected(Error(created.error()));
            path = created->path;
            fd = created->fd.release();
        }
        auto file = WavFile::create(fd, path, format);
        if (!file) {
            ::unlink(path.toLocal8Bit().constData());
            return std::unexpected(file.error());
        }
        m_audioFile = std::move(*file);
        m_fileURL = path;
        m_converter.reset();
        m_writeError.reset();
        return path;
    });
    // Set only on success; after a failed first start, append() keeps ignoring buffers.
    if (result) {
        m_active = true;
        m_hasAcceptedAudio = false;
    }
    return result;
}

// Ignores buffers outside a recording and empty ones. The frames are copied before posting because
// the caller may reuse its buffer as soon as this returns.
void SessionAudioFileWriter::append(const AudioPcmBuffer& buffer)
{
    std::lock_guard lock(m_admissionLock);
    if (!m_active || buffer.frameLength() == 0)
        return;
    // Means that audio was admitted, not that it reached the file; a later write failure leaves it
    // set.
    m_hasAcceptedAudio = true;
    std::optional<AudioPcmBuffer> copy = buffer.copyFrames(0, buffer.frameLength());
    m_queue->post([this, copy = std::move(copy)] {
        // After the first failure the remaining buffers are dropped, so the file does not continue
        // after a gap.
        if (m_writeError)
            return;
        if (!copy) {
            recordFailure(Error(WriteFailure::bufferCopyFailed));
            return;
        }
        writeOnQueue(*copy);
    });
}

// Writes a buffer directly when it has the file's format and through a converter otherwise. If
// 44.1 kHz buffers for a 48 kHz file are followed by 48 kHz ones, the old converter is drained
// first, which keeps the audio in order.
void SessionAudioFileWriter::writeOnQueue(const AudioPcmBuffer& buffer)
{
    if (!m_audioFile)
        return;
    // A converter for an older capture format is drained before it goes, so
    // the frames it holds still reach the file.
    if (m_converter && m_converter->inputFormat() != buffer.format()) {
        if (auto drained = convertAndWrite(nullptr); !drained) {
            m_converter.reset();
            recordFailure(drained.error());
            return;
        }
        m_converter.reset();
    }
    Result<void> written;
    if (buffer.format() == m_audioFile->processingFormat()) {
        written = m_writeBuffer(*m_audioFile, buffer);
    } else {
        if (!m_converter) {
            m_converter = AudioFormatConverter::create(buffer.format(), m_audioFile->processingFormat());
            if (!m_converter) {
                recordFailure(Error(WriteFailure::converterUnavailable));
                return;
            }
        }
        written = convertAndWrite(&buffer);
    }
    if (!written)
        recordFailure(written.error());
}

// A null buffer drains what the converter still holds.
Result<void> SessionAudioFileWriter::convertAndWrite(const AudioPcmBuffer* buffer)
{
    if (!m_converter || !m_audioFile)
        return std::unexpected(Error(WriteFailure::converterUnavailable));
    Result<AudioPcmBuffer> out = buffer ? m_converter->convert(*buffer) : m_converter->drain();
    if (!out)
        return std::unexpected(out.error());
    // No output is not an error: a converter can hold input back until more arrives.
    if (out->frameLength() == 0)
        return {};
    return m_writeBuffer(*m_audioFile, *out);
}

// Keeps and logs only the first failure, as later ones are often its consequences.
void SessionAudioFileWriter::recordFailure(const Error& error)
{
    if (m_writeError)
        return;
    m_writeError = error;
    TROVLOG_ERROR(Trovlog::audio, "SessionAudioFileWriter incomplete capture: %{public}s", error.message(AppLanguage::en));
}

// Ends the recording and returns its path, or nothing when no file was open. With onlyIfEmpty, a
// recording that has admitted audio simply goes on. A path is returned even after a failed write,
// so callers check lastWriteError() as well.
std::optional<QString> SessionAudioFileWriter::finish(bool onlyIfEmpty)
{
    std::lock_guard lock(m_admissionLock);
    if (onlyIfEmpty && m_hasAcceptedAudio)
        return std::nullopt;
    // Cleared under the lock before waiting, so no buffer can be queued behind the closing step.
    m_active = false;
    return m_queue->sync([this]() -> std::optional<QString> {
        // Has to come before the close, or the converter's last frames would miss the file.
        if (!m_writeError && m_converter) {
            if (auto drained = convertAndWrite(nullptr); !drained)
                recordFailure(drained.error());
        }
        m_converter.reset();
        // Emptying the path is what lets the next start() open a new file.
        std::optional<QString> url = std::exchange(m_fileURL, std::nullopt);
        if (m_audioFile) {
            if (auto closed = m_audioFile->close(); !closed)
                recordFailure(closed.error());
            m_audioFile.reset();
        }
        return url;
    });
}

// Asks through the queue, so the answer covers the writes posted before this call.
std::optional<Error> SessionAudioFileWriter::lastWriteError() const
{
    return m_queue->sync([this] { return m_writeError; });
}

} // namespace velmora
