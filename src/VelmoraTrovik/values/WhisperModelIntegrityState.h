#pragma once

namespace velmora {

// The installation state of a Whisper model file: settings texts and the
// selection heal read it, the model manager works it out.
enum class WhisperModelIntegrityState { missing, unchecked, checking, verified, incomplete, unavailable };

} // namespace velmora
