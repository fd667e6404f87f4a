#pragma once

#include <mutex>
#include <optional>

namespace velmora {

// Where the current recognition request's audio begins on the capture
// timeline. The capture thread reports, the main thread resets and reads;
// the lock is held for a few field accesses only.
class SpeechRequestAudioTimelineAnchor {
public:
    // The first valid report of the current request fixes its origin; a
    // missing, invalid or different later report clears it until the next
    // request. Reports for another sink are ignored.
    void note(const void* sinkID, std::optional<double> absoluteSeconds);

    // A new request: no origin yet.
    void reset(const void* requestID);
    // No request.
    void clear();
    // The origin when `requestID` is the anchored request and still valid.
    std::optional<double> originFor(const void* requestID) const;

private:
    mutable std::mutex m_lock;
    const void* m_requestID = nullptr;
    std::optional<double> m_origin;
    bool m_invalidated = false;
};

} // namespace velmora
