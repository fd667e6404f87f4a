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
// the same capture is revised against. The live revision freezes or turns
// revision off as a session's store is set up; the live segments road
// carries the tail and the seam on; a recovery or a resume of a session's
// segments closes the seam; each new binding (a live start, a file import,
// a new note) and the discard start it all over.
// The coordinator holds the one instance and gives it to each of them; the
// roads that revise read it.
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
    // The live text goes on with `piece`, joined as a published piece is;
    // only the tail that continuity reads is kept.
    void appendPreContextualPiece(const QString& piece);
    // What follows is heard after nothing.
    void forgetPreContextualText();
    // The next segment of the same capture that overlaps `seam` is revised
    // against it.
    void openSeam(LongSessionLiveRevisionSeam seam);
    // The next segment is revised against nothing.
    void closeSeam();

    bool isEnabled() const { return m_enabled; }
    // Empty until a session freezes its own.
    const GlossarySnapshot& glossary() const { return m_glossary; }
    const QString& preContextualText() const { return m_preContextualText; }
    const std::optional<LongSessionLiveRevisionSeam>& seam() const { return m_seam; }

private:
    friend struct LongSessionCoordinatorTestProbe;

    GlossarySnapshot m_glossary;
    bool m_enabled = false;
    QString m_preContextualText;
    std::optional<LongSessionLiveRevisionSeam> m_seam;
};

} // namespace velmora
