#include "VelmoraTrovik/adapters/audio/LiveMicrophone.h"

#include "VelmoraBase/audio/AudioPcmBuffer.h"
#include "VelmoraPlatform/audio/AudioInputDevices.h"
#include "VelmoraPlatform/audio/MicrophoneEngine.h"
#include "VelmoraTrovik/adapters/AdaptersTexts.h"
#include "VelmoraTrovik/audio/TrovikError.h"

#include <QObject>

namespace velmora::LiveMicrophone {

TrovikError engineFailure(const Error& engineError, QString detail)
{
    const MicrophoneEngineError* own = engineError.as<MicrophoneEngineError>();
    if (!own)
        return TrovikError::audioSessionFailed(std::move(detail));
    switch (own->kind) {
    case MicrophoneEngineError::Kind::noInputDevice:
        return TrovikError::audioSessionFailed(StartFailureCategory::noDevice, std::move(detail));
    case MicrophoneEngineError::Kind::formatUnavailable:
        return TrovikError::audioSessionFailed(StartFailureCategory::formatUnreadable, std::move(detail));
    case MicrophoneEngineError::Kind::captureFailed:
        break;
    }
    return TrovikError::audioSessionFailed(StartFailureCategory::unknownHardware, std::move(detail));
}

AudioPipelineEngineOperations engineOperations(std::shared_ptr<MicrophoneEngine> engine)
{
    AudioPipelineEngineOperations ops;
    ops.prepare = [engine]() -> Result<void> {
        auto first = engine->prepare();
        if (first)
            return {};
        // The sound server may still be settling after a device switch.
        auto second = engine->prepare();
        if (second)
            return {};
        return std::unexpected(Error(engineFailure(
            second.error(), AdaptersTexts::microphonePrepareFailed(second.error().message(AppLanguage::en)))));
    };
    ops.resolvedInputFormat = [engine] { return engine->resolvedInputFormat(); };
    ops.installTap = [engine](const std::optional<AudioFormat>& format,
                         AudioPipelineEngineOperations::TapBlock block) -> Result<void> {
        auto installed = engine->installTap(
            format, [block = std::move(block)](const AudioPcmBuffer& buffer, const auto&) { block(buffer); },
            false);
        if (!installed)
            return std::unexpected(Error(engineFailure(installed.error(),
                AdaptersTexts::microphoneStartFailed(installed.error().message(AppLanguage::en)))));
        return {};
    };
    ops.installTimedTap = [engine](const std::optional<AudioFormat>& format,
                              AudioPipelineEngineOperations::TimedTapBlock block) -> Result<void> {
        auto installed = engine->installTap(
            format,
            [block = std::move(block)](
                const AudioPcmBuffer& buffer, const std::optional<AudioCaptureTime>& time) {
                block(buffer, time.value_or(AudioCaptureTime {}));
            },
            true);
        if (!installed)
            return std::unexpected(
                Error(engineFailure(installed.error(), installed.error().message(AppLanguage::en))));
        return {};
    };
    ops.removeTap = [engine]() -> Result<void> {
        engine->removeTap();
        return {};
    };
    ops.start = [engine]() -> Result<void> {
        auto started = engine->start();
        if (!started)
            return std::unexpected(
                Error(engineFailure(started.error(), started.error().message(AppLanguage::en))));
        return {};
    };
    ops.isRunning = [engine] { return engine->isRunning(); };
    ops.stop = [engine] { engine->stop(); };
    ops.reset = [engine] { engine->reset(); };
    ops.observeConfigurationChange
        = [engine](std::function<void()> fn) { return engine->observeConfigurationChange(std::move(fn)); };
    return ops;
}

AudioPipelineEngineOperations openEngine(Clock& clock)
{
    return engineOperations(std::make_shared<MicrophoneEngine>(clock));
}

AudioInputDeviceOperations inputDevices()
{
    AudioInputDeviceOperations ops;
    ops.readDefaultInput = [] {
        const auto device = AudioInputDevices::defaultInput();
        if (!device)
            return InputFormatSnapshot {};
        InputFormatSnapshot snapshot;
        snapshot.isPresent = true;
        if (!device->id.isEmpty())
            snapshot.deviceUID = device->id;
        snapshot.sampleRate = device->sampleRate;
        snapshot.channelCount = device->channelCount;
        snapshot.isReadable = device->sampleRate > 0 && device->channelCount > 0;
        return snapshot;
    };
    ops.observeChanges
        = [](std::function<void()> fn) { return AudioInputDevices::observeChanges(std::move(fn)); };
    return ops;
}

} // namespace velmora::LiveMicrophone
