#pragma once

#include "VelmoraTrovik/longsession/LongSessionMessage.h"
#include "VelmoraTrovik/longsession/StructureUIPhase.h"

#include <QString>

#include <optional>

namespace velmora {

// The clean-up's slice of the session's state, which
// LongSessionStructureState writes: the structured draft, its phase, status
// label, error, chunk progress and whether it started over a live session.
// Plain fields. The rule of the slices: see docs/architecture.md, "The
// session's state and its owners".
struct LongSessionStructureSlice {
    StructureUIPhase phase = StructureUIPhase::idle;
    LongSessionMessage statusLabel;
    QString structuredText;
    std::optional<LongSessionMessage> error;
    int progressCurrent = 0;
    int progressTotal = 0;
    bool fromLiveSnapshot = false;
};

} // namespace velmora
