#pragma once

#include <QUuid>

#include <optional>

namespace velmora {

// The one mode switch at a time (a live start, a discard, the quit close)
// that holds the file transcription slot, by the identity of the claim
// while it is held. The transition guard, LongSessionTransitionGuard, owns
// it and is its one writer; the file road reads it.
//
// Thread rule: main thread only.
class LongSessionFileTransition final {
public:
    // A new identity, or none while another claim is held.
    std::optional<QUuid> claim()
    {
        if (m_id)
            return std::nullopt;
        m_id = QUuid::createUuid();
        return m_id;
    }
    // Lets the claim `id` go; a newer claim stays.
    void end(const QUuid& id)
    {
        if (m_id == id)
            m_id.reset();
    }
    bool isHeld() const { return m_id.has_value(); }
    bool isCurrent(const QUuid& id) const { return m_id == id; }
    const std::optional<QUuid>& current() const { return m_id; }

private:
    std::optional<QUuid> m_id;
};

} // namespace velmora
