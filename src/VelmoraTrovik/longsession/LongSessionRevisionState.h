#pragma once

#include "VelmoraTrovik/correction/LongSessionRevisionGlossarySnapshot.h"
#include "VelmoraTrovik/longsession/LongSessionLiveRevisionSeam.h"

#include <QString>

#include <optional>

namespace velmora {

// How the transcript of the bound session is revised: the glossary frozen
// for it and whether revision is on, the tail of its live text before the
// contextual stages, which the next segment is heard and revised after, and
// the seam to the segment just published, which an overlapping next one of
// the same capture is revised against. A plain part of the binding's slice
// (LongSessionBindingSlice): the session binding writes it as the roads tell
// it what happened (the live revision freezes the glossary or finds it
// cannot, the segments road publishes a piece, a recovery or a resume cuts
// the live text off, each new binding and the discard start it over); the
// roads that revise read it through the binding.
struct LongSessionRevisionState {
    using GlossarySnapshot = LongSessionRevisionGlossarySnapshot;

    // Empty until a session freezes its own.
    GlossarySnapshot glossary = GlossarySnapshot::empty();
    bool enabled = false;
    QString preContextualText;
    std::optional<LongSessionLiveRevisionSeam> seam;
};

} // namespace velmora
