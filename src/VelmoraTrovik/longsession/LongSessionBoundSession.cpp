#include "VelmoraTrovik/longsession/LongSessionBoundSession.h"

#include "VelmoraTrovik/correction/LongSessionRevisionGlossarySnapshot.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreWriter.h"

namespace velmora {

LongSessionBoundSession::LongSessionBoundSession()
    : m_transcriptRevisionGlossary(
          std::make_unique<LongSessionRevisionGlossarySnapshot>(LongSessionRevisionGlossarySnapshot::empty()))
    , m_storeWriter(std::make_unique<LongSessionStoreWriter>())
{
}

LongSessionBoundSession::~LongSessionBoundSession() = default;

} // namespace velmora
