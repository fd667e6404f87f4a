#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraTrovik/audio/AudioPipelineEngineOperations.h"
#include "VelmoraTrovik/audio/CapturePipeline.h"

#include <functional>
#include <memory>

namespace velmora {

class AudioPipeline;
class GateFileManager;

// A capture pipeline over the audio pipeline of the desktop microphone: the
// short dictation's capture, and the long session's microphone as its
// capture supervisor sees it.
class AudioCapturePipeline final : public CapturePipeline {
public:
    explicit AudioCapturePipeline(std::shared_ptr<AudioPipeline> pipeline);
    // A pipeline over the microphone engine with a new session file writer;
    // a recording the delivery audio rules let go (outside `sampleRoots`) is
    // removed through `files`.
    static std::shared_ptr<CapturePipeline> make(AudioPipelineEngineOperations microphone, Clock& clock,
        GateFileManager& files, std::function<QStringList()> sampleRoots, LanguageProvider interfaceLanguage);

    void setSessionFileWritingEnabled(bool enabled) override;
    void setSessionFilePreferredDirectory(const std::optional<QString>& directory) override;
    void setVoiceActivityDetector(std::shared_ptr<VoiceActivityDetectorProtocol> vad) override;
    void setOnFirstConsumableBuffer(std::function<void()> fn) override;
    void setOnInputLevel(std::function<void(float)> fn) override;
    void setOnAudioBuffer(std::function<void(const AudioPcmBuffer&)> fn) override;
    void setOnSinkTimelineStart(std::function<void(const AudioBufferSink*, std::optional<double>)> fn) override;
    void setOnConfigurationChange(std::function<void()> fn) override;
    void setSinkProvider(SinkProvider provider) override;
    Result<void> start() override;
    void stop() override;
    QCoro::Task<bool> recoverIfNotReceivingAudio(bool preservingAcceptedFrames) override;
    std::optional<QString> stopSessionFile() override;
    int buffersReceivedSinceStart() const override;

    AudioPipeline& pipeline() const { return *m_pipeline; }

private:
    std::shared_ptr<AudioPipeline> m_pipeline;
    // The pipeline holds the detector weakly; the dictation keeps it here.
    std::shared_ptr<VoiceActivityDetectorProtocol> m_vad;
};

} // namespace velmora
