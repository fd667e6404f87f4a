/*
 * Hands audio buffers to an attached consumer under one mutex, so callbacks never overlap and no
 * buffer follows the end.
 */
#include "VelmoraBase/speech/SpeechAudioBufferRequest.h"

namespace velmora {

void SpeechAudioBufferRequest::append(const AudioPcmBuffer& buffer)
{
    std::lock_guard lock(m_lock);
    if (m_ended)
        return;
    ++m_appended;
    // The mutex is held here and is not recursive: a callback that calls into this request would
    // deadlock.
    if (m_onBuffer)
        m_onBuffer(buffer);
}

void SpeechAudioBufferRequest::endAudio()
{
    std::lock_guard lock(m_lock);
    if (m_ended)
        return;
    m_ended = true;
    if (m_onEnd)
        m_onEnd();
}

bool SpeechAudioBufferRequest::audioEnded() const
{
    std::lock_guard lock(m_lock);
    return m_ended;
}

qint64 SpeechAudioBufferRequest::appendedBufferCount() const
{
    std::lock_guard lock(m_lock);
    return m_appended;
}

void SpeechAudioBufferRequest::setConsumer(
    std::function<void(const AudioPcmBuffer&)> onBuffer, std::function<void()> onEnd)
{
    // Nothing is replayed: a consumer attached after endAudio() gets neither callback.
    std::lock_guard lock(m_lock);
    m_onBuffer = std::move(onBuffer);
    m_onEnd = std::move(onEnd);
}

} // namespace velmora
