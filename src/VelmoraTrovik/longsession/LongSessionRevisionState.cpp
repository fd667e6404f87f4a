/*
 * Holds what later segments are revised with: a glossary and its switch, a bounded tail of text
 * and an optional seam, each of which can be dropped separately, while startOver() drops them all.
 */
#include "VelmoraTrovik/longsession/LongSessionRevisionState.h"

#include "VelmoraTrovik/longsession/LongSessionLiveTranscriptPolicy.h"
#include "VelmoraTrovik/sessions/store/PublishedTranscriptAssembler.h"

namespace velmora {

LongSessionRevisionState::LongSessionRevisionState()
    : m_glossary(GlossarySnapshot::empty())
{
}

void LongSessionRevisionState::reviseWith(const GlossarySnapshot& glossary)
{
    m_glossary = glossary;
    m_enabled = true;
}

// Leaves the tail and the seam as they are.
void LongSessionRevisionState::disable()
{
    m_glossary = GlossarySnapshot::empty();
    m_enabled = false;
}

void LongSessionRevisionState::startOver()
{
    disable();
    forgetPreContextualText();
    closeSeam();
}

void LongSessionRevisionState::appendPreContextualPiece(const QString& piece)
{
    PublishedTranscriptAssembler::appendPublishedPiece(piece, m_preContextualText);
    // Cutting after every append keeps the tail from growing with the session's length.
    m_preContextualText = LongSessionLiveTranscriptPolicy::lastCharacters(m_preContextualText);
}

void LongSessionRevisionState::forgetPreContextualText()
{
    m_preContextualText.clear();
}

void LongSessionRevisionState::openSeam(LongSessionLiveRevisionSeam seam)
{
    m_seam = std::move(seam);
}

void LongSessionRevisionState::closeSeam()
{
    m_seam.reset();
}

} // namespace velmora
