#pragma once

#include "VelmoraTrovik/audio/AudioBufferSink.h"

namespace velmora {

// The sink of a dictation that records without live recognition: the
// pipeline always has a sink, so it holds no pending buffers.
class CaptureOnlyAudioSink final : public AudioBufferSink {
public:
    void append(const AudioPcmBuffer&) override { }
};

} // namespace velmora
