#pragma once

#include "VelmoraTrovik/engines/whisper/WhisperPersistentSession.h"

namespace velmora {

// The whisper-server sessions' look at the machine: how much of the
// processors this process may use other programs leave it, over the session's
// sample window, and how much memory the system has to give.
WhisperPersistentSession::MachineProbe whisperMachineProbe();

} // namespace velmora
