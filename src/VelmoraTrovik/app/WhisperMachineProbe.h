#pragma once

#include "VelmoraTrovik/engines/whisper/WhisperPersistentSession.h"

namespace velmora {

// The whisper-server sessions' look at the machine: the idle share of the
// processors this process may use, over the session's sample window.
WhisperPersistentSession::MachineProbe whisperMachineProbe();

} // namespace velmora
