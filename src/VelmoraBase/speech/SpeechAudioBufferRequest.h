#pragma once

#include "VelmoraBase/speech/SpeechRecognition.h"

#include <functional>
#include <mutex>

namespace velmora {

class AudioPcmBuffer;

// A streaming recognition request: the capture thread appends buffers, the
// owner ends the audio once. A recogniser that runs the request attaches a
// consumer; buffers appended before that are only counted.
//
// `options` is set before the request is handed to a recogniser; append,
// endAudio and the readers are safe from any thread.
class SpeechAudioBufferRequest {
public:
    SpeechRequestOptions options;

    void append(const AudioPcmBuffer& buffer);
    // Later appends are ignored.
    void endAudio();

    bool audioEnded() const;
    qint64 appendedBufferCount() const;

    // Called under the request's lock: keep them short and non-blocking.
    void setConsumer(std::function<void(const AudioPcmBuffer&)> onBuffer, std::function<void()> onEnd);

private:
    mutable std::mutex m_lock;
    bool m_ended = false;
    qint64 m_appended = 0;
    std::function<void(const AudioPcmBuffer&)> m_onBuffer;
    std::function<void()> m_onEnd;
};

} // namespace velmora
