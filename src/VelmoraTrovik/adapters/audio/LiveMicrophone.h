#pragma once

#include "VelmoraTrovik/audio/AudioPipelineEngineOperations.h"
#include "VelmoraTrovik/audio/InputFormatProbe.h"

#include <memory>

namespace velmora {

class Clock;
class MicrophoneEngine;

// The desktop microphone and the sound server's inputs.
namespace LiveMicrophone {

// The operations over one microphone engine; they keep it alive.
AudioPipelineEngineOperations engineOperations(std::shared_ptr<MicrophoneEngine> engine);
// A new microphone engine on `clock`, as operations.
AudioPipelineEngineOperations openEngine(Clock& clock);
// The default input and the inputs' change notifications.
AudioInputDeviceOperations inputDevices();

} // namespace LiveMicrophone

} // namespace velmora
