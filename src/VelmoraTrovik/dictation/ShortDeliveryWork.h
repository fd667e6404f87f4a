#pragma once

#include "VelmoraTrovik/dictation/RecordingSessionState.h"

#include <QPointer>
#include <QUuid>

namespace velmora {

// Keeps one open short-delivery work entry for the length of a start or stop.
class ShortDeliveryWork {
public:
    explicit ShortDeliveryWork(RecordingSessionState* state) : m_state(state)
    {
        if (m_state)
            m_id = m_state->beginShortDeliveryWork();
    }
    ~ShortDeliveryWork()
    {
        if (m_state)
            m_state->endShortDeliveryWork(m_id);
    }
    ShortDeliveryWork(const ShortDeliveryWork&) = delete;
    ShortDeliveryWork& operator=(const ShortDeliveryWork&) = delete;

private:
    QPointer<RecordingSessionState> m_state;
    QUuid m_id;
};

} // namespace velmora
