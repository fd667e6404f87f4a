#include "VelmoraTrovik/longsession/LongSessionBoundSession.h"

#include "VelmoraTrovik/engines/qwen/QwenLiveAsr.h"
#include "VelmoraTrovik/longsession/LongSessionSegmentWriter.h"
#include "VelmoraTrovik/longsession/LongSessionUIUpdateCoalescer.h"

namespace velmora {

LongSessionBoundSession::LongSessionBoundSession() = default;

LongSessionBoundSession::LongSessionBoundSession(std::shared_ptr<QwenLiveAsr> liveAsr)
    : m_liveAsr(std::move(liveAsr))
{
}

LongSessionBoundSession::~LongSessionBoundSession() = default;

} // namespace velmora
