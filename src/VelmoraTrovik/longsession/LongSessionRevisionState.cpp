#include "VelmoraTrovik/longsession/LongSessionRevisionState.h"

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

void LongSessionRevisionState::disable()
{
    m_glossary = GlossarySnapshot::empty();
    m_enabled = false;
}

void LongSessionRevisionState::startOver()
{
    disable();
}

} // namespace velmora
