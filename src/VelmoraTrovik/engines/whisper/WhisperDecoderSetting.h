#pragma once

#include <optional>

namespace velmora {

// How a whisper-server's decoder runs: its thread count (`-t`, which the
// server takes only at its launch) and how long a thread that reaches a
// meeting of the decoder's threads first spins before it sleeps.
struct WhisperDecoderSetting {
    int threads = 1;
    // GOMP_SPINCOUNT for the child; none: whisper.cpp's own waits (OpenMP's
    // long spin). A variable the user set for the child wins over either.
    std::optional<int> spinCount;

    bool operator==(const WhisperDecoderSetting&) const = default;
};

} // namespace velmora
