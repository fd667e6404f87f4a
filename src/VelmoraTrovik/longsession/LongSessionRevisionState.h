#pragma once

#include "VelmoraTrovik/correction/LongSessionRevisionGlossarySnapshot.h"

namespace velmora {

// How the transcript of the bound session is revised: the glossary frozen
// for it and whether revision is on. The live revision freezes or turns it
// off as a session's store is set up; each new binding (a live start, a
// file import, a new note) and the discard start it over. The coordinator
// holds the one instance and gives it to each of them; the roads that
// revise read it.
//
// Thread rule: main thread only.
class LongSessionRevisionState final {
public:
    using GlossarySnapshot = LongSessionRevisionGlossarySnapshot;

    LongSessionRevisionState();

    // The session is revised with `glossary`, the one frozen for it.
    void reviseWith(const GlossarySnapshot& glossary);
    // The session is not revised; the glossary is the empty one.
    void disable();
    // Another session is bound, or none: nothing of the last one is kept.
    void startOver();

    bool isEnabled() const { return m_enabled; }
    // Empty until a session freezes its own.
    const GlossarySnapshot& glossary() const { return m_glossary; }

private:
    GlossarySnapshot m_glossary;
    bool m_enabled = false;
};

} // namespace velmora
