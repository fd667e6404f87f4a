#pragma once

namespace velmora {

class AudioPcmBuffer;

// Receives captured buffers on the capture thread. Sinks are compared by
// object identity and held weakly by the pipeline.
class AudioBufferSink {
public:
    virtual ~AudioBufferSink() = default;
    virtual void append(const AudioPcmBuffer& buffer) = 0;
};

} // namespace velmora
