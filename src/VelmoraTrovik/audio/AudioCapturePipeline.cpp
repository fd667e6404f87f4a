/*
 * Adapts an AudioPipeline to the CapturePipeline interface. The factory puts the clock, the
 * language and the deletion rule into one environment and builds the pipeline with it; after that,
 * calls go straight to the wrapped object, which does its own locking. The adapter's only state
 * besides that object is a strong reference to the voice activity detector.
 */
#include "VelmoraTrovik/audio/AudioCapturePipeline.h"

#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraTrovik/audio/AudioPipeline.h"
#include "VelmoraTrovik/audio/SessionAudioFileWriter.h"
#include "VelmoraTrovik/audio/VoiceActivityDetector.h"

namespace velmora {

AudioCapturePipeline::AudioCapturePipeline(std::shared_ptr<AudioPipeline> pipeline)
    : m_pipeline(std::move(pipeline))
{
}

std::shared_ptr<CapturePipeline> AudioCapturePipeline::make(AudioPipelineEngineOperations microphone,
    Clock& clock, GateFileManager& files, std::function<QStringList()> sampleRoots,
    LanguageProvider interfaceLanguage)
{
    AudioPipeline::Environment environment { .interfaceLanguage = interfaceLanguage };
    // The environment keeps the bare address, so the clock must outlive the pipeline. The same
    // holds for `files`, which the deletion function keeps by pointer.
    environment.clock = &clock;
    environment.deleteDeliveryAudio
        = AudioPipelineEnvironment::deleteDeliveryAudioThroughGate(files, std::move(sampleRoots));
    auto pipeline = std::make_shared<AudioPipeline>(
        std::move(microphone), std::make_shared<SessionAudioFileWriter>(), std::move(environment));
    return std::make_shared<AudioCapturePipeline>(std::move(pipeline));
}

void AudioCapturePipeline::setSessionFileWritingEnabled(bool enabled)
{
    m_pipeline->setSessionFileWritingEnabled(enabled);
}

void AudioCapturePipeline::setSessionFilePreferredDirectory(const std::optional<QString>& directory)
{
    m_pipeline->sessionFileWriter().setPreferredURL(directory);
}

void AudioCapturePipeline::setVoiceActivityDetector(std::shared_ptr<VoiceActivityDetectorProtocol> vad)
{
    // The strong reference is stored before the weak one is handed on. A detector that is not a
    // VoiceActivityDetector makes the cast yield null: the pipeline then runs without a detector,
    // although the object is still kept here.
    m_vad = vad;
    m_pipeline->setVad(std::dynamic_pointer_cast<VoiceActivityDetector>(vad));
}

void AudioCapturePipeline::setOnFirstConsumableBuffer(std::function<void()> fn)
{
    m_pipeline->setOnFirstConsumableBuffer(std::move(fn));
}

void AudioCapturePipeline::setOnInputLevel(std::function<void(float)> fn)
{
    m_pipeline->setOnInputLevel(std::move(fn));
}

void AudioCapturePipeline::setOnAudioBuffer(std::function<void(const AudioPcmBuffer&)> fn)
{
    m_pipeline->setOnAudioBuffer(std::move(fn));
}

void AudioCapturePipeline::setOnSinkTimelineStart(std::function<void(const AudioBufferSink*, std::optional<double>)> fn)
{
    m_pipeline->setOnSinkTimelineStart(std::move(fn));
}

void AudioCapturePipeline::setOnConfigurationChange(std::function<void()> fn)
{
    m_pipeline->setOnConfigurationChange(std::move(fn));
}

void AudioCapturePipeline::setSinkProvider(SinkProvider provider)
{
    m_pipeline->setSinkProvider(std::move(provider));
}

Result<void> AudioCapturePipeline::start()
{
    return m_pipeline->start();
}

void AudioCapturePipeline::stop()
{
    m_pipeline->stop();
}

QCoro::Task<bool> AudioCapturePipeline::recoverIfNotReceivingAudio(bool preservingAcceptedFrames)
{
    // The local copy keeps the pipeline alive while the coroutine is suspended, even if this
    // adapter is destroyed in the meantime.
    auto pipeline = m_pipeline;
    co_return co_await pipeline->recoverIfNotReceivingAudio(preservingAcceptedFrames);
}

std::optional<QString> AudioCapturePipeline::stopSessionFile()
{
    return m_pipeline->stopSessionFile();
}

int AudioCapturePipeline::buffersReceivedSinceStart() const
{
    return m_pipeline->buffersReceivedSinceStart();
}

} // namespace velmora
