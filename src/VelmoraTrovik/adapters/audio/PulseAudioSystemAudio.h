#pragma once

#include "VelmoraTrovik/audio/LongSessionMeetingCapture.h"
#include "VelmoraTrovik/audio/SystemAudioTapOperations.h"

#include <memory>

namespace velmora {

class Clock;
class PulseAudioServer;

// The computer-audio side of a meeting over the PulseAudio server.
namespace PulseAudioSystemAudio {

// Records the default output's monitor through the server.
SystemAudioTapOperations tap(std::shared_ptr<PulseAudioServer> server);
// Server events of the default output, on a connection of their own.
DefaultOutputOperations defaultOutput(std::shared_ptr<PulseAudioServer> server);
// A tap and an output watch, each on a server connection of its own.
LongSessionMeetingCapture::Environment meetingCaptureEnvironment(Clock& clock);
// Whether computer audio can be recorded now: a sound server answers and its
// default output has a monitor source. Asks on a connection of its own and
// blocks until the server has answered; false when no server runs.
bool hasDefaultOutputMonitor(Clock& clock);

} // namespace PulseAudioSystemAudio

} // namespace velmora
