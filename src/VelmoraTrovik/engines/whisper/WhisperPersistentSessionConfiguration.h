#pragma once

#include "VelmoraTrovik/engines/whisper/WhisperExecutionBackend.h"

#include <QString>

namespace velmora {

// Identifies one whisper-server of a WhisperPersistentSession (which names it
// Configuration); requests share a server only when equal.
struct WhisperPersistentSessionConfiguration {
    QString cliBinary;   // its runtime layout gives the server's libraries and folder
    QString serverBinary;
    QString modelPath;
    WhisperExecutionBackend backend = WhisperExecutionBackend::cpu;
    bool disableFlashAttention = false;

    bool operator==(const WhisperPersistentSessionConfiguration&) const = default;
};

} // namespace velmora
