#include "VelmoraTrovik/longsession/LongSessionBoundSession.h"

#include "VelmoraTrovik/correction/LongSessionRevisionGlossarySnapshot.h"
#include "VelmoraTrovik/longsession/LongSessionRecognitionConfiguration.h"
#include "VelmoraTrovik/longsession/LongSessionUIUpdateCoalescer.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreWriter.h"

namespace velmora {

LongSessionBoundSession::LongSessionBoundSession() : LongSessionBoundSession(nullptr) { }

LongSessionBoundSession::LongSessionBoundSession(std::shared_ptr<QwenLiveAsr> liveAsr)
    : m_liveAsr(std::move(liveAsr))
    , m_transcriptRevisionGlossary(
          std::make_unique<LongSessionRevisionGlossarySnapshot>(LongSessionRevisionGlossarySnapshot::empty()))
    , m_storeWriter(std::make_unique<LongSessionStoreWriter>())
{
}

LongSessionBoundSession::~LongSessionBoundSession() = default;

} // namespace velmora
