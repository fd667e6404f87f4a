#pragma once

namespace velmora {

// Integrity of an installed Whisper model file.
struct WhisperModelIntegrity {
    enum class State { missing, unchecked, checking, verified, incomplete, unavailable };
};

} // namespace velmora
