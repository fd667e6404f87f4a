#pragma once

#include "VelmoraTrovik/audio/AudioPipelineEngineOperations.h"
#include "VelmoraTrovik/audio/InputFormatProbe.h"
#include "VelmoraTrovik/audio/TrovikError.h"

#include "VelmoraBase/core/Error.h"

#include <memory>

namespace velmora {

class Clock;
class MicrophoneEngine;

// The desktop microphone and the sound server's inputs.
namespace LiveMicrophone {

// What a failure of the engine becomes: an audio-session failure with
// `detail` (for the log) that carries the kind of start failure the engine's
// own error names (no input device, no usable format, any other failure of
// the sound server); an error of any other source carries none and is read
// from its text.
TrovikError engineFailure(const Error& engineError, QString detail);

// The operations over one microphone engine; they keep it alive.
AudioPipelineEngineOperations engineOperations(std::shared_ptr<MicrophoneEngine> engine);
// A new microphone engine on `clock`, as operations.
AudioPipelineEngineOperations openEngine(Clock& clock);
// The default input and the inputs' change notifications.
AudioInputDeviceOperations inputDevices();

} // namespace LiveMicrophone

} // namespace velmora
