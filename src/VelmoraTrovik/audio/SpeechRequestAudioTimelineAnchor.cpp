/*
 * Keeps one audio origin per recognition request behind a mutex. A reset names the request,
 * reports then set or spoil its origin, and a read returns it only for that same request.
 */
#include "VelmoraTrovik/audio/SpeechRequestAudioTimelineAnchor.h"

#include <cmath>

namespace velmora {

void SpeechRequestAudioTimelineAnchor::note(const void* sinkID, std::optional<double> absoluteSeconds)
{
    std::lock_guard lock(m_lock);
    if (!m_requestID || sinkID != m_requestID || m_invalidated)
        return;
    const bool valid = absoluteSeconds && std::isfinite(*absoluteSeconds) && *absoluteSeconds >= 0;
    // Repeating the same value is harmless. After 1.5 then 1.6 the origin is dropped, and a later
    // 1.5 is ignored until the next reset.
    if (valid && (!m_origin || *m_origin == *absoluteSeconds)) {
        m_origin = absoluteSeconds;
    } else {
        m_origin.reset();
        m_invalidated = true;
    }
}

void SpeechRequestAudioTimelineAnchor::reset(const void* requestID)
{
    std::lock_guard lock(m_lock);
    m_requestID = requestID;
    m_origin.reset();
    m_invalidated = false;
}

void SpeechRequestAudioTimelineAnchor::clear()
{
    // The mutex is not recursive, so the lock is left to reset().
    reset(nullptr);
}

std::optional<double> SpeechRequestAudioTimelineAnchor::originFor(const void* requestID) const
{
    std::lock_guard lock(m_lock);
    if (!requestID || requestID != m_requestID || m_invalidated)
        return std::nullopt;
    return m_origin;
}

} // namespace velmora
