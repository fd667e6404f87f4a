#pragma once

#include "VelmoraBase/audio/AudioCaptureTime.h"
#include "VelmoraBase/audio/AudioFormat.h"
#include "VelmoraBase/core/Error.h"

#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace velmora {

class AudioPcmBuffer;

// Every call the audio pipeline makes to its engine, so that its logic runs
// against fakes in tests and against the microphone in the application.
struct AudioPipelineEngineOperations {
    using TapBlock = std::function<void(const AudioPcmBuffer&)>;
    using TimedTapBlock = std::function<void(const AudioPcmBuffer&, const AudioCaptureTime&)>;

    std::function<Result<void>()> prepare;
    std::function<AudioFormat()> resolvedInputFormat;
    std::function<Result<void>(const std::optional<AudioFormat>&, TapBlock)> installTap;
    std::function<Result<void>()> removeTap;
    std::function<Result<void>()> start;
    std::function<bool()> isRunning;
    std::function<void()> stop;
    std::function<void()> reset;
    // Optional: a tap whose block also gets each buffer's capture time.
    std::function<Result<void>(const std::optional<AudioFormat>&, TimedTapBlock)> installTimedTap;
    // Optional: the engine's configuration-change notification. Answers a
    // handle that ends the observation when dropped.
    std::function<std::unique_ptr<QObject>(std::function<void()>)> observeConfigurationChange;
};

} // namespace velmora
