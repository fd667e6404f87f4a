#pragma once

#include "VelmoraTrovik/llm/StructureInference.h"

#include <mutex>
#include <set>

namespace velmora {

// Lets each progress phase of one structure request be journalled once.
class StructurePhaseEventGate {
public:
    // True the first time a phase is seen.
    bool insert(StructureInferencePhase phase)
    {
        std::lock_guard lock(m_lock);
        return m_emitted.insert(phase).second;
    }

private:
    std::mutex m_lock;
    std::set<StructureInferencePhase> m_emitted;
};

} // namespace velmora
