#pragma once

#include "VelmoraBase/concurrency/CancellationToken.h"
#include "VelmoraBase/core/Error.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class AudioBufferSink;
class AudioPcmBuffer;
class VoiceActivityDetectorProtocol;

// The microphone pipeline as a dictation drives it. The application uses the
// audio pipeline behind it; tests drive a scripted one.
//
// Wiring, start, stop and the session file on the main thread; the buffer,
// level and timeline callbacks may come from the capture thread.
class CapturePipeline {
public:
    using SinkProvider = std::function<std::shared_ptr<AudioBufferSink>()>;

    virtual ~CapturePipeline() = default;

    virtual void setSessionFileWritingEnabled(bool enabled) = 0;
    // Where the session recording goes; none keeps the writer's default.
    virtual void setSessionFilePreferredDirectory(const std::optional<QString>& directory) = 0;
    virtual void setVoiceActivityDetector(std::shared_ptr<VoiceActivityDetectorProtocol> vad) = 0;
    virtual void setOnFirstConsumableBuffer(std::function<void()> fn) = 0;
    virtual void setOnInputLevel(std::function<void(float)> fn) = 0;
    virtual void setOnAudioBuffer(std::function<void(const AudioPcmBuffer&)> fn) = 0;
    virtual void setOnSinkTimelineStart(std::function<void(const AudioBufferSink*, std::optional<double>)> fn) = 0;
    virtual void setOnConfigurationChange(std::function<void()> fn) = 0;
    // Replaces the sink provider; buffers held while there was no sink go to
    // the new sink at once. None detaches the sink path.
    virtual void setSinkProvider(SinkProvider provider) = 0;

    // Blocking; callers run it off the main thread.
    virtual Result<void> start() = 0;
    // Stops capture and advances the pipeline's lifecycle revision.
    virtual void stop() = 0;
    virtual QCoro::Task<bool> recoverIfNotReceivingAudio(bool preservingAcceptedFrames) = 0;
    // Closes the session file; its path, or none when nothing was written.
    virtual std::optional<QString> stopSessionFile() = 0;
    virtual int buffersReceivedSinceStart() const = 0;
};

} // namespace velmora
