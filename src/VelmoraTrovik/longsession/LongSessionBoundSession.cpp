#include "VelmoraTrovik/longsession/LongSessionBoundSession.h"

#include "VelmoraTrovik/correction/LongSessionRevisionGlossarySnapshot.h"

namespace velmora {

LongSessionBoundSession::LongSessionBoundSession()
    : m_transcriptRevisionGlossary(
          std::make_unique<LongSessionRevisionGlossarySnapshot>(LongSessionRevisionGlossarySnapshot::empty()))
{
}

LongSessionBoundSession::~LongSessionBoundSession() = default;

} // namespace velmora
