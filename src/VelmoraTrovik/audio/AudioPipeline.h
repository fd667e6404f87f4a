#pragma once

#include "VelmoraBase/concurrency/CancellationToken.h"
#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/core/Error.h"
#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraTrovik/audio/AudioPipelineEngineOperations.h"

#include <QCoro/QCoroTask>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class AudioBufferSink;
class AudioPcmBuffer;
class GateFileManager;
class SessionAudioFileWriter;
class VoiceActivityDetector;

// What the audio pipeline takes from its surroundings; tests replace them.
struct AudioPipelineEnvironment {
    // Paces the recovery waits; required.
    Clock* clock = nullptr;
    // Blocking pause between start attempts (the lifecycle lock is
    // released meanwhile).
    std::function<void(Clock::Duration)> pause {};
    // Deletes a session recording when the delivery audio rules allow it;
    // true only when it was removed now. None keeps every file.
    std::function<bool(const QString& path)> deleteDeliveryAudio {};
    // The interface language of user-facing start errors, asked when one is
    // made; required.
    LanguageProvider interfaceLanguage;
    std::chrono::milliseconds callbackWaitLimit{2000};

    // The path gate's delivery-audio rule with the sample roots of
    // `sampleRoots` and the default temporary folders, removing through
    // `files`, which outlives the answer.
    static std::function<bool(const QString& path)> deleteDeliveryAudioThroughGate(
        GateFileManager& files, std::function<QStringList()> sampleRoots);
};

// The microphone capture of every dictation and long session. Starts the
// engine with one input tap (retrying with growing pauses), stamps buffers
// with the tap generation that produced them and drops those of a removed
// tap, and hands each accepted buffer, in this order, to the level meter,
// the voice activity detector, the current sink (holding up to 100 buffers
// while there is none), the session file writer and the two buffer
// callbacks.
//
// Threads: wiring, start, stop and the session file on the owner's thread;
// every buffer callback on the engine's capture thread, never with the
// lifecycle lock held. A stop waits at most two seconds for callbacks in
// flight; the pipeline's state outlives a straggler, which lets go of it on
// the main thread.
class AudioPipeline {
public:
    using SinkProvider = std::function<std::shared_ptr<AudioBufferSink>()>;

    using Environment = AudioPipelineEnvironment;

    // `engine` keeps whatever it is bound to alive; a null writer means a new one.
    AudioPipeline(AudioPipelineEngineOperations engine, std::shared_ptr<SessionAudioFileWriter> sessionFileWriter,
                  Environment environment);
    ~AudioPipeline();

    AudioPipeline(const AudioPipeline&) = delete;
    AudioPipeline& operator=(const AudioPipeline&) = delete;

    // Wiring, before start().
    bool sessionFileWritingEnabled() const;
    void setSessionFileWritingEnabled(bool enabled);
    void setVad(std::weak_ptr<VoiceActivityDetector> vad);
    void setOnAudioBuffer(std::function<void(const AudioPcmBuffer&)> fn);
    void setOnTimedAudioBuffer(std::function<void(const AudioPcmBuffer&, const AudioCaptureTime&)> fn);
    // Sink identity and where its audio starts on the capture timeline, or
    // none when that is unknown.
    void setOnSinkTimelineStart(std::function<void(const AudioBufferSink*, std::optional<double>)> fn);
    void setOnInputLevel(std::function<void(float)> fn);
    void setOnConfigurationChange(std::function<void()> fn);
    void setOnFirstConsumableBuffer(std::function<void()> fn);
    // Stores the provider; when it answers a sink, held buffers go to it at
    // once. None detaches the sink path.
    void setSinkProvider(SinkProvider provider);

    // Errors are TrovikError: armSuperseded when a newer start or stop
    // overtook this one, else audioSessionFailed with the user message of the
    // failure's category.
    Result<void> start();
    void stop();
    // Waits for audio after a start and restarts the engine once when none
    // flows; true means audio flows now. Never fails.
    QCoro::Task<bool> recoverIfNotReceivingAudio(bool preservingAcceptedFrames, CancellationToken token = {});
    // Closes the session file and answers it; none when no file was started
    // or a write failed (the partial file is then deleted when allowed).
    std::optional<QString> stopSessionFile();

    SessionAudioFileWriter& sessionFileWriter();
    bool isRunning() const;
    // Buffers accepted since the last start.
    int buffersReceivedSinceStart() const;

    // (20·log10(max(rms, 1e-7)) + 40) / 28, clamped to 0...1, then ^0.88.
    static float inputLevel(float rms);

    static constexpr int kMaxPendingBuffers = 100;
    static constexpr int kStartMaxAttempts = 4;

private:
    class Core;
    std::shared_ptr<Core> m_core;
};

} // namespace velmora
