#pragma once

#include "VelmoraBase/core/Error.h"
#include "VelmoraBase/files/AppFolders.h"
#include "VelmoraBase/audio/AudioFormat.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace velmora {

class AudioFormatConverter;
class AudioPcmBuffer;
class SerialExecutor;
class WavFile;

enum class SessionAudioWriteFailure {
    invalidFormat,
    bufferCopyFailed,
    converterUnavailable,
    converterMadeNoProgress,
};

QString errorDomain(SessionAudioWriteFailure failure);
int errorCode(SessionAudioWriteFailure failure);
QString errorMessage(SessionAudioWriteFailure failure, AppLanguage language);

// Writes the microphone audio of one dictation into a WAVE file so that the
// whole recording can be recognised again after the stop. The capture thread
// only copies each buffer and queues it; every file operation runs on the
// writer's own serial queue. A write failure never reaches the capture
// thread: it is remembered, logged once, and read at the end through
// lastWriteError(), so the caller can throw the partial file away.
//
// Without a preferred location the file is "velmora-session-<UUID>.wav" in
// the private temporary folder, created exclusively with mode 0600. The file
// is closed (final header written) before finish() hands out its path.
class SessionAudioFileWriter {
public:
    using WriteFailure = SessionAudioWriteFailure;
    // Writes one buffer in the file's processing format.
    using WriteBuffer = std::function<Result<void>(WavFile&, const AudioPcmBuffer&)>;

    static inline const QString kFileNamePrefix = QStringLiteral("velmora-session-");

    explicit SessionAudioFileWriter(AppFolders folders = AppFolders(AppFolderRoots::fromSystem()),
                                    WriteBuffer writeBuffer = {});
    ~SessionAudioFileWriter();

    SessionAudioFileWriter(const SessionAudioFileWriter&) = delete;
    SessionAudioFileWriter& operator=(const SessionAudioFileWriter&) = delete;

    // Where the next file is created; none means the private temporary folder.
    void setPreferredURL(const std::optional<QString>& path);

    // Opens the file in `format` and answers its path; while a file is open,
    // answers that file unchanged whatever format is asked.
    Result<QString> start(const AudioFormat& format);
    // Capture thread: copies the buffer and queues its write. Ignored unless a
    // file is open; empty buffers are ignored.
    void append(const AudioPcmBuffer& buffer);
    // Writes everything queued, closes the file and answers its path; none
    // when no file was open.
    std::optional<QString> finish() { return finish(false); }
    // As finish() while no audio was admitted; otherwise none, and the file
    // stays open.
    std::optional<QString> finishIfEmpty() { return finish(true); }
    std::optional<QString> finish(bool onlyIfEmpty);

    // The first write failure of the current or last file, after every queued
    // write has run.
    std::optional<Error> lastWriteError() const;

private:
    void writeOnQueue(const AudioPcmBuffer& buffer);
    Result<void> convertAndWrite(const AudioPcmBuffer* buffer);
    void recordFailure(const Error& error);

    AppFolders m_folders;
    WriteBuffer m_writeBuffer;
    std::unique_ptr<SerialExecutor> m_queue;

    std::mutex m_admissionLock;
    bool m_active = false;
    bool m_hasAcceptedAudio = false;
    std::optional<QString> m_preferredURL;

    // Queue only.
    std::unique_ptr<WavFile> m_audioFile;
    std::optional<QString> m_fileURL;
    std::unique_ptr<AudioFormatConverter> m_converter;
    std::optional<Error> m_writeError;
};

} // namespace velmora
